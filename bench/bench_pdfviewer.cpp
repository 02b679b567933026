// Page viewer benchmark: PdfViewer::openFile (read, open, render every page at 144 dpi, page
// pixmaps and labels) against raw poppler rendering of the same pages in the same run, and
// the viewer's peak memory against the page images and pixmaps it must hold.
//   bench_pdfviewer [file.pdf]   (without a file: a generated 100-page A4 document)
#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfViewer.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QApplication>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
const int kDpi = 144;
const int kRuns = 5;
const int kMaxPages = 100;

double seconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Peak resident memory (MiB) of f run once in a child process of its own, and the bytes f
// reports it had to hold.
double peakMiB(const std::function<void()>& f)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0)
        return -1;
    return usage.ru_maxrss / 1024.0;
}

// Raw poppler: load the bytes, render every page (at most 100) once, keep nothing.
void rawRender(const QByteArray& bytes)
{
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.constData(), bytes.size()));
    if (!doc)
        return;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_hinting, true);
    const int pages = std::min(doc->pages(), kMaxPages);
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (page)
            renderer.render_page(page.get(), kDpi, kDpi);
    }
}
// The document library alone: open the bytes, size and render every page into one reused
// buffer. Separates the library's share of the viewer's time from the viewer's own.
void folvexRender(const QByteArray& bytes)
{
    PdfHandle* h = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    if (!h)
        return;
    std::vector<unsigned char> buffer;
    const int pages = std::min(GetPageCounts(h), kMaxPages);
    for (int i = 0; i < pages; ++i) {
        PageInfo info{};
        if (!GetPageInfo(h, i, kDpi, &info))
            break;
        buffer.resize(size_t(info.height) * info.bytesPerRow);
        RenderPage(h, i, kDpi, buffer.data(), int(buffer.size()));
    }
    ClosePdf(h);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString path;
    if (argc > 1) {
        path = QString::fromLocal8Bit(argv[1]);
    } else {
        path = dir.filePath(QStringLiteral("bench.pdf"));
        if (!fixtures::writeFile(path.toStdString(), fixtures::manyPages(100))) {
            std::fprintf(stderr, "cannot write the generated document\n");
            return 1;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QWidget host;
    host.resize(1361, 642);
    PdfViewer viewer(&host);
    host.show();

    std::vector<double> raw, library, open;
    int pages = 0;
    qint64 pixelBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        raw.push_back(seconds([&] { rawRender(bytes); }));
        library.push_back(seconds([&] { folvexRender(bytes); }));
        open.push_back(seconds([&] {
            if (!viewer.openFile(path, QVector<SignResult>(), kDpi))
                std::fprintf(stderr, "openFile failed\n");
        }));
        pages = viewer.pageImageCount();
        pixelBytes = 0;
        for (const QImage& image : viewer.pageImages())
            pixelBytes += image.sizeInBytes();
        viewer.closePdf();
    }
    const double rawMedian = median(raw);
    const double openMedian = median(open);
    std::printf("document: %s, %d pages shown, %d bytes\n", argc > 1 ? argv[1] : "generated A4", pages,
                int(bytes.size()));
    std::printf("raw poppler render, median of %d: %.1f ms\n", kRuns, rawMedian * 1000);
    std::printf("Folvex render only, median of %d: %.1f ms\n", kRuns, median(library) * 1000);
    std::printf("PdfViewer::openFile, median of %d: %.1f ms\n", kRuns, openMedian * 1000);
    std::printf("ratio open / raw: %.2f (goal <= 1.25); open / Folvex render: %.2f\n", openMedian / rawMedian,
                openMedian / median(library));

    // Memory: each measurement in a fresh child; the viewer's over an empty viewer's.
    const double idle = peakMiB([&] {});
    const double viewerPeak = peakMiB([&] { viewer.openFile(path, QVector<SignResult>(), kDpi); });
    const double rawPeak = peakMiB([&] { rawRender(bytes); });
    const double images = 2.0 * pixelBytes / (1024.0 * 1024.0);  // page images and their pixmaps
    std::printf("peak memory: idle %.0f MiB, raw render %.0f MiB, viewer open %.0f MiB\n", idle, rawPeak,
                viewerPeak);
    std::printf("viewer over idle: %.0f MiB; budget: images + pixmaps %.0f MiB + 100 MiB = %.0f MiB\n",
                viewerPeak - idle, images, images + 100.0);
    return 0;
}
