// Page viewer benchmark, against raw poppler-cpp measured in the same run:
//  - first page painted after opening, against poppler loading the bytes and rendering that
//    one page, for a short and a long document;
//  - every page of a 196-page document rendered by the background workers, against poppler
//    rendering the same pages on one thread;
//  - peak memory of a 2415-page document opened and scrolled from end to end, and the
//    viewer's memory against the page images it holds (each page's pixels counted once: the
//    label's pixmap shares them with the cached image);
//  - the longest stall of the GUI thread (a heartbeat timer) while pathological pages are
//    opened, scrolled and closed.
//   bench_pdfviewer [file.pdf]   (a file of your own replaces the generated long document)
#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfDocument.h"
#include "viewer/PdfViewer.h"
#include "viewer/RenderPool.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
const int kDpi = 144;
const int kRuns = 5;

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

// Peak resident memory of this process so far (MiB), from the kernel's high-water mark.
double ownPeakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Peak resident memory (MiB) of this program run again as a child with the given mode and
// file: a fresh process, since worker threads do not survive a fork. The child reports its
// own high-water mark, which a copy of this process before exec does not inflate.
double peakMiB(const char* self, const char* mode, const std::string& file)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(self, self, mode, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double peak = -1;
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
        if (line.startsWith("peak "))
            peak = line.mid(5).toDouble();
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    return peak;
}

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

std::unique_ptr<poppler::page_renderer> rawRenderer()
{
    auto renderer = std::make_unique<poppler::page_renderer>();
    renderer->set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer->set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer->set_render_hint(poppler::page_renderer::text_hinting, true);
    return renderer;
}

// Raw poppler: load the bytes and render pages first ... last (0-based) on this thread.
void rawRender(const QByteArray& bytes, int first, int last)
{
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), bytes.size()));
    if (!doc)
        return;
    auto renderer = rawRenderer();
    last = std::min(last, doc->pages() - 1);
    for (int i = first; i <= last; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (page)
            renderer->render_page(page.get(), kDpi, kDpi);
    }
}

// Runs the event loop until done() or the time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// From openData to page 1 painted on its label.
double firstPagePainted(PdfViewer& viewer, const QByteArray& bytes)
{
    const double t = seconds([&] {
        if (!viewer.openData(bytes, {}, kDpi) || !waitFor([&] { return viewer.isPageRendered(1); }))
            std::fprintf(stderr, "first page never arrived\n");
        viewer.pageLabel(1)->repaint();
    });
    viewer.closePdf();
    return t;
}

// All pages rendered by the workers, asked for in order and counted as they arrive.
double allPagesInBackground(PdfViewer& viewer, const QByteArray& bytes)
{
    double t = 0;
    t = seconds([&] {
        if (!viewer.openData(bytes, {}, kDpi))
            return;
        PdfDocument* document = viewer.document();
        const int count = document->pageCount();
        std::vector<bool> arrived(size_t(count), false);
        int remaining = count;
        const void* client = &arrived;
        auto ask = [&] {
            QVector<int> pages;
            for (int i = 0; i < count; ++i) {
                if (!arrived[size_t(i)])
                    pages.append(i);
            }
            document->want(client, {}, pages);
        };
        QObject::connect(document, &PdfDocument::pageReady, document, [&](int index) {
            if (!arrived[size_t(index)]) {
                arrived[size_t(index)] = true;
                --remaining;
                ask();
            }
        });
        ask();
        waitFor([&] { return remaining == 0; });
        document->dropClient(client);
    });
    viewer.closePdf();
    return t;
}

// A page covered with a tiling pattern of half-point cells: slow to render at any size.
std::string tilingPages(int count)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto add = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string cell = "0 0 0.25 0.25 re f";
    std::string kids;
    for (int i = 0; i < count; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    add("<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.5 0.5] /XStep 0.5 "
        "/YStep 0.5 /Resources << >> /Length " +
        std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
    const std::string content = "/Pattern cs /P1 scn 0 0 595 842 re f";
    for (int i = 0; i < count; ++i) {
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Pattern << /P1 3 0 R >> >> "
            "/Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string hugePage(double side)
{
    fixtures::FixturePage page;
    page.media = {0, 0, side, side};
    page.content = fixtures::artContent(page.media);
    return fixtures::pdfDocument({page});
}

// Longest gap between the beats of a 5 ms timer while f runs in the event loop's thread.
double longestStallMs(const std::function<void()>& f)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    last = clock.elapsed();
    f();
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    beat.stop();
    return double(longest);
}

// Lets the event loop run for ms milliseconds.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && argv[1][0] == '-') {
        // A memory measurement's child: one job, then exit.
        const std::string mode = argv[1];
        if (mode == "--generate")  // writes the generated long document, to look at or reuse
            return fixtures::writeFile(argv[2], fixtures::manyPages(2415)) ? 0 : 1;
        const QByteArray bytes = bytesOf(fixtures::readFile(argv[2]));
        if (mode == "--raw-all") {
            rawRender(bytes, 0, 1 << 30);
            std::printf("peak %.1f\n", ownPeakMiB());
            return 0;
        }
        if (mode == "--raw") {
            rawRender(bytes, 0, 0);
            std::printf("peak %.1f\n", ownPeakMiB());
            return 0;
        }
        QWidget host;
        host.resize(1361, 900);
        PdfViewer viewer(&host);
        viewer.resize(1240, 884);
        host.show();
        spin(10);
        if (mode == "--scroll" && viewer.openData(bytes, {}, kDpi)) {
            const int count = viewer.pageImageCount();
            for (int n = 1; n <= count; n += 5) {
                viewer.gotoPage(n);
                waitFor([&] { return viewer.isPageRendered(n) || viewer.hasPageFailed(n); });
            }
            viewer.gotoPage(count);
            waitFor([&] { return viewer.isPageRendered(count); });
            std::printf("scrolled end to end: cache %.0f MiB at the end\n",
                        viewer.document()->cachedBytes() / 1048576.0);
        }
        std::printf("peak %.1f\n", ownPeakMiB());
        return 0;
    }
    QByteArray longDocument;
    std::string longName = "generated 2415 A4 pages";
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        longDocument = file.readAll();
        longName = argv[1];
    } else {
        longDocument = bytesOf(fixtures::manyPages(2415));
    }
    const QByteArray shortDocument = bytesOf(fixtures::manyPages(3));
    const QByteArray manual = bytesOf(fixtures::manyPages(196));

    QWidget host;
    host.resize(1361, 900);
    PdfViewer viewer(&host);
    viewer.resize(1240, 884);
    host.show();
    RenderPool::instance();  // workers started before anything is timed, as in the program
    std::printf("render workers: %d\n", RenderPool::instance().workerCount());

    // First page painted.
    for (const auto& doc : {std::make_pair(std::string("3 pages"), shortDocument),
                            std::make_pair(std::string("196 pages"), manual),
                            std::make_pair(longName, longDocument)}) {
        std::vector<double> raw, ours;
        for (int run = 0; run < kRuns; ++run) {
            raw.push_back(seconds([&] { rawRender(doc.second, 0, 0); }));
            ours.push_back(firstPagePainted(viewer, doc.second));
        }
        std::printf("first page painted, %s: viewer %.1f ms, raw poppler load + page 1 %.1f ms, ratio %.2f "
                    "(goal <= 1.5)\n",
                    doc.first.c_str(), median(ours) * 1000, median(raw) * 1000, median(ours) / median(raw));
    }

    // Where opening the long document goes: Folvex's open, then every page's size.
    {
        std::vector<double> open, sizes, viewerOpen;
        for (int run = 0; run < kRuns; ++run) {
            viewerOpen.push_back(seconds([&] { viewer.openData(longDocument, {}, kDpi); }));
            viewer.closePdf();
            PdfHandle* handle = nullptr;
            open.push_back(seconds([&] {
                handle = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(longDocument.constData()),
                                           longDocument.size());
            }));
            sizes.push_back(seconds([&] {
                PageInfo info{};
                for (int i = 0; i < GetPageCounts(handle); ++i)
                    GetPageInfo(handle, i, kDpi, &info);
            }));
            ClosePdf(handle);
        }
        std::printf("opening %s: PdfViewer::openData %.1f ms, of which Folvex open %.1f ms and every page's "
                    "size %.1f ms\n",
                    longName.c_str(), median(viewerOpen) * 1000, median(open) * 1000, median(sizes) * 1000);
    }

    // Every page of the 196-page document in the background.
    {
        std::vector<double> raw, ours;
        for (int run = 0; run < 3; ++run) {
            raw.push_back(seconds([&] { rawRender(manual, 0, 195); }));
            ours.push_back(allPagesInBackground(viewer, manual));
        }
        std::printf("196 pages in the background: viewer %.0f ms, raw poppler one thread %.0f ms, ratio %.2f "
                    "(goal <= 0.4)\n",
                    median(ours) * 1000, median(raw) * 1000, median(ours) / median(raw));
    }

    // Memory: each measurement in a fresh child; the viewer's over an empty viewer's.
    {
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("long.pdf")).toStdString();
        fixtures::writeFile(file, std::string(longDocument.constData(), size_t(longDocument.size())));
        const double idle = peakMiB(argv[0], "--idle", file);
        const double scrolled = peakMiB(argv[0], "--scroll", file);
        const double rawPeak = peakMiB(argv[0], "--raw", file);
        std::printf("peak memory, %s open and scrolled end to end: %.0f MiB (goal <= 300); idle %.0f MiB, "
                    "raw poppler open + one page %.0f MiB\n",
                    longName.c_str(), scrolled, idle, rawPeak);
        // Each cached page's pixels once: the labels' pixmaps share them.
        const double budget = PdfDocument::kCacheBudget / 1048576.0;
        std::printf("viewer over idle: %.0f MiB; budget: page cache %.0f MiB (pixels counted once) + 100 MiB = "
                    "%.0f MiB\n",
                    scrolled - idle, budget, budget + 100.0);
    }

    // GUI stalls on pathological pages: opening, scrolling through, closing.
    for (const auto& doc : {std::make_pair(std::string("1 tiling-pattern page"), bytesOf(tilingPages(1))),
                            std::make_pair(std::string("10 tiling-pattern pages"), bytesOf(tilingPages(10))),
                            std::make_pair(std::string("10000 x 10000 pt page"), bytesOf(hugePage(10000))),
                            std::make_pair(std::string("20000 x 20000 pt page"), bytesOf(hugePage(20000))),
                            std::make_pair(longName, longDocument)}) {
        double open = 0, scroll = 0, close = 0;
        open = longestStallMs([&] {
            viewer.openData(doc.second, {}, kDpi);
            spin(100);
        });
        scroll = longestStallMs([&] {
            for (int i = 0; i < 40; ++i) {
                viewer.scrollBy(400);
                spin(10);
            }
            for (int i = 0; i < 40; ++i) {
                viewer.scrollBy(-400);
                spin(10);
            }
        });
        close = longestStallMs([&] {
            viewer.closePdf();
            spin(20);
        });
        std::printf("longest GUI stall, %s: opening %.0f ms, scrolling %.0f ms, closing %.0f ms (goal <= 50)\n",
                    doc.first.c_str(), open, scroll, close);
    }
    return 0;
}
