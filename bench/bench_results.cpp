// Signing results benchmark: repainting one A4 page at 144 dpi with ten results on it (empty
// placeholders, then composed stamps), and storing one image (composition plus repaint),
// against the floor of copying the page image into a new pixmap in the same run.
//   bench_results
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfViewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
const int kDpi = 144;
const int kRuns = 31;
const int kResults = 10;

double milliseconds(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double medianOf(const std::function<void()>& f)
{
    f();  // warm-up: fonts, caches
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run)
        times.push_back(milliseconds(f));
    return median(times);
}

// Ten results of kind 3 in two columns of five on an A4 page (794 x 1123 page units).
QVector<SignResult> tenResults()
{
    QVector<SignResult> results;
    for (int i = 0; i < kResults; ++i) {
        SignResult r;
        r.page = 1;
        r.kind = 3;
        r.area = QRect(60 + (i % 2) * 380, 60 + (i / 2) * 210, 300, 150);
        results.append(r);
    }
    return results;
}

QImage solid(int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::string pdf = fixtures::a4Page();
    const QByteArray bytes(pdf.data(), int(pdf.size()));

    QWidget host;
    host.resize(1361, 900);
    PdfViewer viewer(&host);
    host.show();
    if (!viewer.openData(bytes, {}, kDpi)) {
        std::fprintf(stderr, "cannot open the generated page\n");
        return 1;
    }
    // The page renders in the background; wait for it.
    QElapsedTimer waited;
    waited.start();
    while (!viewer.isPageRendered(1) && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QImage page = viewer.pageImages().at(0);
    const QVector<SignResult> empty = tenResults();

    // Floor: a fresh copy of the page's pixels handed to the label as a pixmap.
    QLabel* label = viewer.pageLabel(1);
    const double floor = medianOf([&] {
        QImage copy =
            QImage(page.constBits(), page.width(), page.height(), page.bytesPerLine(), QImage::Format_RGB32)
                .copy();
        label->setPixmap(QPixmap::fromImage(std::move(copy)));
    });

    const double placeholders = medianOf([&] { viewer.setResults(empty); });

    viewer.setResults(empty);
    const QImage signature = solid(600, 300, QColor(20, 20, 160));
    const QImage fingerprint = solid(200, 300, QColor(120, 60, 30));
    for (int i = 0; i < kResults; ++i) {
        viewer.setSignImage(i, signature);
        viewer.setFingerImage(i, fingerprint);
    }
    const QVector<SignResult> stamped = viewer.results();
    const double stamps = medianOf([&] { viewer.setResults(stamped); });

    int next = 0;
    const double oneImage = medianOf([&] { viewer.setSignImage(next++ % kResults, signature); });

    std::printf("A4 page at %d dpi: %d x %d pixels, %d results on it, median of %d runs\n", kDpi,
                page.width(), page.height(), kResults, kRuns);
    std::printf("floor (page copy + pixmap):          %6.2f ms\n", floor);
    std::printf("repaint, ten placeholders:           %6.2f ms (goal < 30 ms)\n", placeholders);
    std::printf("repaint, ten stamps:                 %6.2f ms (goal < 30 ms)\n", stamps);
    std::printf("setSignImage (compose + repaint):    %6.2f ms\n", oneImage);
    std::printf("ratio repaint / floor: placeholders %.2f, stamps %.2f\n", placeholders / floor,
                stamps / floor);
    return 0;
}
