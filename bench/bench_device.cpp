// Tablet report pipeline, from the device read to the GUI slot that takes the packet: reports
// go into the simulated HID stream, the tablet's reader reads them, the manager decodes and
// queues them and the GUI thread takes them on dataPacketRecv(). Each figure is set against a
// bare baseline measured in the same run: one queued call from a worker thread to the GUI
// thread per report. Packets lost on the way are counted and printed.
#include "device/SSApplicationManager.h"
#include "device/SSPenDataPacket.h"
#include "device/platform/SimPlatform.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
const std::string kPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#bench";

std::vector<uint8_t> penReport(uint32_t x)
{
    std::vector<uint8_t> r(13, 0);
    r[0] = 0x09;
    r[1] = 0x41;
    r[2] = 0xA1;
    r[3] = uint8_t(x);
    r[4] = uint8_t(x >> 8);
    r[5] = uint8_t(x >> 16);
    r[10] = 0x10;
    return r;
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

// A manager whose current tablet is a simulated 3-byte display, decoding.
struct Pipeline {
    SSApplicationManager manager;
    Pipeline()
    {
        sim::reset();
        sim::plug(sim::standardTablet(kPath, 0x1005, 3), false);
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());  // the "ids size:" line
        manager.startDevices();
        std::cout.rdbuf(old);
        manager.startDecoding();
    }
    ~Pipeline() { manager.stopDecoding(); }
};

// What a run measured on the GUI side.
struct Received {
    std::vector<int64_t> sentAt;  // per report, written by the producer before it is sent
    std::vector<double> delaysUs;
    std::atomic<uint32_t> count{0};
    explicit Received(size_t n) : sentAt(n, 0) { delaysUs.reserve(n); }
    void take(uint32_t i, int64_t now)
    {
        if (i < sentAt.size())
            delaysUs.push_back(double(now - sentAt[i]) / 1000.0);
        count.fetch_add(1, std::memory_order_release);
    }
};

// Runs the event loop until `done` or the time is up.
void runUntil(QCoreApplication& app, const std::function<bool()>& done, int timeoutMs)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (done())
            app.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &app, &QCoreApplication::quit);
    app.exec();
}

// Reports at a steady rate (or as fast as the flow limit allows when rate is 0), through the
// pipeline or through the one-hop baseline.
struct RunResult {
    std::vector<double> delaysUs;
    uint32_t sent = 0, received = 0;
    double seconds = 0;
};

RunResult runPipeline(QCoreApplication& app, uint32_t total, int ratePerSecond)
{
    Pipeline p;
    auto received = std::make_unique<Received>(total);
    QObject::connect(&p.manager, &SSApplicationManager::dataPacketRecv, &app, [&] {
        const int64_t now = nowNs();
        for (const auto& packet : p.manager.takePackets()) {
            if (auto pen = std::dynamic_pointer_cast<SSPenDataPacket>(packet))
                received->take(pen->x, now);
        }
    });
    const auto start = Clock::now();
    std::thread producer([&] {
        auto next = Clock::now();
        for (uint32_t i = 0; i < total; ++i) {
            if (ratePerSecond > 0) {
                std::this_thread::sleep_until(next);
                next += std::chrono::nanoseconds(1000000000 / ratePerSecond);
            } else {
                // Keep fewer reports in flight than either queue holds, so none is dropped.
                while (i - received->count.load(std::memory_order_acquire) > 2048)
                    std::this_thread::yield();
            }
            received->sentAt[i] = nowNs();
            sim::feed(kPath, {penReport(i)});
        }
    });
    runUntil(
        app, [&] { return received->count.load() >= total; }, int(total / 100) + 10000);
    producer.join();
    RunResult r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.sent = total;
    r.received = received->count.load();
    r.delaysUs = std::move(received->delaysUs);
    return r;
}

RunResult runBaseline(QCoreApplication& app, uint32_t total, int ratePerSecond)
{
    // Shared with the queued calls, which may outlive a run that timed out.
    auto received = std::make_shared<Received>(total);
    const auto start = Clock::now();
    std::thread producer([&] {
        auto next = Clock::now();
        for (uint32_t i = 0; i < total; ++i) {
            if (ratePerSecond > 0) {
                std::this_thread::sleep_until(next);
                next += std::chrono::nanoseconds(1000000000 / ratePerSecond);
            } else {
                while (i - received->count.load(std::memory_order_acquire) > 2048)
                    std::this_thread::yield();
            }
            received->sentAt[i] = nowNs();
            QMetaObject::invokeMethod(
                &app, [received, i] { received->take(i, nowNs()); }, Qt::QueuedConnection);
        }
    });
    runUntil(
        app, [&] { return received->count.load() >= total; }, int(total / 100) + 10000);
    producer.join();
    RunResult r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.sent = total;
    r.received = received->count.load();
    r.delaysUs = std::move(received->delaysUs);
    return r;
}

void latency(QCoreApplication& app)
{
    const uint32_t count = 3000;  // three seconds at 1,000 reports per second
    const RunResult base = runBaseline(app, count, 1000);
    const RunResult pipe = runPipeline(app, count, 1000);
    const double baseMedian = percentile(base.delaysUs, 0.5), pipeMedian = percentile(pipe.delaysUs, 0.5);
    const double base99 = percentile(base.delaysUs, 0.99), pipe99 = percentile(pipe.delaysUs, 0.99);
    std::printf(
        "latency at 1000 reports/s, device read to GUI slot: median %.0f us, 99th percentile %.0f us, "
        "max %.0f us; %u of %u packets arrived, lost %u\n",
        pipeMedian, pipe99, percentile(pipe.delaysUs, 1.0), pipe.received, pipe.sent,
        pipe.sent - pipe.received);
    std::printf(
        "  baseline, one queued call per report: median %.0f us, 99th percentile %.0f us, max %.0f us\n",
        baseMedian, base99, percentile(base.delaysUs, 1.0));
    std::printf("  ratio pipeline / baseline: median %.2f, 99th percentile %.2f\n",
                ratio(pipeMedian, baseMedian), ratio(pipe99, base99));
}

void throughput(QCoreApplication& app)
{
    const uint32_t total = 300000;
    const RunResult base = runBaseline(app, total, 0);
    const RunResult pipe = runPipeline(app, total, 0);
    const double pipeRate = pipe.received / pipe.seconds, baseRate = base.received / base.seconds;
    std::printf(
        "throughput, device read to GUI slot: %u reports in %.3f s = %.0f reports/s; %u of %u arrived, "
        "lost %u\n",
        pipe.received, pipe.seconds, pipeRate, pipe.received, pipe.sent, pipe.sent - pipe.received);
    std::printf("  baseline, one queued call per report: %.0f calls/s\n", baseRate);
    std::printf("  ratio pipeline / baseline: %.2f\n", ratio(pipeRate, baseRate));
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    latency(app);
    throughput(app);
    return 0;
}
