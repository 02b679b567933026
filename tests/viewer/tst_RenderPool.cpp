// The render workers with plain callbacks, no event loop: every wanted page arrives once,
// nothing arrives after cancelling, closed documents let their handles go, a crashing page
// costs that page only, and a huge page is rendered within the pixel cap. Runs under ThreadSanitizer as well.
#include "viewer/RenderPool.h"
#include "viewer/RenderWorker.h"

#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"

#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {
QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

// What a sink received, guarded for the workers.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, int> times;  // page index -> deliveries
    std::map<int, QSize> sizes;
    std::map<int, QString> failures;
    bool closed = false;
    int afterClose = 0;

    std::function<void(RenderedPage)> sink()
    {
        return [this](RenderedPage page) {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed)
                ++afterClose;
            ++times[page.index];
            sizes[page.index] = page.image.size();
            failures[page.index] = page.failure;
            changed.notify_all();
        };
    }
    bool waitForPages(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return times.size() >= count; });
    }
};
}  // namespace

class tst_RenderPool : public QObject {
    Q_OBJECT

private slots:
    void everyWantedPageArrivesOnce()
    {
        const QByteArray bytes = bytesOf(fixtures::manyPages(8));
        auto source = std::make_shared<RenderSource>(bytes, 144, nullptr);
        Received received;
        source->setSink(received.sink());
        // Two clients wanting overlapping pages, one of them on screen.
        source->setWanted(&received, {0, 1, 2, 3, 4}, 2);
        source->setWanted(&bytes, {3, 4, 5, 6, 7}, 0);
        RenderPool::instance().wake(source);
        QVERIFY(received.waitForPages(8));
        source->cancel();
        std::lock_guard<std::mutex> lock(received.mutex);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(received.times[i], 1);
            QCOMPARE(received.sizes[i], QSize(1190, 1684));
        }
    }

    // A page forgotten (dropped from a cache) is rendered again when it is still wanted.
    void aForgottenPageIsRenderedAgain()
    {
        auto source = std::make_shared<RenderSource>(bytesOf(fixtures::manyPages(2)), 72, nullptr);
        Received received;
        source->setSink(received.sink());
        source->setWanted(&received, {0}, 1);
        RenderPool::instance().wake(source);
        QVERIFY(received.waitForPages(1));
        source->forget(0);
        RenderPool::instance().wake(source);
        {
            std::unique_lock<std::mutex> lock(received.mutex);
            QVERIFY(received.changed.wait_for(lock, std::chrono::seconds(60), [&] { return received.times[0] == 2; }));
        }
        source->cancel();
    }

    // After cancel() returns nothing more reaches the sink, though workers were busy with the
    // document; dropping the source then is safe while they finish.
    void nothingArrivesAfterCancelling()
    {
        auto source = std::make_shared<RenderSource>(bytesOf(fixtures::manyPages(40)), 144, nullptr);
        Received received;
        source->setSink(received.sink());
        std::vector<int> all(40);
        for (int i = 0; i < 40; ++i)
            all[size_t(i)] = i;
        source->setWanted(&received, all, 4);
        RenderPool::instance().wake(source);
        QVERIFY(received.waitForPages(2));
        source->cancel();
        {
            std::lock_guard<std::mutex> lock(received.mutex);
            received.closed = true;
        }
        QVERIFY(source->isCancelled());
        std::weak_ptr<RenderSource> weak = source;
        source.reset();
        RenderPool::instance().wake(nullptr);
        // The workers let go of the document once their page is done.
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 60000);
        std::lock_guard<std::mutex> lock(received.mutex);
        QCOMPARE(received.afterClose, 0);
        QVERIFY(received.times.size() < 40);
    }

    // A page that crashes its worker process costs that page only: it arrives without an
    // image and with the reason, and the pages around it arrive as usual.
    void aCrashingPageCostsThatPageOnly()
    {
        RenderPool::setTestFaults({{1, renderworker::kAbort}});
        auto source = std::make_shared<RenderSource>(bytesOf(fixtures::manyPages(3)), 72, nullptr);
        Received received;
        source->setSink(received.sink());
        source->setWanted(&received, {0, 1, 2}, 3);
        RenderPool::instance().wake(source);
        QVERIFY(received.waitForPages(3));
        source->cancel();
        RenderPool::setTestFaults({});
        std::lock_guard<std::mutex> lock(received.mutex);
        QCOMPARE(received.sizes[0], QSize(595, 842));
        QVERIFY(received.sizes[1].isEmpty());
        QVERIFY2(received.failures[1].contains(QStringLiteral("SIGABRT")), qPrintable(received.failures[1]));
        QCOMPARE(received.sizes[2], QSize(595, 842));
    }

    void aHugePageStaysWithinThePixelCap()
    {
        fixtures::FixturePage page;
        page.media = {0, 0, 20000, 20000};
        page.content = fixtures::fillContent(page.media, 0, 0, 0);
        const QByteArray bytes = bytesOf(fixtures::pdfDocument({page}));
        PdfHandle* handle =
            OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        QVERIFY(handle);
        const RenderedPage rendered = RenderPool::renderPage(handle, 0, 144);
        ClosePdf(handle);
        QVERIFY(!rendered.image.isNull());
        QVERIFY(qint64(rendered.image.width()) * rendered.image.height() <= RenderSource::kMaxPixels);
        QVERIFY(rendered.image.width() > 2000);
        QCOMPARE(rendered.image.width(), rendered.image.height());
        QCOMPARE(QColor(rendered.image.pixel(100, 100)), QColor(Qt::black));
    }
};

QTEST_GUILESS_MAIN(tst_RenderPool)
#include "tst_RenderPool.moc"
