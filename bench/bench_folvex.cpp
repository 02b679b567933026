// Document library benchmark: rendering through Folvex against raw poppler, stamping and
// saving through Folvex against a plain PoDoFo load and write, and the peak memory of each.
//   bench_folvex [file.pdf]   (without a file: a generated 100-page A4 document)
#include "document/folvex.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfFixtures.h"

#include <podofo.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const double kDpi = 144.0;
const int kRuns = 5;

double seconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(const std::function<void()>& f, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(seconds(f));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct Usage {
    double peakMiB = -1;
    long pageFaults = -1;
};

// Peak resident memory and minor page faults of f run once in a child process of its own.
Usage usageOf(const std::function<void()>& f)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0)
        return Usage{};
    return Usage{usage.ru_maxrss / 1024.0, usage.ru_minflt};
}

void printLine(FILE* out, const char* what, double seconds, const Usage& u)
{
    std::fprintf(out, "  %-30s %8.3f s  peak %7.1f MiB  %8ld page faults\n", what, seconds, u.peakMiB,
                 u.pageFaults);
}

void renderWithFolvex(const std::string& pdf)
{
    PdfHandle* h =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size()));
    std::vector<unsigned char> buffer;
    for (int i = 0; i < GetPageCounts(h); ++i) {
        PageInfo info{};
        if (!GetPageInfo(h, i, kDpi, &info))
            continue;
        buffer.resize(static_cast<size_t>(info.bytesPerRow) * info.height);
        RenderPage(h, i, kDpi, buffer.data(), static_cast<int>(buffer.size()));
    }
    ClosePdf(h);
}

// Raw poppler; with toCaller the pixels are copied into a buffer the caller holds, as a viewer
// needs them (a live caller buffer also changes how the allocator reuses poppler's images).
void renderWithPoppler(const std::string& pdf, bool toCaller)
{
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    if (!doc)
        return;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_hinting, true);
    std::vector<char> buffer;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        poppler::image img = renderer.render_page(page.get(), kDpi, kDpi);
        if (toCaller && img.is_valid()) {
            const size_t n = static_cast<size_t>(img.bytes_per_row()) * img.height();
            buffer.resize(n);
            std::memcpy(buffer.data(), img.const_data(), n);
        }
    }
}

void stampWithFolvex(const std::string& pdf, const std::string& png, const std::string& out)
{
    PdfHandle* h =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size()));
    const int pages = GetPageCounts(h);
    for (int i = 0; i < 10 && pages > 0; ++i) {
        const int pos[2] = {100, 200};
        InsertImageFromData(h, i % pages, reinterpret_cast<const unsigned char*>(png.data()),
                            static_cast<int>(png.size()), pos, nullptr);
    }
    FileSaveAs(h, out.c_str());
    ClosePdf(h);
}

void writeWithPodofo(const std::string& pdf, const std::string& out)
{
    PoDoFo::PdfMemDocument doc;
    doc.LoadFromBuffer(pdf.data(), static_cast<long>(pdf.size()));
    doc.Write(out.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string pdf = argc > 1 ? fixtures::readFile(argv[1]) : fixtures::manyPages(100);
    if (pdf.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // Folvex's diagnostic lines go nowhere while measuring; the report goes to the real output.
    std::fflush(stdout);
    const int report = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    FILE* out = ::fdopen(report, "w");

    {
        PdfHandle* h = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()),
                                         static_cast<int>(pdf.size()));
        if (!h) {
            std::fprintf(stderr, "the document does not open\n");
            return 1;
        }
        std::fprintf(out, "document: %s, %d pages, %zu bytes\n", argc > 1 ? argv[1] : "generated A4",
                     GetPageCounts(h), pdf.size());
        ClosePdf(h);
    }

    char dir[] = "/tmp/bench-folvex-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string stamped = std::string(dir) + "/stamped.pdf";
    const std::string plain = std::string(dir) + "/plain.pdf";
    const std::string png = fixtures::halfTransparentPng(400, 200, fixtures::Rgba{20, 40, 160, 255});

    // Alternating runs, so that warm-up and caches favour neither side.
    std::vector<double> folvexTimes, popplerTimes, copyTimes;
    for (int i = 0; i < kRuns; ++i) {
        popplerTimes.push_back(seconds([&] { renderWithPoppler(pdf, false); }));
        copyTimes.push_back(seconds([&] { renderWithPoppler(pdf, true); }));
        folvexTimes.push_back(seconds([&] { renderWithFolvex(pdf); }));
    }
    std::sort(folvexTimes.begin(), folvexTimes.end());
    std::sort(popplerTimes.begin(), popplerTimes.end());
    std::sort(copyTimes.begin(), copyTimes.end());
    const double folvexRender = folvexTimes[kRuns / 2];
    const double popplerRender = popplerTimes[kRuns / 2];
    const double copyRender = copyTimes[kRuns / 2];
    const double folvexStamp = median([&] { stampWithFolvex(pdf, png, stamped); }, kRuns);
    const double podofoWrite = median([&] { writeWithPodofo(pdf, plain); }, kRuns);

    std::fprintf(out, "render every page at 144 dpi (median of %d)\n", kRuns);
    printLine(out, "Folvex GetPageInfo+RenderPage", folvexRender, usageOf([&] { renderWithFolvex(pdf); }));
    printLine(out, "raw poppler, into caller buffer", copyRender,
              usageOf([&] { renderWithPoppler(pdf, true); }));
    printLine(out, "raw poppler, image only", popplerRender, usageOf([&] { renderWithPoppler(pdf, false); }));
    std::fprintf(out, "  ratio Folvex/raw, caller buffer %7.3f   (goal <= 1.05)\n",
                 folvexRender / copyRender);
    std::fprintf(out, "  ratio Folvex/raw, image only    %7.3f\n", folvexRender / popplerRender);
    std::fprintf(out, "stamp ten 400x200 PNG images and save (median of %d)\n", kRuns);
    printLine(out, "Folvex open+insert+FileSaveAs", folvexStamp,
              usageOf([&] { stampWithFolvex(pdf, png, stamped); }));
    printLine(out, "plain PoDoFo load+write", podofoWrite, usageOf([&] { writeWithPodofo(pdf, plain); }));
    std::fprintf(out, "  ratio Folvex/plain             %8.3f   (goal <= 1.2)\n", folvexStamp / podofoWrite);
    std::fclose(out);
    ::unlink(stamped.c_str());
    ::unlink(plain.c_str());
    ::rmdir(dir);
    return 0;
}
