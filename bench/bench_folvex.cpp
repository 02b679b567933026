// Document library benchmark: rendering through Folvex against raw poppler; stamping and
// saving through Folvex against PoDoFo doing the same stamping (written whole, and written as
// PoDoFo's own incremental update) and against a plain durable copy of the file; the sizes of
// the copies and the peak memory of each.
//   bench_folvex [file.pdf [--stamp-only | --verify-only]]   (without a file: a generated 100-page
//                               A4 document)
//   bench_folvex --seal-large   sealing a generated 1.9 GiB document (a hole in the file for its
//                               page content): time and peak anonymous memory, the mapped file
//                               not counted
//
// Sealing that 1.9 GiB document (this machine, shared): SealPdfFile 9-15 s, most of it writing
// and syncing the copy, with a peak of 3.5-3.9 MiB of anonymous memory; two visible signatures
// 14.5-15.6 s and 3.6-3.9 MiB. When the seal read the file into memory and joined it to each
// revision: 19.5 s and 11.7 GB, and 48 s and 11.7 GB.
//
// Ten stamps into R's 2415-page reference manual, saved (--stamp-only; this machine, medians of
// 5, shared and loaded): Folvex 0.14-0.20 s against PyMuPDF's incremental save of the same
// stamps 0.32 s in the same run, ratio 0.44-0.60 (goal <= 1.5); before the editing library
// read only the stamped pages' objects it was 1.5-2.1 s.
#include "document/folvex.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"
#include "tests/support/SignedFixtures.h"

#include <podofo.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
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

const int kStamps = 10;

// Ten stamps on pages 0, 1, ... (modulo the page count), then FileSaveAs; with save false
// only the stamping (the new objects' encoding) is measured.
void stampWithFolvex(const std::string& pdf, const std::string& png, const std::string& out, bool save = true)
{
    PdfHandle* h =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size()));
    const int pages = GetPageCounts(h);
    for (int i = 0; i < kStamps && pages > 0; ++i) {
        const int pos[2] = {100, 200};
        InsertImageFromData(h, i % pages, reinterpret_cast<const unsigned char*>(png.data()),
                            static_cast<int>(png.size()), pos, nullptr);
    }
    if (save)
        FileSaveAs(h, out.c_str());
    ClosePdf(h);
}

void stampPixelsWithFolvex(const std::string& pdf, const std::vector<uint32_t>& argb, const std::string& out)
{
    PdfHandle* h =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size()));
    const int pages = GetPageCounts(h);
    for (int i = 0; i < kStamps && pages > 0; ++i) {
        const int pos[2] = {100, 200};
        InsertImageFromPixels(h, i % pages, reinterpret_cast<const unsigned char*>(argb.data()), 400, 200, 1600,
                              pos, nullptr);
    }
    FileSaveAs(h, out.c_str());
    ClosePdf(h);
}

// PoDoFo doing the same work: the same ten images drawn with its painter, then the document
// written whole, or (incremental) as PoDoFo's own update appended to the loaded bytes.
void stampWithPodofo(const std::string& pdf, const std::string& png, const std::string& out, bool incremental)
{
    PoDoFo::PdfMemDocument doc;
    doc.LoadFromBuffer(pdf.data(), static_cast<long>(pdf.size()), incremental);
    const int pages = doc.GetPageCount();
    for (int i = 0; i < kStamps && pages > 0; ++i) {
        PoDoFo::PdfPage* page = doc.GetPage(i % pages);
        PoDoFo::PdfImage image(&doc);
        image.LoadFromPngData(reinterpret_cast<const unsigned char*>(png.data()), png.size());
        PoDoFo::PdfPainter painter;
        painter.SetPage(page);
        painter.DrawImage(75, page->GetPageSize().GetHeight() - 150 - 150, &image, 0.75, 0.75);
        painter.FinishPage();
    }
    if (incremental) {
        // The loaded bytes first, then the update, as a signing station must write it.
        std::FILE* f = std::fopen(out.c_str(), "wb");
        std::fwrite(pdf.data(), 1, pdf.size(), f);
        std::fclose(f);
        PoDoFo::PdfOutputDevice device(out.c_str(), false);
        device.Seek(pdf.size());
        doc.WriteUpdate(&device, false);
    } else {
        doc.Write(out.c_str());
    }
}

// A plain copy of the file, made durable as FileSaveAs makes its copies.
void copyFile(const std::string& pdf, const std::string& out)
{
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < pdf.size()) {
        const ssize_t n = ::write(fd, pdf.data() + done, pdf.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

// PyMuPDF doing the same ten stamps as an incremental save into a durable copy of the file,
// timed inside its interpreter (start-up not counted); the median of runs in seconds, or a
// negative value when python3-fitz is not installed.
double pymupdfIncremental(const std::string& source, const std::string& png, const std::string& out, int runs)
{
    static const char* script = R"(
import os, shutil, sys, time
try:
    import fitz
except ImportError:
    print(-1); sys.exit(0)
src, png, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
times = []
for _ in range(runs):
    t = time.perf_counter()
    shutil.copyfile(src, out)
    d = fitz.open(out)
    for i in range(10):
        d[i % d.page_count].insert_image(fitz.Rect(75, 150, 375, 300), filename=png)
    d.save(out, incremental=True, encryption=fitz.PDF_ENCRYPT_KEEP)
    d.close()
    fd = os.open(out, os.O_RDONLY); os.fsync(fd); os.close(fd)
    times.append(time.perf_counter() - t)
times.sort()
print(times[len(times) // 2])
)";
    const std::string scriptPath = out + ".py";
    if (!fixtures::writeFile(scriptPath, script))
        return -1;
    // The system's interpreter, which has the Debian package, before any other on the path.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = python + " '" + scriptPath + "' '" + source + "' '" + png + "' '" + out + "' " +
                                std::to_string(runs) + " 2>/dev/null";
    double result = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &result) != 1)
            result = -1;
        ::pclose(p);
    }
    ::unlink(scriptPath.c_str());
    ::unlink(out.c_str());
    return result;
}

long long sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A field of /proc/self/status in kB; -1 when missing.
long statusKb(const char* key)
{
    long value = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, n) == 0) {
                value = std::atol(line + n);
                break;
            }
        std::fclose(f);
    }
    return value;
}

// A one-page document whose page content is holeBytes zero bytes, left as a hole in the file.
bool writeSparseDocument(const std::string& path, long long holeBytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::string head = "%PDF-1.7\n";
    std::vector<long long> offsets;
    for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>"}) {
        offsets.push_back(static_cast<long long>(head.size()));
        head += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    offsets.push_back(static_cast<long long>(head.size()));
    head += "4 0 obj\n<< /Length " + std::to_string(holeBytes) + " >>\nstream\n";
    const long long afterHole = static_cast<long long>(head.size()) + holeBytes;
    std::string tail = "\nendstream\nendobj\n";
    const long long xref = afterHole + static_cast<long long>(tail.size());
    tail += "xref\n0 5\n0000000000 65535 f \n";
    for (long long offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", offset);
        tail += line;
    }
    tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::lseek(fd, afterHole, SEEK_SET) == afterHole &&
                    ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    return ::close(fd) == 0 && ok;
}

// Time and peak anonymous memory (sampled every 5 ms; the mapped file's pages are not
// anonymous) of f run once in a child process of its own.
void printAnonymousPeak(FILE* out, const char* what, const std::function<bool()>& f)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::atomic<bool> done{false};
        std::atomic<long> peak{0};
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), statusKb("RssAnon:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        bool ok = false;
        const double s = seconds([&] { ok = f(); });
        done = true;
        sampler.join();
        char line[160];
        const int n = std::snprintf(line, sizeof line, "  %-34s %8.3f s  peak anonymous %8.1f MiB  %s\n",
                                    what, s, peak / 1024.0, ok ? "" : "(failed)");
        if (::write(pipeFds[1], line, static_cast<size_t>(n)) != n)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Sealing a 1.9 GiB document, invisibly and with two visible signatures, then checking it.
int sealLarge(FILE* out)
{
    char dir[] = "/tmp/bench-folvex-seal-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    fixtures::SealKeys keys;
    const std::string in = std::string(dir) + "/large.pdf", sealed = std::string(dir) + "/sealed.pdf";
    const long long hole = 19LL * (1LL << 30) / 10;
    if (!fixtures::makeSealKeys(dir, keys) || !writeSparseDocument(in, hole)) {
        std::fprintf(stderr, "the keys or the document could not be made\n");
        return 1;
    }
    std::fprintf(out, "seal a %lld-byte document, its page content a hole in the file\n", sizeOf(in));
    printAnonymousPeak(out, "SealPdfFile", [&] {
        return SealPdfFile(in.c_str(), sealed.c_str(), keys.stationP12.c_str(), keys.password.c_str(),
                           "large");
    });
    printAnonymousPeak(out, "VerifyPdfSignatures of the seal",
                       [&] { return VerifyPdfSignatures(sealed.c_str(), nullptr, 0) == 1; });
    const FolvexInkPoint points[2] = {{10, 10, 5}, {100, 50, 5}};
    const FolvexInkStroke stroke{points, 2};
    const FolvexInk ink{&stroke, 1, 200, 100, 0, 0, 120, 1.0};
    FolvexVisibleSignature two[2] = {};
    for (int i = 0; i < 2; ++i) {
        two[i].pageIndex = 0;
        two[i].pos[0] = 100 + 300 * i;
        two[i].pos[1] = 100;
        two[i].size[0] = 200;
        two[i].size[1] = 100;
        two[i].ink = &ink;
    }
    printAnonymousPeak(out, "SealPdfFileWithSignatures, two", [&] {
        FolvexSealRequest request{};
        request.level = FOLVEX_LEVEL_B_B;
        return SealPdfFileWithSignatures(in.c_str(), sealed.c_str(), keys.stationP12.c_str(),
                                         keys.password.c_str(), &request, two, 2, nullptr) == FOLVEX_SEAL_OK;
    });
    std::fprintf(out, "  (goal: under 1 GB besides the mapped file)\n");
    const std::string rm = std::string("rm -rf '") + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}

}  // namespace

// bench_folvex [FILE [--stamp-only]]: --stamp-only leaves out rendering every page (for long
// documents such as a 2415-page manual).
// Checking the signatures of the document sealed twice, and of one sealed page whose form
// lists 10,000 further fields sharing the seal's signature, against pdfsig on the same files
// (which does not compare revisions). Medians and worst of kRuns, alternating. Run alone with
// "bench_folvex file.pdf --verify-only".
void measureVerification(FILE* out, const std::string& pdf, const std::string& dir)
{
    // The test keys go into a folder of their own, emptied at the end.
    std::string keyDir = dir + "/keys-XXXXXX";
    if (!::mkdtemp(&keyDir[0]))
        return;
    auto removeKeys = [&] {
        if (DIR* d = ::opendir(keyDir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ::unlink((keyDir + "/" + e->d_name).c_str());
            }
            ::closedir(d);
        }
        ::rmdir(keyDir.c_str());
    };
    fixtures::SealKeys keys;
    if (!fixtures::makeSealKeys(keyDir, keys)) {
        std::fprintf(out, "verification: no openssl, not measured\n");
        removeKeys();
        return;
    }
    const std::string source = dir + "/verify-source.pdf", once = dir + "/sealed-once.pdf",
                      twice = dir + "/sealed-twice.pdf", page = dir + "/page.pdf", sealedPage = dir + "/page-sealed.pdf",
                      shared = dir + "/shared-fields.pdf";
    auto seal = [&](const std::string& in, const std::string& to) {
        return SealPdfFile(in.c_str(), to.c_str(), keys.stationP12.c_str(), keys.password.c_str(), nullptr);
    };
    fixtures::writeFile(source, pdf);
    fixtures::writeFile(page, fixtures::a4Page());
    bool sealed = true;
    const double sealFirst = seconds([&] { sealed = seal(source, once); });
    const double sealSecond = seconds([&] { sealed = sealed && seal(once, twice); });
    if (!sealed || !seal(page, sealedPage)) {
        std::fprintf(out, "verification: sealing failed, not measured\n");
        removeKeys();
        return;
    }
    // The fields are added in an update after the seal, all pointing at its signature.
    std::string bytes = fixtures::readFile(sealedPage);
    const std::regex fieldsList(R"(/Fields\s*\[\s*(\d+) 0 R)");
    std::smatch widget;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), fieldsList); it != std::sregex_iterator(); ++it)
        widget = *it;
    if (widget.empty())
        return removeKeys();
    const size_t sigAt = bytes.rfind(" 0 obj", bytes.rfind("/ByteRange"));
    const size_t sigLine = bytes.rfind('\n', sigAt) + 1;
    const std::string value = "/V " + bytes.substr(sigLine, sigAt - sigLine) + " 0 R";
    unsigned next = fixtures::nextObjectNumber(bytes);
    std::map<unsigned, std::string> objects;
    std::string fields = widget[1].str() + " 0 R ";
    for (int i = 0; i < 10000; ++i) {
        objects[next] = "<< /FT /Sig /T (f" + std::to_string(i) + ") " + value + " >>";
        fields += std::to_string(next++) + " 0 R ";
    }
    const unsigned form = next++;
    objects[form] = "<< /Fields [" + fields + "] >>";
    std::string catalog = std::regex_replace(fixtures::objectText(bytes, 1),
                                             std::regex(R"(/AcroForm\s*(\d+ 0 R|<<[^>]*>>))"), "");
    catalog.insert(catalog.rfind(">>"), " /AcroForm " + std::to_string(form) + " 0 R ");
    objects[1] = catalog;
    fixtures::writeFile(shared, fixtures::appendObjects(bytes, objects));

    const char* anchors[] = {keys.caCert.c_str()};
    std::fprintf(out, "check signatures (median and worst of %d; sealing %.2f s and %.2f s)\n", kRuns, sealFirst,
                 sealSecond);
    for (const std::string& file : {twice, shared}) {
        std::vector<double> folvex, pdfsig;
        int found = -1;
        const std::string command = "pdfsig '" + file + "' >/dev/null 2>&1";
        for (int i = 0; i < kRuns; ++i) {
            folvex.push_back(seconds([&] {
                FolvexSignatureInfo infos[4];
                found = VerifyPdfSignaturesWithTrust(file.c_str(), anchors, 1, nullptr, infos, 4);
            }));
            pdfsig.push_back(seconds([&] {
                if (std::system(command.c_str()) != 0)
                    pdfsig.clear();
            }));
        }
        std::sort(folvex.begin(), folvex.end());
        std::sort(pdfsig.begin(), pdfsig.end());
        const bool twoSeals = file == twice;
        std::fprintf(out, "  %-34s Folvex %7.3f s (worst %7.3f), %d signatures\n",
                     twoSeals ? "sealed twice" : "10,000 fields, one signature", folvex[kRuns / 2], folvex.back(),
                     found);
        if (pdfsig.size() == static_cast<size_t>(kRuns))
            std::fprintf(out, "  %-34s pdfsig %7.3f s (worst %7.3f), ratio Folvex/pdfsig %6.2f%s\n", "",
                         pdfsig[kRuns / 2], pdfsig.back(), folvex[kRuns / 2] / pdfsig[kRuns / 2],
                         twoSeals ? "   (goal <= 2)" : "");
    }
    for (const std::string& f : {source, once, twice, page, sealedPage, shared})
        ::unlink(f.c_str());
    removeKeys();
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--seal-large") {
        // Folvex's diagnostic lines go nowhere; the report goes to the real output.
        std::fflush(stdout);
        FILE* out = ::fdopen(::dup(1), "w");
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        const int result = out ? sealLarge(out) : 1;
        if (out)
            std::fclose(out);
        return result;
    }
    const bool stampOnly = argc > 2 && std::string(argv[2]) == "--stamp-only";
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
    if (argc > 2 && std::string(argv[2]) == "--verify-only") {
        measureVerification(out, pdf, dir);
        std::fclose(out);
        ::rmdir(dir);
        return 0;
    }
    const std::string stamped = std::string(dir) + "/stamped.pdf";
    const std::string plain = std::string(dir) + "/plain.pdf";
    const std::string png = fixtures::halfTransparentPng(400, 200, fixtures::Rgba{20, 40, 160, 255});

    // Alternating runs, so that warm-up and caches favour neither side.
    std::vector<double> folvexTimes, popplerTimes, copyTimes;
    for (int i = 0; i < (stampOnly ? 0 : kRuns); ++i) {
        popplerTimes.push_back(seconds([&] { renderWithPoppler(pdf, false); }));
        copyTimes.push_back(seconds([&] { renderWithPoppler(pdf, true); }));
        folvexTimes.push_back(seconds([&] { renderWithFolvex(pdf); }));
    }
    std::sort(folvexTimes.begin(), folvexTimes.end());
    std::sort(popplerTimes.begin(), popplerTimes.end());
    std::sort(copyTimes.begin(), copyTimes.end());
    const double folvexRender = stampOnly ? 0 : folvexTimes[kRuns / 2];
    const double popplerRender = stampOnly ? 0 : popplerTimes[kRuns / 2];
    const double copyRender = stampOnly ? 0 : copyTimes[kRuns / 2];
    const std::string podofoWhole = std::string(dir) + "/podofo-whole.pdf";
    const std::string podofoUpdate = std::string(dir) + "/podofo-update.pdf";
    const std::string pixels = std::string(dir) + "/pixels.pdf";
    std::vector<uint32_t> argb(400 * 200);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = (i % 400) < 200 ? 0xFF1428A0u : 0x00000000u;
    const double folvexStamp = median([&] { stampWithFolvex(pdf, png, stamped); }, kRuns);
    const double folvexEncode = median([&] { stampWithFolvex(pdf, png, stamped, false); }, kRuns);
    const double folvexPixels = median([&] { stampPixelsWithFolvex(pdf, argb, pixels); }, kRuns);
    const double podofoStamp = median([&] { stampWithPodofo(pdf, png, podofoWhole, false); }, kRuns);
    const double podofoIncremental = median([&] { stampWithPodofo(pdf, png, podofoUpdate, true); }, kRuns);
    const double plainCopy = median([&] { copyFile(pdf, plain); }, kRuns);

    // Opening parses only what rendering needs; the editable document waits for a stamp.
    const double folvexOpen = median(
        [&] {
            ClosePdf(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()),
                                       static_cast<int>(pdf.size())));
        },
        kRuns);
    const double popplerOpen = median(
        [&] {
            std::unique_ptr<poppler::document> doc(
                poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
        },
        kRuns);
    std::fprintf(out, "open (median of %d)\n", kRuns);
    printLine(out, "Folvex OpenPdfFromBuffer", folvexOpen, usageOf([&] {
                  ClosePdf(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()),
                                             static_cast<int>(pdf.size())));
              }));
    printLine(out, "raw poppler load", popplerOpen, usageOf([&] {
                  std::unique_ptr<poppler::document> doc(
                      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
              }));
    if (!stampOnly) {
        std::fprintf(out, "render every page at 144 dpi (median of %d)\n", kRuns);
        printLine(out, "Folvex GetPageInfo+RenderPage", folvexRender, usageOf([&] { renderWithFolvex(pdf); }));
        printLine(out, "raw poppler, into caller buffer", copyRender,
                  usageOf([&] { renderWithPoppler(pdf, true); }));
        printLine(out, "raw poppler, image only", popplerRender,
                  usageOf([&] { renderWithPoppler(pdf, false); }));
        std::fprintf(out, "  ratio Folvex/raw, caller buffer %7.3f   (goal <= 1.05)\n",
                     folvexRender / copyRender);
        std::fprintf(out, "  ratio Folvex/raw, image only    %7.3f\n", folvexRender / popplerRender);
    }
    std::fprintf(out, "stamp ten 400x200 images and save (median of %d)\n", kRuns);
    printLine(out, "Folvex PNG, open+insert+save", folvexStamp,
              usageOf([&] { stampWithFolvex(pdf, png, stamped); }));
    printLine(out, "Folvex pixels, open+insert+save", folvexPixels,
              usageOf([&] { stampPixelsWithFolvex(pdf, argb, pixels); }));
    printLine(out, "Folvex PNG, open+insert only", folvexEncode,
              usageOf([&] { stampWithFolvex(pdf, png, stamped, false); }));
    printLine(out, "PoDoFo same stamps, whole file", podofoStamp,
              usageOf([&] { stampWithPodofo(pdf, png, podofoWhole, false); }));
    printLine(out, "PoDoFo same stamps, WriteUpdate", podofoIncremental,
              usageOf([&] { stampWithPodofo(pdf, png, podofoUpdate, true); }));
    printLine(out, "plain durable copy of the file", plainCopy, usageOf([&] { copyFile(pdf, plain); }));
    std::fprintf(out, "  ratio Folvex/PoDoFo whole         %8.3f\n", folvexStamp / podofoStamp);
    std::fprintf(out, "  ratio Folvex/PoDoFo update        %8.3f\n", folvexStamp / podofoIncremental);
    std::fprintf(out, "  ratio Folvex/(copy + encoding)    %8.3f   (goal <= 1.2)\n",
                 folvexStamp / (plainCopy + folvexEncode));
    // The baseline of a long document: PyMuPDF's incremental save of the same stamps.
    {
        const std::string source = std::string(dir) + "/source.pdf";
        const std::string pngPath = std::string(dir) + "/stamp.png";
        fixtures::writeFile(source, pdf);
        fixtures::writeFile(pngPath, png);
        const double fitz = pymupdfIncremental(source, pngPath, std::string(dir) + "/fitz.pdf", kRuns);
        if (fitz > 0) {
            printLine(out, "PyMuPDF same stamps, incremental", fitz, Usage{});
            std::fprintf(out, "  ratio Folvex/PyMuPDF incremental  %8.3f   (goal <= 1.5)\n", folvexStamp / fitz);
        } else {
            std::fprintf(out, "  PyMuPDF (python3-fitz) not available: no baseline\n");
        }
        ::unlink(source.c_str());
        ::unlink(pngPath.c_str());
    }
    const long long in = static_cast<long long>(pdf.size());
    std::fprintf(out, "sizes: input %lld, Folvex %lld (+%lld), Folvex pixels %lld (+%lld), PoDoFo whole %lld, "
                      "PoDoFo update %lld\n",
                 in, sizeOf(stamped), sizeOf(stamped) - in, sizeOf(pixels), sizeOf(pixels) - in,
                 sizeOf(podofoWhole), sizeOf(podofoUpdate));
    ::unlink(podofoWhole.c_str());
    ::unlink(podofoUpdate.c_str());
    ::unlink(pixels.c_str());
    if (!stampOnly)
        measureVerification(out, pdf, dir);
    std::fclose(out);
    ::unlink(stamped.c_str());
    ::unlink(plain.c_str());
    ::rmdir(dir);
    return 0;
}
