// The capture thread's polling with plain callbacks: what it accepts, what it discards,
// and that it always ends and is joined.
#include "finger/CaptureWorker.h"
#include "finger/FingerScanner.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace {
// A scripted scanner: answers (success, quality) pairs in turn, the last one repeating.
struct ScriptedAttempts {
    // Needs at least one entry before the first attempt, because the last index is computed as
    // size() - 1.
    std::vector<std::pair<bool, int>> answers;
    std::atomic<int> calls{0};
    // Number of attempts running right now; mostInside keeps its peak, and a peak above 1 means
    // two threads polled at once.
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<bool> dirtyStart{false};

    // The returned function keeps a pointer to this object, so the object has to outlive the
    // worker. The tests declare it before the worker, which is therefore destroyed, and its thread
    // joined, first.
    CaptureWorker::Attempt attempt()
    {
        return [this](unsigned char* image, unsigned char* quality) {
            const int now = ++inside;
            int seen = mostInside.load();
            // Raises the peak without a lock: a failed exchange reloads seen, and the loop ends
            // once the stored peak is at least now.
            while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
            }
            // Every attempt starts from a cleared buffer and a quality of 0.
            if (*quality != 0 || image[0] != 0 || image[kFingerRawSize - 1] != 0)
                dirtyStart = true;
            // Zero-based number of this attempt; with two answers, attempts 0, 1 and 2 use entries
            // 0, 1 and 1.
            const int n = calls++;
            const auto& answer = answers[std::min<size_t>(n, answers.size() - 1)];
            // The first byte carries the 1-based attempt number, so a test can tell which scan was
            // accepted; the mark in the last byte shows that the whole buffer came through.
            image[0] = (unsigned char)(n + 1);
            image[kFingerRawSize - 1] = 0xAB;
            *quality = (unsigned char)answer.second;
            --inside;
            return answer.first;
        };
    }
};

// Collects accepted scans. The callback runs on the capture thread while the test polls size(),
// hence the mutex.
struct AcceptedLog {
    std::mutex mutex;
    std::vector<std::vector<unsigned char>> images;
    CaptureWorker::Accepted accepted()
    {
        return [this](const unsigned char* image) {
            std::lock_guard<std::mutex> lock(mutex);
            // Copies the bytes, so nothing depends on the worker's buffer after the callback
            // returns.
            images.emplace_back(image, image + kFingerRawSize);
        };
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return images.size();
    }
};
}  // namespace

class tst_CaptureWorker : public QObject {
    Q_OBJECT

private slots:
    void takesFirstGoodEnoughScan_data();
    void takesFirstGoodEnoughScan();
    void stopEndsPolling();
    void restartJoinsPreviousThread();
    void stopDuringAttemptDiscardsIt();
    void stopWithoutThreadAndDestructionAreSafe();
};

void tst_CaptureWorker::takesFirstGoodEnoughScan_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QVector<int>>("script");  // pairs: success flag, quality
    QTest::addColumn<int>("acceptedAttempt");  // 1-based
    QTest::newRow("first attempt good enough") << 60 << QVector<int>{1, 60} << 1;
    // The failed attempts report 90, above the threshold, so this row also shows that quality
    // alone is not enough.
    QTest::newRow("failed attempts are repeated") << 60 << QVector<int>{0, 90, 0, 90, 1, 70} << 3;
    QTest::newRow("a usable scan below the threshold is discarded") << 60 << QVector<int>{1, 59, 1, 61} << 2;
    QTest::newRow("quality equal to the threshold is taken") << 90 << QVector<int>{1, 89, 1, 90} << 2;
}

void tst_CaptureWorker::takesFirstGoodEnoughScan()
{
    QFETCH(int, threshold);
    QFETCH(QVector<int>, script);
    QFETCH(int, acceptedAttempt);
    ScriptedAttempts attempts;
    // Turns the flat list into pairs: 1, 59, 1, 61 becomes (true, 59), (true, 61).
    for (int i = 0; i + 1 < script.size(); i += 2)
        attempts.answers.emplace_back(script[i] != 0, script[i + 1]);
    AcceptedLog log;
    CaptureWorker worker;
    worker.start(attempts.attempt(), (unsigned char)threshold, log.accepted());
    QTRY_COMPARE(log.size(), size_t(1));
    worker.stop();
    // Polling must end with the accepted scan: the last answer repeats and is good, so any further
    // attempt would raise this count.
    QCOMPARE(attempts.calls.load(), acceptedAttempt);
    QCOMPARE(int(log.images[0][0]), acceptedAttempt);
    QCOMPARE(int(log.images[0][kFingerRawSize - 1]), 0xAB);
    QVERIFY(!attempts.dirtyStart);
}

void tst_CaptureWorker::stopEndsPolling()
{
    ScriptedAttempts attempts;
    attempts.answers = {{false, 0}};
    AcceptedLog log;
    CaptureWorker worker;
    worker.start(attempts.attempt(), 60, log.accepted());
    // Three attempts show that the worker really repeats failed scans before it is told to stop.
    QTRY_VERIFY(attempts.calls >= 3);
    worker.stop();
    QVERIFY(!worker.hasThread());
    const int after = attempts.calls;
    QTest::qWait(3 * CaptureWorker::kRetryInterval.count());
    QCOMPARE(attempts.calls.load(), after);
    QCOMPARE(log.size(), size_t(0));
    QVERIFY(!attempts.dirtyStart);
}

void tst_CaptureWorker::restartJoinsPreviousThread()
{
    ScriptedAttempts attempts;
    attempts.answers = {{false, 0}};
    AcceptedLog log;
    CaptureWorker worker;
    // Each round starts the worker again without a stop in between, so start() itself has to end
    // the previous thread.
    for (int i = 0; i < 5; ++i) {
        worker.start(attempts.attempt(), 60, log.accepted());
        const int before = attempts.calls;
        QTRY_VERIFY(attempts.calls > before);
    }
    worker.stop();
    QCOMPARE(attempts.mostInside.load(), 1);
}

void tst_CaptureWorker::stopDuringAttemptDiscardsIt()
{
    // An attempt that is still running when the stop comes (a slow scanner) is finished,
    // but a good result from it is no longer handed over.
    std::promise<void> entered;
    std::atomic<int> calls{0};
    AcceptedLog log;
    CaptureWorker worker;
    worker.start(
        [&](unsigned char*, unsigned char* quality) {
            // Only the first call may fulfil the promise; a second set_value() would throw.
            if (calls++ == 0)
                entered.set_value();
            // Holds the attempt open until the stop has been requested, so its good result is
            // certain to come too late.
            while (!worker.stopRequested())
                std::this_thread::yield();
            *quality = 90;
            return true;
        },
        60, log.accepted());
    // Without this wait the stop could arrive before the first attempt had begun, and the case
    // would not be tested.
    entered.get_future().wait();
    worker.stop();
    QCOMPARE(calls.load(), 1);
    QCOMPARE(log.size(), size_t(0));
}

void tst_CaptureWorker::stopWithoutThreadAndDestructionAreSafe()
{
    ScriptedAttempts attempts;
    attempts.answers = {{false, 0}};
    {
        CaptureWorker worker;
        // Stopping a worker that was never started has to be harmless.
        worker.stop();
        QVERIFY(!worker.hasThread());
        worker.start(attempts.attempt(), 60, [](const unsigned char*) {});
        QTRY_VERIFY(attempts.calls >= 1);
    }  // destroyed while polling: joined
    const int after = attempts.calls;
    QTest::qWait(3 * CaptureWorker::kRetryInterval.count());
    QCOMPARE(attempts.calls.load(), after);
}

// The worker needs no widgets, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(tst_CaptureWorker)
#include "tst_CaptureWorker.moc"
