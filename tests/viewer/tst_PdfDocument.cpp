// The shared open document behind the page viewers: one document for viewers over the same
// bytes, a page cache that stays within its memory budget while a long document is scrolled,
// closing while a page is still rendering, and huge pages rendered within the pixel cap.
#include "viewer/PdfDocument.h"

#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"
#include "viewer/RenderPool.h"
#include "viewer/RenderWorker.h"

#include <QLabel>
#include <QPixmap>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
QByteArray bytesOf(const std::string& pdf)
{
    return QByteArray(pdf.data(), int(pdf.size()));
}

// One page of size points filled white with a black square of side points at (x, y) from
// the page's top-left corner.
QByteArray squarePage(double width, double height, double x, double y, double side)
{
    fixtures::FixturePage page;
    page.media = {0, 0, width, height};
    page.content = "0 0 0 rg " + std::to_string(x) + " " + std::to_string(height - y - side) + " " +
                   std::to_string(side) + " " + std::to_string(side) + " re f\n";
    return bytesOf(fixtures::pdfDocument({page}));
}

// A page filled with one grey level, so that a page can be told by its pixels.
QByteArray greyPages(int count, double level)
{
    std::vector<fixtures::FixturePage> pages(static_cast<size_t>(count));
    for (auto& page : pages)
        page.content = fixtures::fillContent(fixtures::kA4, level, level, level);
    return bytesOf(fixtures::pdfDocument(pages));
}
}  // namespace

class tst_PdfDocument : public QObject {
    Q_OBJECT

private:
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;

private slots:
    void init()
    {
        host = new QWidget;
        host->resize(1300, 916);
        viewer = new PdfViewer(host);
        viewer->resize(1240, 900);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }
    void cleanup()
    {
        delete host;
        RenderPool::setTestFaults({});
        RenderPool::setLimits(RenderPool::kPageTimeLimitMs, RenderPool::kWorkerMemoryLimit);
    }

    // The signer's viewer opens the bytes the operator's viewer holds: one document, parsed
    // and rendered once; bytes that only look the same are a document of their own.
    void viewersOverTheSameBytesShareOneDocument()
    {
        const QByteArray bytes = bytesOf(fixtures::manyPages(3));
        QVERIFY(viewer->openData(bytes, {}, 144));
        QWidget otherHost;
        otherHost.resize(800, 600);
        PdfViewer signer(&otherHost);
        otherHost.show();
        QVERIFY(signer.openData(viewer->fileData(), {}, 144));
        QVERIFY(signer.document());
        QCOMPARE(signer.document(), viewer->document());
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        QVERIFY(signer.isPageRendered(1));  // rendered once, seen by both

        PdfViewer copyViewer(&otherHost);
        QVERIFY(copyViewer.openData(QByteArray(bytes.constData(), bytes.size()), {}, 144));
        QVERIFY(copyViewer.document() != viewer->document());
        PdfViewer otherDpi(&otherHost);
        QVERIFY(otherDpi.openData(viewer->fileData(), {}, 96));
        QVERIFY(otherDpi.document() != viewer->document());

        // Closing one viewer leaves the other's pages as they were.
        viewer->closePdf();
        QCOMPARE(signer.pageImageCount(), 3);
        signer.gotoPage(3);
        QVERIFY(TestPdfs::waitRendered(&signer, 3, 3));
    }

    // Scrolling a long document from end to end and back: the cached images never go far
    // beyond the budget, far pages let go of their images, and come back when shown again.
    void cacheStaysWithinItsBudgetWhileScrolling()
    {
        const int count = 40;  // about 8 MB per page: 320 MB if every page were kept
        QVERIFY(viewer->openData(bytesOf(fixtures::manyPages(count)), {}, 144));
        PdfDocument* document = viewer->document();
        const qint64 page = qint64(viewer->pageSize(1).width()) * viewer->pageSize(1).height() * 4;
        qint64 most = 0;
        auto visit = [&](int n) {
            viewer->gotoPage(n);
            if (!TestPdfs::waitRendered(viewer, n, n))
                return false;
            most = qMax(most, document->cachedBytes());
            return true;
        };
        for (int n = 1; n <= count; ++n)
            QVERIFY2(visit(n), qPrintable(QStringLiteral("page %1 never arrived").arg(n)));
        // The budget, plus what arrives for pages on screen in the meantime.
        QVERIFY2(most <= PdfDocument::kCacheBudget + 3 * page, qPrintable(QString::number(most >> 20)));
        QVERIFY(!viewer->isPageRendered(1));
        QVERIFY(viewer->pageLabel(1)->pixmap(Qt::ReturnByValue).isNull());
        for (int n = count; n >= 1; --n)
            QVERIFY(visit(n));
        QVERIFY(most <= PdfDocument::kCacheBudget + 3 * page);
        QVERIFY(!viewer->isPageRendered(count));
        QVERIFY(!viewer->pageLabel(1)->pixmap(Qt::ReturnByValue).isNull());
    }

    // A page that is still rendering does not hold up closing or the next document, and its
    // image (or its failure) never reaches the next document.
    void closingWhileAPageRendersDoesNotWaitForIt()
    {
        RenderPool::setLimits(2000, RenderPool::kWorkerMemoryLimit);
        RenderPool& pool = RenderPool::instance();
        QTRY_COMPARE(int(pool.workerProcessIds().size()), pool.workerCount());
        const std::vector<int> workers = pool.workerProcessIds();
        RenderPool::setTestFaults({{0, renderworker::kHang}});
        QVERIFY(viewer->openData(greyPages(2, 0.0), {}, 144));  // black pages
        QTRY_COMPARE(RenderPool::testFaultsLeft(), 0);          // a worker is inside page 1
        QElapsedTimer clock;
        clock.start();
        viewer->closePdf();  // returns although a worker is still inside that page
        QVERIFY(viewer->openData(greyPages(2, 1.0), {}, 144));  // white pages
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        QVERIFY2(clock.elapsed() < 2000, "the next document did not wait for the hanging page");
        // The hanging worker is stopped at its time limit and replaced; what it leaves must go
        // nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(pool.workerProcessIds() != workers &&
                                     int(pool.workerProcessIds().size()) == pool.workerCount(),
                                 10000);
        QTest::qWait(50);
        RenderPool::setLimits(RenderPool::kPageTimeLimitMs, RenderPool::kWorkerMemoryLimit);
        QVERIFY(!viewer->hasPageFailed(1));
        const QImage shown = viewer->pageLabel(1)->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(QColor(shown.pixel(300, 300)), QColor(Qt::white));
        QCOMPARE(QColor(viewer->pageImages().at(0).pixel(300, 300)), QColor(Qt::white));
    }

    // Pages far too large for one image at 144 dpi are laid out at full size and rendered
    // coarser, within the pixel cap, and stretched over their place.
    void hugePagesAreRenderedWithinThePixelCap_data()
    {
        QTest::addColumn<double>("side");
        QTest::newRow("10000 x 10000 pt") << 10000.0;
        QTest::newRow("20000 x 20000 pt") << 20000.0;
    }
    void hugePagesAreRenderedWithinThePixelCap()
    {
        QFETCH(double, side);
        // A black square in the page's top-left corner, a hundredth of the page wide.
        QVERIFY(viewer->openData(squarePage(side, side, 0, 0, side / 100), {}, 144));
        const int pixels = int(side * 2);
        QCOMPARE(viewer->pageSize(1), QSize(pixels, pixels));
        QCOMPARE(viewer->pageLabel(1)->size(), QSize(pixels, pixels));
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        QVERIFY(!viewer->hasPageFailed(1));
        const QImage image = viewer->pageImages().at(0);
        QVERIFY(qint64(image.width()) * image.height() <= RenderSource::kMaxPixels);
        QVERIFY(image.width() > 1000);
        double sx = 0, sy = 0;
        QVERIFY(viewer->pageScale(1, &sx, &sy));
        QCOMPARE(sx, 1.0);

        // What the operator sees: the page's top-left corner is the square, further right it
        // is white.
        viewer->setHorizontalOffset(0);
        const QImage shot = host->grab().toImage();
        const QPoint origin = viewer->geometry().topLeft() + viewer->pageLabel(1)->geometry().topLeft();
        QCOMPARE(QColor(shot.pixel(origin + QPoint(50, 50))), QColor(Qt::black));
        QCOMPARE(QColor(shot.pixel(origin + QPoint(pixels / 100 + 100, 50))), QColor(Qt::white));
    }
};

QTEST_MAIN(tst_PdfDocument)
#include "tst_PdfDocument.moc"
