// Hostile pages in the render worker processes: a page that aborts its worker, one that hangs
// and one that eats memory each cost that page only. The window keeps answering, the page
// shows why it is missing, the other pages render, the worker is replaced, and the page is
// not tried again while it stays in view.
#include "document/folvex.h"
#include "viewer/PdfDocument.h"
#include "viewer/PdfViewer.h"
#include "viewer/RenderPool.h"
#include "viewer/RenderWorker.h"

#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/viewer/TestPdfs.h"

#include <QFile>

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {
// The longest gap between the beats of a 5 ms timer on the GUI thread while it runs.
class Heartbeat {
public:
    Heartbeat()
    {
        m_clock.start();
        m_last = m_clock.elapsed();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

constexpr int kTimeLimitMs = 1500;
}  // namespace

class tst_RenderWorkers : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;

    // Every worker is running (the pool replaces one it lost on its own).
    bool allWorkersRunning() const
    {
        RenderPool& pool = RenderPool::instance();
        return int(pool.workerProcessIds().size()) == pool.workerCount();
    }

private slots:
    void initTestCase()
    {
        RenderPool::setLimits(kTimeLimitMs, qint64(512) << 20);
        QVERIFY(dir.isValid());
    }
    void init()
    {
        host = new QWidget;
        host->resize(1000, 916);
        viewer = new PdfViewer(host);
        viewer->resize(824, 900);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
        QTRY_VERIFY_WITH_TIMEOUT(allWorkersRunning(), 10000);
    }
    void cleanup()
    {
        RenderPool::setTestFaults({});
        RenderPool::setLimits(kTimeLimitMs, qint64(512) << 20);
        delete host;
        host = nullptr;
        viewer = nullptr;
    }

    void aFailingWorkerCostsOnePage_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a page that aborts its worker shows the signal")
            << int(renderworker::kAbort) << QStringLiteral("SIGABRT");
        QTest::newRow("a page that hangs is stopped at the time limit")
            << int(renderworker::kHang) << QStringLiteral("1.5 秒");
        QTest::newRow("a page that eats memory is stopped at the memory limit")
            << int(renderworker::kEatMemory) << QStringLiteral("512 MB");
    }
    void aFailingWorkerCostsOnePage()
    {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        // 40 pages of 200 x 80 points (400 x 160 px): pages 1 ... 5 fill the view.
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 40, QSizeF(200, 80)));
        const std::vector<int> workers = RenderPool::instance().workerProcessIds();
        RenderPool::setTestFaults({{2, fault}});

        Heartbeat heartbeat;
        QVERIFY(viewer->openFile(path, {}, 144));
        QTRY_VERIFY_WITH_TIMEOUT(viewer->hasPageFailed(3), 20000);
        for (int n : {1, 2, 4, 5})
            QTRY_VERIFY_WITH_TIMEOUT(viewer->isPageRendered(n), 20000);
        QVERIFY2(heartbeat.longestGapMs() < kTimeLimitMs - 500,
                 qPrintable(QStringLiteral("the GUI stalled %1 ms").arg(heartbeat.longestGapMs())));

        // What the operator sees: the placeholder says the page cannot be shown, and why.
        QCOMPARE(viewer->pageLabel(3)->text(), QStringLiteral("此页无法显示"));
        const QString failure = viewer->document()->failure(2);
        QVERIFY2(failure.contains(reason), qPrintable(failure));
        const QImage shot = viewer->pageLabel(3)->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 128;
        QVERIFY2(dark > 40, "the message and its reason are written on the placeholder");
        // Page 4 still carries its own square (40 ... 60 points from the left: 80 ... 120 px).
        const QImage four = viewer->document()->cachedImage(3);
        QCOMPARE(QColor(four.pixel(100, 40)), QColor(Qt::black));
        QCOMPARE(QColor(four.pixel(60, 40)), QColor(Qt::white));

        // The lost worker is replaced by a new process.
        QTRY_VERIFY_WITH_TIMEOUT(allWorkersRunning(), 10000);
        QVERIFY(RenderPool::instance().workerProcessIds() != workers);

        // While it stays in view, the page is not tried again (its fault would be gone, so a
        // second try would show it).
        viewer->scrollBy(20);
        viewer->scrollBy(-20);
        QTest::qWait(300);
        QVERIFY(viewer->hasPageFailed(3));
        QVERIFY(!viewer->isPageRendered(3));
        // Once it has left the view it may be tried again when it comes back.
        viewer->gotoPage(30);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->isPageRendered(30), 20000);
        viewer->gotoPage(1);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->isPageRendered(3), 20000);
        QVERIFY(!viewer->hasPageFailed(3));
    }

    // A slow page the user has left behind is stopped where it is, long before the time
    // limit, without counting as failed; it is rendered when it is wanted again.
    void aPageNoLongerWantedIsStoppedHalfWay()
    {
        RenderPool::setLimits(RenderPool::kPageTimeLimitMs, qint64(512) << 20);
        const QString path = dir.filePath(QStringLiteral("left.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 40, QSizeF(200, 80)));
        const std::vector<int> workers = RenderPool::instance().workerProcessIds();
        RenderPool::setTestFaults({{2, renderworker::kHang}});
        QVERIFY(viewer->openFile(path, {}, 144));
        QTRY_COMPARE(RenderPool::testFaultsLeft(), 0);  // a worker is inside page 3
        QElapsedTimer clock;
        clock.start();
        viewer->gotoPage(30);
        QTRY_VERIFY_WITH_TIMEOUT(RenderPool::instance().workerProcessIds() != workers && allWorkersRunning(), 10000);
        QVERIFY2(clock.elapsed() < RenderPool::kPageTimeLimitMs / 2, "stopped long before the time limit");
        QVERIFY(!viewer->hasPageFailed(3));
        QVERIFY(TestPdfs::waitRendered(viewer, 30, 30));
        viewer->gotoPage(1);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->isPageRendered(3), 20000);
        RenderPool::setLimits(kTimeLimitMs, qint64(512) << 20);
    }

    // A jump does not wait for pages left behind that hang: with every worker stuck in such
    // a page, the page jumped to shows long before any of them would reach the time limit.
    void aJumpDoesNotWaitForHungPagesLeftBehind()
    {
        RenderPool::setLimits(RenderPool::kPageTimeLimitMs, qint64(512) << 20);
        const QString path = dir.filePath(QStringLiteral("hung.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 40, QSizeF(200, 80)));
        std::map<int, int> faults;
        for (int index = 1; index <= 4; ++index)
            faults[index] = renderworker::kHang;
        RenderPool::setTestFaults(faults);
        QVERIFY(viewer->openFile(path, {}, 144));
        QTRY_VERIFY(RenderPool::testFaultsLeft() < 4);  // workers are inside the hanging pages
        QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        viewer->gotoPage(30);
        QVERIFY(TestPdfs::waitRendered(viewer, 30, 30, 15000));
        QVERIFY2(clock.elapsed() < RenderPool::kPageTimeLimitMs / 4, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!viewer->hasPageFailed(30));
        RenderPool::setTestFaults({});
        RenderPool::setLimits(kTimeLimitMs, qint64(512) << 20);
    }

    // A document of several megabytes reaches the workers in pieces: the page drawn at the
    // end of a long content stream (its last bytes in the last piece, the cross-reference
    // after it) is rendered as the renderer draws it in this process.
    void aLongDocumentReachesTheWorkersWhole()
    {
        // A content stream this long takes a while in a sanitizer's build.
        RenderPool::setLimits(RenderPool::kPageTimeLimitMs, qint64(512) << 20);
        fixtures::FixturePage page;
        std::string content;
        content.reserve(size_t(3) << 20);
        while (content.size() < (size_t(3) << 20))
            content += "q Q\n";
        content += fixtures::artContent(page.media);
        page.content = content;
        const std::string pdf = fixtures::pdfDocument({page, page});
        const QByteArray bytes(pdf.data(), int(pdf.size()));
        QVERIFY(bytes.size() > (6 << 20));
        QVERIFY(viewer->openData(bytes, {}, 72));
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 2));
        QVERIFY(!viewer->hasPageFailed(1) && !viewer->hasPageFailed(2));
        std::unique_ptr<PdfHandle, void (*)(PdfHandle*)> handle(
            OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()), ClosePdf);
        QVERIFY(handle);
        for (int index = 0; index < 2; ++index) {
            const RenderedPage here = RenderPool::renderPage(handle.get(), index, 72);
            const QImage shown = viewer->document()->cachedImage(index);
            QVERIFY(!here.image.isNull() && !shown.isNull());
            QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), here.image.convertToFormat(QImage::Format_RGB32));
            // Something was drawn: the grey square.
            const QImage drawn = here.image.convertToFormat(QImage::Format_RGB32);
            bool marked = false;
            for (int y = 0; y < drawn.height() && !marked; ++y) {
                for (int x = 0; x < drawn.width() && !marked; ++x)
                    marked = drawn.pixel(x, y) != qRgb(255, 255, 255);
            }
            QVERIFY(marked);
        }
        RenderPool::setLimits(kTimeLimitMs, qint64(512) << 20);
    }

    // A run goes on past a page that killed its worker: the signature is filled in and the
    // signed copy is saved with it.
    void aRunGoesOnAndSavesPastAPageThatFailed()
    {
        const QString path = dir.filePath(QStringLiteral("run.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 6, QSizeF(200, 80)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Page units (1/96 inch): points 112 ... 184 across, 15 ... 51 down, clear of the square.
        SignResult signature;
        signature.page = 1;
        signature.area = QRect(150, 20, 96, 48);
        signature.kind = 1;
        RenderPool::setTestFaults({{1, renderworker::kAbort}});
        Heartbeat heartbeat;
        QVERIFY(viewer->openData(file.readAll(), {signature}, 144));
        QTRY_VERIFY_WITH_TIMEOUT(viewer->hasPageFailed(2), 20000);
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        QImage red(192, 96, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(viewer->setSignImage(0, red));
        const QString signedCopy = dir.filePath(QStringLiteral("run_signed.pdf"));
        QVERIFY(viewer->saveSigned(signedCopy));
        QVERIFY2(heartbeat.longestGapMs() < kTimeLimitMs - 500,
                 qPrintable(QStringLiteral("the GUI stalled %1 ms").arg(heartbeat.longestGapMs())));
        const fixtures::Raster page = fixtures::renderFile(QFile::encodeName(signedCopy).toStdString(), 0, 72.0);
        QVERIFY(page.valid());
        QVERIFY(fixtures::near(page.at(148, 33), 255, 0, 0));
        QVERIFY(fixtures::near(page.at(100, 33), 255, 255, 255));
    }

    // Two viewers over the same bytes (the operator's and the signer's) share the workers and
    // the failure: the page fails once and shows the same reason in both.
    void viewersShareTheWorkersAndTheFailure()
    {
        const QString path = dir.filePath(QStringLiteral("shared.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 6, QSizeF(200, 80)));
        RenderPool::setTestFaults({{1, renderworker::kAbort}});
        QVERIFY(viewer->openFile(path, {}, 144));
        PdfViewer second(host);
        second.resize(824, 900);
        second.show();
        QVERIFY(second.openData(viewer->fileData(), {}, 144));
        QCOMPARE(second.document(), viewer->document());
        QTRY_VERIFY_WITH_TIMEOUT(second.hasPageFailed(2), 20000);
        QVERIFY(viewer->hasPageFailed(2));
        QCOMPARE(second.pageLabel(2)->text(), QStringLiteral("此页无法显示"));
        QTRY_VERIFY_WITH_TIMEOUT(second.isPageRendered(3) && viewer->isPageRendered(3), 20000);
    }
};

QTEST_MAIN(tst_RenderWorkers)
#include "tst_RenderWorkers.moc"
