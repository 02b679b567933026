// Page viewer benchmark, against baselines measured in the same run (raw poppler-cpp on one
// thread, in a fresh warmed-up process where it stands for a whole program, and the pdftoppm
// program):
//  - first page painted after opening, against poppler loading the bytes and rendering that
//    one page, for short and long documents (bash's and R's manuals where installed, and a
//    generated 30-page scan);
//  - one page rendered by Folvex, by raw poppler-cpp and by pdftoppm (per page, one thread);
//  - paging through a document page by page (each page shown before the next is asked) and
//    every page in the background, against raw poppler on one thread;
//  - a jump to the last page until it is shown; fifty Page Down presses 8 ms apart;
//  - peak memory of a long document opened and scrolled from end to end: the viewer's
//    process and its render workers together (proportional set sizes, so shared pages count
//    once);
//  - the longest stall of the GUI thread (a heartbeat timer) while documents and pathological
//    pages are opened, scrolled, jumped in and closed.
// Each figure is the median of its runs; the worst run is printed beside it.
//   bench_pdfviewer [--only=first,perpage,paging,jump,keys,memory,stalls] [file.pdf ...]
//                                    (files of your own join the long documents)
//   bench_pdfviewer --generate-scan out.pdf   (writes the generated 30-page scan)
#include "bench/ScanDocument.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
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

// Proportional set size (MiB) of a process: its private pages and its share of the rest.
double pssMiB(int pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// This process and its render workers together.
double processTreeMiB()
{
    double total = pssMiB(int(::getpid()));
    for (int pid : RenderPool::instance().workerProcessIds())
        total += pssMiB(pid);
    return total;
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

// A fresh process of this program timing raw poppler: loading file and rendering every
// step-th page of first ... last (0-based), after one warm-up page. A fresh process, since the
// viewer sets the allocator up for its own use in this one, which would change the baseline.
std::unique_ptr<QProcess> startRawTiming(const char* self, const QString& file, int first, int last, int step)
{
    auto child = std::make_unique<QProcess>();
    child->start(QString::fromLocal8Bit(self), {QStringLiteral("--raw-time"), file, QString::number(first),
                                                QString::number(last), QString::number(step)});
    return child;
}

// The seconds such a process reports; -1 when it failed.
double reportedSeconds(QProcess& child)
{
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("seconds "))
            return line.mid(8).toDouble();
    }
    return -1;
}

// Seconds raw poppler takes to load file and render pages first ... last (0-based).
double rawInFreshProcess(const char* self, const QString& file, int first, int last)
{
    return reportedSeconds(*startRawTiming(self, file, first, last, 1));
}

// Seconds until four such processes, started together, have rendered pages 0 ... last between
// them (each every fourth page): what the machine gives four workers.
double rawFourProcesses(const char* self, const QString& file, int last)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (int k = 0; k < 4; ++k)
        children.push_back(startRawTiming(self, file, k, last, 4));
    double slowest = 0;
    for (auto& child : children) {
        const double t = reportedSeconds(*child);
        if (t < 0)
            return -1;
        slowest = std::max(slowest, t);
    }
    return slowest;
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
    return renderer;
}

// Raw poppler: load the bytes and render every step-th page of first ... last (0-based) on this
// thread.
// Rendering page 1 alone does not need the page tree walked; any later page as far as it.
void rawRender(const QByteArray& bytes, int first, int last, int step = 1)
{
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), bytes.size()));
    if (!doc)
        return;
    auto renderer = rawRenderer();
    last = std::min(last, doc->pages() - 1);
    for (int i = first; i <= last; i += std::max(1, step)) {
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

// Where the time to the first page goes: openData returned, page 1 arrived, painted (s).
struct FirstPageSteps {
    double opened = 0;
    double arrived = 0;
    double painted = 0;
};

// From openData to page 1 painted on its label.
double firstPagePainted(PdfViewer& viewer, const QByteArray& bytes, FirstPageSteps* steps = nullptr)
{
    FirstPageSteps s;
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const bool opened = viewer.openData(bytes, {}, kDpi);
    s.opened = since();
    if (!opened || !waitFor([&] { return viewer.isPageRendered(1); }))
        std::fprintf(stderr, "first page never arrived\n");
    s.arrived = since();
    viewer.pageLabel(1)->repaint();
    s.painted = since();
    viewer.closePdf();
    if (steps)
        *steps = s;
    return s.painted;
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

namespace {
struct Figure {
    double median = 0;
    double worst = 0;
};

Figure summarise(const std::vector<double>& runs)
{
    return {median(runs), *std::max_element(runs.begin(), runs.end())};
}

// Folvex rendering the pages first ... last (0-based) on this thread, as a worker does.
void folvexRender(const QByteArray& bytes, int first, int last)
{
    PdfHandle* handle = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    if (!handle)
        return;
    last = std::min(last, GetPageCounts(handle) - 1);
    std::vector<unsigned char> pixels;
    for (int i = first; i <= last; ++i) {
        PageInfo info{};
        if (!GetPageInfo(handle, i, kDpi, &info))
            continue;
        pixels.resize(size_t(info.bytesPerRow) * size_t(info.height));
        RenderPage(handle, i, kDpi, pixels.data(), int(pixels.size()));
    }
    ClosePdf(handle);
}

// pdftoppm rendering pages first ... last (1-based) of file at the viewers' resolution.
bool pdftoppm(const QString& file, int first, int last, const QString& outDir)
{
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-f"), QString::number(first),
                   QStringLiteral("-l"), QString::number(last), file, outDir + QStringLiteral("/p")});
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// Pages 1 ... count shown one after the other: each page is asked for once the one before it
// is on screen.
double pageByPage(PdfViewer& viewer, const QByteArray& bytes, int count)
{
    if (!viewer.openData(bytes, {}, kDpi))
        return 0;
    count = std::min(count, viewer.pageImageCount());
    const double t = seconds([&] {
        for (int n = 1; n <= count; ++n) {
            viewer.gotoPage(n);
            waitFor([&] { return viewer.isPageRendered(n) || viewer.hasPageFailed(n); });
        }
    });
    viewer.closePdf();
    return t;
}

// Opened, page 1 shown, then a jump to the last page until that page is shown.
double jumpToTheEnd(PdfViewer& viewer, const QByteArray& bytes)
{
    if (!viewer.openData(bytes, {}, kDpi))
        return 0;
    waitFor([&] { return viewer.isPageRendered(1); });
    const int last = viewer.pageImageCount();
    const double t = seconds([&] {
        viewer.gotoPage(last);
        waitFor([&] { return viewer.isPageRendered(last) || viewer.hasPageFailed(last); });
        viewer.pageLabel(last)->repaint();
    });
    viewer.closePdf();
    return t;
}

// Fifty Page Down presses 8 ms apart (with the key's auto-repeat flag after the first): the
// pages moved.
int fiftyPageDowns(PdfViewer& viewer, const QByteArray& bytes)
{
    if (!viewer.openData(bytes, {}, kDpi))
        return 0;
    viewer.setFocus();
    for (int i = 0; i < 50; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), i > 0);
        QCoreApplication::sendEvent(&viewer, &press);
        spin(8);
    }
    const int moved = viewer.currentPage() - 1;
    viewer.closePdf();
    return moved;
}

struct Document {
    std::string name;
    QByteArray bytes;
    QString file;  // on disk, for pdftoppm
    int pages = 0;
};

int pageCountOf(const QByteArray& bytes)
{
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), bytes.size()));
    return doc ? doc->pages() : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], "--raw-time") == 0) {
        // A baseline's child: raw poppler loading and rendering every step-th page of first ... last.
        const QByteArray bytes = bytesOf(fixtures::readFile(argv[2]));
        // Warm, as the viewer's workers are: the libraries' one-time set-up is not counted.
        rawRender(bytes, 0, 0);
        const double t =
            seconds([&] { rawRender(bytes, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])); });
        std::printf("seconds %.6f\n", t);
        return 0;
    }
    if (argc == 3 && argv[1][0] == '-' && std::strncmp(argv[1], "--only=", 7) != 0) {
        // A memory measurement's child: one job, then exit.
        const std::string mode = argv[1];
        if (mode == "--generate")  // writes the generated long document, to look at or reuse
            return fixtures::writeFile(argv[2], fixtures::manyPages(2415)) ? 0 : 1;
        if (mode == "--generate-scan")  // writes the generated 30-page scan
            return fixtures::writeFile(argv[2], bench::scannedDocument(30)) ? 0 : 1;
        const QByteArray bytes = bytesOf(fixtures::readFile(argv[2]));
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
        spin(300);  // the workers are up
        // The peak of this process and its workers together, sampled while it runs.
        double peak = processTreeMiB();
        double ownPeak = 0, workersPeak = 0;
        std::set<int> workers;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            peak = std::max(peak, processTreeMiB());
            const double own = pssMiB(int(::getpid()));
            ownPeak = std::max(ownPeak, own);
            workersPeak = std::max(workersPeak, processTreeMiB() - own);
            for (int pid : RenderPool::instance().workerProcessIds())
                workers.insert(pid);
        });
        sample.start(10);
        if (mode == "--scroll" && viewer.openData(bytes, {}, kDpi)) {
            const int count = viewer.pageImageCount();
            for (int n = 1; n <= count; n += 5) {
                viewer.gotoPage(n);
                waitFor([&] { return viewer.isPageRendered(n) || viewer.hasPageFailed(n); });
            }
            viewer.gotoPage(count);
            waitFor([&] { return viewer.isPageRendered(count); });
            int failed = 0;
            for (int n = 1; n <= count; ++n)
                failed += viewer.hasPageFailed(n);
            std::printf("scrolled end to end: cache %.0f MiB at the end, %d pages failed, %d worker processes "
                        "in all; peaks: viewer process %.0f MiB, workers together %.0f MiB\n",
                        viewer.document()->cachedBytes() / 1048576.0, failed, int(workers.size()), ownPeak,
                        workersPeak);
        }
        spin(50);
        peak = std::max(peak, processTreeMiB());
        std::printf("peak %.1f\n", peak);
        return 0;
    }

    QTemporaryDir dir;
    std::vector<Document> documents;
    auto add = [&](const std::string& name, const QByteArray& bytes) {
        const QString file = dir.filePath(QStringLiteral("doc%1.pdf").arg(documents.size()));
        fixtures::writeFile(file.toStdString(), std::string(bytes.constData(), size_t(bytes.size())));
        documents.push_back({name, bytes, file, pageCountOf(bytes)});
    };
    add("generated 3 pages", bytesOf(fixtures::manyPages(3)));
    add("generated 196 pages", bytesOf(fixtures::manyPages(196)));
    for (const char* installed : {"/usr/share/doc/bash/bashref.pdf", "/usr/share/R/doc/manual/fullrefman.pdf"}) {
        QFile file(QString::fromLatin1(installed));
        if (file.open(QIODevice::ReadOnly))
            add(installed, file.readAll());
    }
    const std::string scan = bench::scannedDocument(30);
    if (!scan.empty())
        add("generated 30-page scan", bytesOf(scan));
    // --only=first,perpage,paging,jump,keys,memory,stalls picks the figures to measure.
    QStringList only;
    auto wanted = [&only](const char* part) { return only.isEmpty() || only.contains(QLatin1String(part)); };
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = QString::fromLatin1(argv[i] + 7).split(QLatin1Char(','));
            continue;
        }
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (file.open(QIODevice::ReadOnly))
            add(argv[i], file.readAll());
    }
    add("generated 2415 pages", bytesOf(fixtures::manyPages(2415)));
    const Document& longest = *std::max_element(documents.begin(), documents.end(), [](const auto& a, const auto& b) {
        return a.pages < b.pages;
    });

    QWidget host;
    host.resize(1361, 900);
    PdfViewer viewer(&host);
    viewer.resize(1240, 884);
    host.show();
    RenderPool::instance();  // workers started before anything is timed, as in the program
    spin(300);
    std::printf("render workers: %d (processes)\n", int(RenderPool::instance().workerProcessIds().size()));

    // First page painted.
    for (const Document& doc : wanted("first") ? documents : std::vector<Document>()) {
        std::vector<double> raw, ours, opened, arrived;
        for (int run = 0; run < kRuns; ++run) {
            raw.push_back(rawInFreshProcess(argv[0], doc.file, 0, 0));
            FirstPageSteps steps;
            ours.push_back(firstPagePainted(viewer, doc.bytes, &steps));
            opened.push_back(steps.opened);
            arrived.push_back(steps.arrived);
        }
        const Figure r = summarise(raw), o = summarise(ours);
        std::printf("first page painted, %s: viewer %.1f ms (worst %.1f), raw poppler load + page 1 %.1f ms, "
                    "ratio %.2f (worst run %.2f; goal <= 1.2); openData returned after %.1f ms, page 1 "
                    "arrived after %.1f ms\n",
                    doc.name.c_str(), o.median * 1000, o.worst * 1000, r.median * 1000, o.median / r.median,
                    o.worst / r.median, median(opened) * 1000, median(arrived) * 1000);
    }

    // One page at a time on one thread: Folvex, raw poppler-cpp, pdftoppm (a process that also
    // loads the document and writes its images, so it renders many pages per run).
    for (const Document& doc : wanted("perpage") ? documents : std::vector<Document>()) {
        if (doc.name.find("3 pages") != std::string::npos)
            continue;
        const int pages = 30;
        std::vector<double> folvex, raw, toppm;
        for (int run = 0; run < 3; ++run) {
            folvex.push_back(seconds([&] { folvexRender(doc.bytes, 0, pages - 1); }));
            raw.push_back(seconds([&] { rawRender(doc.bytes, 0, pages - 1); }));
            QTemporaryDir out;
            toppm.push_back(seconds([&] { pdftoppm(doc.file, 1, pages, out.path()); }));
        }
        const double f = median(folvex) / pages * 1000, r = median(raw) / pages * 1000,
                     t = median(toppm) / pages * 1000;
        std::printf("per page at %d dpi, first %d pages of %s: Folvex %.1f ms, raw poppler-cpp %.1f ms, "
                    "pdftoppm %.1f ms; Folvex / pdftoppm %.2f (goal <= 1.0)\n",
                    kDpi, pages, doc.name.c_str(), f, r, t, f / t);
    }

    // Paging through page by page, and every page in the background.
    for (const Document& doc : wanted("paging") ? documents : std::vector<Document>()) {
        if (doc.name.find("196") == std::string::npos && doc.name.find("bashref") == std::string::npos)
            continue;
        std::vector<double> raw, paging, background, four;
        for (int run = 0; run < 3; ++run) {
            raw.push_back(rawInFreshProcess(argv[0], doc.file, 0, 195));
            four.push_back(rawFourProcesses(argv[0], doc.file, 195));
            paging.push_back(pageByPage(viewer, doc.bytes, 196));
            background.push_back(allPagesInBackground(viewer, doc.bytes));
        }
        const Figure r = summarise(raw), p = summarise(paging), b = summarise(background);
        std::printf("%s, 196 pages: page by page %.0f ms (worst %.0f), all in the background %.0f ms (worst %.0f), "
                    "raw poppler one thread %.0f ms; ratios %.2f (worst %.2f; goal <= 0.35) and %.2f; raw poppler "
                    "in four processes at once (the machine's ceiling for four workers) %.0f ms, ratio %.2f\n",
                    doc.name.c_str(), p.median * 1000, p.worst * 1000, b.median * 1000, b.worst * 1000,
                    r.median * 1000, p.median / r.median, p.worst / r.median, b.median / r.median,
                    median(four) * 1000, median(four) / r.median);
    }

    // A jump to the last page, until it is shown.
    for (const Document& doc : wanted("jump") ? documents : std::vector<Document>()) {
        if (doc.name.find("3 pages") != std::string::npos)
            continue;
        std::vector<double> jump, raw;
        for (int run = 0; run < kRuns; ++run) {
            jump.push_back(jumpToTheEnd(viewer, doc.bytes));
            raw.push_back(rawInFreshProcess(argv[0], doc.file, doc.pages - 1, doc.pages - 1));
        }
        const Figure j = summarise(jump);
        const double r = median(raw) * 1000;
        std::printf("jump to the last page, %s: shown after %.0f ms (worst %.0f); raw poppler load + last page "
                    "%.0f ms; goal <= 100 ms + that: %.0f ms, ratio to it %.2f (worst %.2f)\n",
                    doc.name.c_str(), j.median * 1000, j.worst * 1000, r, 100 + r, j.median * 1000 / (100 + r),
                    j.worst * 1000 / (100 + r));
    }

    // Keys that keep up.
    if (wanted("keys"))
        std::printf("fifty Page Down presses 8 ms apart, %s: moved %d pages (goal 50)\n", longest.name.c_str(),
                fiftyPageDowns(viewer, longest.bytes));

    // Memory: each measurement in a fresh child.
    for (const Document& doc : wanted("memory") ? documents : std::vector<Document>()) {
        if (doc.pages < 1000 && doc.name.find("scan") == std::string::npos)
            continue;
        const double idle = peakMiB(argv[0], "--idle", doc.file.toStdString());
        const double scrolled = peakMiB(argv[0], "--scroll", doc.file.toStdString());
        const double rawPeak = peakMiB(argv[0], "--raw", doc.file.toStdString());
        std::printf("peak memory, %s open and scrolled end to end, viewer and workers together: %.0f MiB "
                    "(goal <= 200); idle %.0f MiB, raw poppler open + one page %.0f MiB; page cache budget "
                    "%.0f MiB\n",
                    doc.name.c_str(), scrolled, idle, rawPeak, PdfDocument::kCacheBudget / 1048576.0);
    }

    // GUI stalls: opening, scrolling through, jumping, closing.
    std::vector<Document> stallDocs = documents;
    stallDocs.push_back({"1 tiling-pattern page", bytesOf(tilingPages(1)), QString(), 1});
    stallDocs.push_back({"10 tiling-pattern pages", bytesOf(tilingPages(10)), QString(), 10});
    stallDocs.push_back({"10000 x 10000 pt page", bytesOf(hugePage(10000)), QString(), 1});
    stallDocs.push_back({"20000 x 20000 pt page", bytesOf(hugePage(20000)), QString(), 1});
    for (const Document& doc : wanted("stalls") ? stallDocs : std::vector<Document>()) {
        double open = 0, scroll = 0, jump = 0, close = 0;
        open = longestStallMs([&] {
            viewer.openData(doc.bytes, {}, kDpi);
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
        jump = longestStallMs([&] {
            viewer.gotoPage(viewer.pageImageCount());
            spin(50);
            viewer.gotoPage(1);
            spin(50);
        });
        close = longestStallMs([&] {
            viewer.closePdf();
            spin(20);
        });
        std::printf("longest GUI stall, %s: opening %.0f ms, scrolling %.0f ms, jumping %.0f ms, closing %.0f ms "
                    "(goal <= 50)\n",
                    doc.name.c_str(), open, scroll, jump, close);
    }
    return 0;
}
