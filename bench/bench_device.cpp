// Tablet report pipeline: decoding throughput on one core, and the delay from report intake
// to the GUI slot that takes the packet at a steady 1,000 reports per second.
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
#include <sched.h>
#include <sstream>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
std::vector<uint8_t> penReport(uint32_t x)
{
    std::vector<uint8_t> r(13, 0);
    r[0] = 0x09;
    r[1] = 0x41;
    r[2] = 0xA1;
    r[3] = uint8_t(x);
    r[4] = uint8_t(x >> 8);
    r[5] = uint8_t(x >> 16);
    r[9] = 0x00;
    r[10] = 0x10;
    return r;
}

// A manager with a simulated 3-byte tablet as its current tablet.
void startWithTablet(SSApplicationManager& manager)
{
    sim::reset();
    sim::plug(sim::standardTablet("\\\\?\\HID#VID_4C9B&PID_1005&MI_02#bench", 0x1005, 3), false);
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());  // the "ids size:" line
    manager.startDevices();
    std::cout.rdbuf(old);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Every thread of the process on CPU 0, so intake and decoding share one core.
bool pinToOneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

void throughput()
{
    cpu_set_t before;
    sched_getaffinity(0, sizeof(before), &before);
    const bool pinned = pinToOneCore();
    const uint32_t total = 2000000;
    size_t taken = 0;
    double seconds = 0;
    std::atomic<uint32_t> decoded{0};
    {
        SSApplicationManager manager;
        manager.setPacketObserver([&decoded] { decoded.fetch_add(1, std::memory_order_relaxed); });
        startWithTablet(manager);
        manager.startDecoding();
        std::vector<std::vector<uint8_t>> reports;
        for (uint32_t i = 0; i < 1024; ++i)
            reports.push_back(penReport(i));
        const auto start = Clock::now();
        for (uint32_t i = 0; i < total; ++i) {
            // Stay below the report cap so nothing is dropped; let the decoder run.
            while (manager.pendingReports() >= SSApplicationManager::kQueueLimit - 1)
                std::this_thread::yield();
            manager.onReport(reports[i & 1023]);
            if ((i & 255) == 255)
                taken += manager.takePackets().size();
        }
        while (decoded.load() < total && Clock::now() - start < std::chrono::seconds(60))
            std::this_thread::yield();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        taken += manager.takePackets().size();
        manager.stopDecoding();
    }
    sched_setaffinity(0, sizeof(before), &before);
    std::printf(
        "decoding throughput (intake + decoding thread%s, no GUI receiver): %u reports in %.3f s = %.0f "
        "reports/s (goal >= 1000000); decoded %u, taken by the consumer %zu\n",
        pinned ? " on one core" : ", core pinning unavailable", total, seconds, total / seconds,
        decoded.load(), taken);
}

void latency(QCoreApplication& app)
{
    const int count = 3000;  // three seconds at 1,000 reports per second
    std::vector<std::atomic<int64_t>> sentAt(count);
    std::vector<double> delays;
    delays.reserve(count);
    int received = 0;
    SSApplicationManager manager;
    startWithTablet(manager);
    QObject::connect(&manager, &SSApplicationManager::dataPacketRecv, &app, [&] {
        const int64_t now = Clock::now().time_since_epoch().count();
        for (const auto& packet : manager.takePackets()) {
            auto pen = std::dynamic_pointer_cast<SSPenDataPacket>(packet);
            if (!pen || pen->x >= uint32_t(count))
                continue;
            delays.push_back(double(now - sentAt[pen->x].load()) / 1000.0);  // microseconds
            ++received;
        }
        if (received == count)
            app.quit();
    });
    manager.startDecoding();
    std::thread producer([&] {
        auto next = Clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(next);
            std::vector<uint8_t> report = penReport(uint32_t(i));
            sentAt[i] = Clock::now().time_since_epoch().count();
            manager.onReport(report);
            next += std::chrono::milliseconds(1);
        }
    });
    QTimer::singleShot(count + 5000, &app, &QCoreApplication::quit);  // in case packets are lost
    app.exec();
    producer.join();
    manager.stopDecoding();
    std::printf(
        "latency at 1000 reports/s, intake to GUI slot: median %.0f us, 99th percentile %.0f us, max %.0f "
        "us (goal: 99th percentile < 2000 us); %d of %d packets arrived, lost %d\n",
        percentile(delays, 0.5), percentile(delays, 0.99), percentile(delays, 1.0), received, count,
        count - received);
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    throughput();
    latency(app);
    return 0;
}
