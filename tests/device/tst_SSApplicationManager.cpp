// Discovery at start, hot-plug, the report and packet queues, and shutdown of the manager.
#include "device/SSApplicationManager.h"
#include "device/SSKeyDataPacket.h"
#include "device/SSPenDataPacket.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <sstream>

using Bytes = std::vector<uint8_t>;

namespace {
std::string tabletPath(const char* pid, int n)
{
    return std::string("\\\\?\\HID#VID_4C9B&PID_") + pid + "&MI_02#7&" + std::to_string(n) +
           "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

Bytes pen(uint32_t x, uint8_t status = 0xA1)
{
    Bytes r(13, 0);
    r[0] = 0x09;
    r[1] = 0x41;
    r[2] = status;
    r[3] = uint8_t(x);
    r[4] = uint8_t(x >> 8);
    r[5] = uint8_t(x >> 16);
    return r;
}

Bytes key(uint32_t mask)
{
    return Bytes{0x09, 0x42, 1, 1, uint8_t(mask), 0, 0, 0};
}

uint32_t penX(const std::shared_ptr<SSDataPacket>& p)
{
    auto pen = std::dynamic_pointer_cast<SSPenDataPacket>(p);
    return pen ? pen->x : 0xFFFFFFFFu;
}

// What the manager reported through its plain observers (its threads call them).
struct Observed {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> hotplugs;
    std::vector<bool> tabletAtSignal;  // whether currentTablet() was set when each came
    size_t packets = 0;

    void attach(SSApplicationManager& m)
    {
        m.setHotplugObserver([this, &m](bool state) {
            const bool tablet = bool(m.currentTablet());
            std::lock_guard<std::mutex> lock(mutex);
            hotplugs.push_back(state);
            tabletAtSignal.push_back(tablet);
            changed.notify_all();
        });
        m.setPacketObserver([this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++packets;
            changed.notify_all();
        });
    }
    bool waitForHotplugs(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return hotplugs.size() >= count; });
    }
    bool waitForPackets(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return packets >= count; });
    }
    std::vector<bool> hotplugList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hotplugs;
    }
    size_t packetCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return packets;
    }
};

// Takes packets until `count` have come or the time is up.
SSApplicationManager::PacketList takeAtLeast(SSApplicationManager& m, size_t count)
{
    SSApplicationManager::PacketList all;
    QElapsedTimer clock;
    clock.start();
    while (all.size() < count && clock.elapsed() < 10000) {
        all.splice(all.end(), m.takePackets());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return all;
}
}  // namespace

class tst_SSApplicationManager : public QObject {
    Q_OBJECT

private slots:
    void init() { sim::reset(); }
    void firstTabletThatOpensWinsAtStart();
    void noTabletAtStart();
    void unsupportedProductOnlyWhenPlugged();
    void removalDisconnectsAndEmptiesPackets();
    void secondTabletReplacesTheFirst();
    void foreignAndRejectedArrivalsChangeNothing();
    void signalsReachTheGuiThread();
    void reportsBecomePacketsInOrder();
    void reportsWhileNoTabletIsCurrent();
    void reportQueueKeepsTheOldest();
    void packetQueueKeepsTheNewest();
    void takePacketsOnEmptyQueue();
    void watcherStopsBeforeItsWindowExists();
    void shutdownWhileReportsStream();
    void removalDuringStartupOpenWins();
    void stalledReceiverGetsOneNotification();
    void tabletWithoutAccessAtStart();
    void tabletWithoutAccessPluggedIn();
};

void tst_SSApplicationManager::firstTabletThatOpensWinsAtStart()
{
    // System order: one that does not take its first command, then two good ones.
    const std::string stalled = tabletPath("1001", 1), first = tabletPath("1005", 2),
                      second = tabletPath("0003", 3);
    sim::Tablet s = sim::standardTablet(stalled, 0x1001);
    s.writeDelaysMs = {-1};
    sim::plug(s, false);
    sim::plug(sim::standardTablet(first, 0x1005, 3), false);
    sim::plug(sim::standardTablet(second, 0x0003, 2), false);

    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    QVERIFY(m.startDevices());
    std::cout.rdbuf(old);
    QCOMPARE(out.str(), std::string("ids size:3\n"));

    auto tablet = m.currentTablet();
    QVERIFY(tablet);
    QCOMPARE(tablet->context().devicePath, QString::fromStdString(first));
    QVERIFY(tablet->isReading());
    QCOMPARE(sim::openHandles(stalled), 0);
    QCOMPARE(sim::openHandles(first), 1);
    // The second was only probed by the enumeration: never started, closed again.
    QCOMPARE(sim::openCount(second), 1);
    QCOMPARE(sim::openHandles(second), 0);
    QVERIFY(sim::written(second).empty());
    QVERIFY(sim::waitForWatcher());
    QVERIFY(sim::waitForWatcherIdle());
    QVERIFY(seen.hotplugList().empty());  // no signal during start
}

void tst_SSApplicationManager::noTabletAtStart()
{
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    QVERIFY(m.startDevices());
    m.startDecoding();
    QVERIFY(!m.currentTablet());
    QVERIFY(sim::waitForWatcher());

    const std::string path = tabletPath("1005", 1);
    sim::plug(sim::standardTablet(path), true);
    QVERIFY(seen.waitForHotplugs(1));
    QVERIFY(sim::waitForWatcherIdle());
    QCOMPARE(seen.hotplugList(), std::vector<bool>{true});
    QVERIFY(m.currentTablet());
    // The probe and the handler each opened it; the probe is closed again.
    QCOMPARE(sim::openCount(path), 2);
    QCOMPARE(sim::openHandles(path), 1);

    // A removal while none is current still says so.
    sim::unplug(path, true);
    QVERIFY(seen.waitForHotplugs(2));
    QVERIFY(!m.currentTablet());
    sim::notify(path, false);
    QVERIFY(seen.waitForHotplugs(3));
    QCOMPARE(seen.hotplugList(), (std::vector<bool>{true, false, false}));
    // The handle is already replaced or cleared when the signal goes out.
    std::lock_guard<std::mutex> lock(seen.mutex);
    QCOMPARE(seen.tabletAtSignal, (std::vector<bool>{true, false, false}));
}

void tst_SSApplicationManager::unsupportedProductOnlyWhenPlugged()
{
    // Product 0x1003 is not in the start-up table, spelled in lower case here.
    std::string path = tabletPath("1003", 1);
    for (char& c : path)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    sim::plug(sim::standardTablet(path, 0x1003), false);

    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    m.startDevices();
    std::cout.rdbuf(old);
    QVERIFY(!m.currentTablet());
    QCOMPARE(sim::openCount(path), 0);

    QVERIFY(sim::waitForWatcher());
    sim::notify(path, true);
    QVERIFY(seen.waitForHotplugs(1));
    QCOMPARE(seen.hotplugList(), std::vector<bool>{true});
    QVERIFY(m.currentTablet());
    QCOMPARE(m.currentTablet()->context().productId, uint16_t(0x1003));
}

void tst_SSApplicationManager::removalDisconnectsAndEmptiesPackets()
{
    const std::string current = tabletPath("1005", 1), other = tabletPath("1006", 2);
    sim::plug(sim::standardTablet(current), false);
    sim::plug(sim::standardTablet(other, 0x1006), false);
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    m.startDecoding();
    auto tablet = m.currentTablet();
    QVERIFY(tablet);
    QCOMPARE(tablet->context().devicePath, QString::fromStdString(current));

    sim::feed(current, {pen(1), pen(2), pen(3)});
    QVERIFY(seen.waitForPackets(3));
    QVERIFY(sim::waitForWatcher());

    // Pulling out the other interface disconnects the current tablet all the same.
    sim::unplug(other, true);
    QVERIFY(seen.waitForHotplugs(1));
    QVERIFY(sim::waitForWatcherIdle());
    QCOMPARE(seen.hotplugList(), std::vector<bool>{false});
    QVERIFY(!m.currentTablet());
    QVERIFY(m.takePackets().empty());
    // The copy held here keeps the object, not the connection.
    QVERIFY(!tablet->isReading());
    QCOMPARE(sim::openHandles(current), 0);
}

void tst_SSApplicationManager::secondTabletReplacesTheFirst()
{
    const std::string first = tabletPath("1005", 1), second = tabletPath("1002", 2);
    sim::plug(sim::standardTablet(first), false);
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    m.startDecoding();
    auto oldTablet = m.currentTablet();
    QVERIFY(oldTablet);
    QVERIFY(sim::waitForWatcher());

    sim::plug(sim::standardTablet(second, 0x1002, 2), true);
    QVERIFY(seen.waitForHotplugs(1));
    auto now = m.currentTablet();
    QVERIFY(now && now != oldTablet);
    QCOMPARE(now->context().productId, uint16_t(0x1002));
    QVERIFY(!oldTablet->isReading());
    QCOMPARE(sim::openHandles(first), 0);

    // The new tablet's reports are decoded with its own (2-byte) coordinates.
    Bytes r{0x09, 0x41, 0xA0, 0x34, 0x12, 0x78, 0x56, 0x10, 0x00};
    sim::feed(second, {r});
    auto packets = takeAtLeast(m, 1);
    QCOMPARE(int(packets.size()), 1);
    QCOMPARE(penX(packets.front()), 0x1234u);
}

void tst_SSApplicationManager::foreignAndRejectedArrivalsChangeNothing()
{
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    m.startDevices();
    QVERIFY(sim::waitForWatcher());
    const std::string foreign = "\\\\?\\HID#VID_046D&PID_C31C&MI_02#1";
    const std::string otherInterface = "\\\\?\\HID#VID_4C9B&PID_1005&MI_00#2";
    const std::string mute = tabletPath("1005", 3);
    sim::Tablet t = sim::standardTablet(mute);
    t.writeDelaysMs = {-1};
    for (const auto& p : {foreign, otherInterface})
        sim::plug(sim::standardTablet(p), true);
    sim::plug(t, true);
    sim::unplug(foreign, true);
    sim::unplug(otherInterface, true);
    QVERIFY(sim::waitForWatcherIdle());
    QVERIFY(seen.hotplugList().empty());
    QVERIFY(!m.currentTablet());
    QCOMPARE(sim::openCount(foreign), 0);
    QCOMPARE(sim::openCount(otherInterface), 0);
    QCOMPARE(sim::openCount(mute), 1);  // probed, refused
}

// The signals cross to the GUI thread as queued calls; a slot there already sees the new state.
void tst_SSApplicationManager::signalsReachTheGuiThread()
{
    SSApplicationManager m;
    QObject receiver;
    QList<bool> states;
    QList<bool> tabletSeen;
    int packetsTaken = 0;
    connect(&m, &SSApplicationManager::usbHotplug, &receiver, [&](bool state) {
        QCOMPARE(QThread::currentThread(), receiver.thread());
        states << state;
        tabletSeen << bool(m.currentTablet());
    });
    connect(&m, &SSApplicationManager::dataPacketRecv, &receiver,
            [&] { packetsTaken += int(m.takePackets().size()); });
    m.startDevices();
    m.startDecoding();
    QVERIFY(sim::waitForWatcher());
    const std::string path = tabletPath("1005", 1);
    sim::plug(sim::standardTablet(path), true);
    QTRY_COMPARE(states.size(), 1);
    sim::feed(path, {pen(1), key(2), pen(3)});
    QTRY_COMPARE(packetsTaken, 3);
    sim::unplug(path, true);
    QTRY_COMPARE(states.size(), 2);
    QCOMPARE(states, (QList<bool>{true, false}));
    QCOMPARE(tabletSeen, (QList<bool>{true, false}));
}

void tst_SSApplicationManager::reportsBecomePacketsInOrder()
{
    const std::string path = tabletPath("1005", 1);
    sim::Tablet t = sim::standardTablet(path);
    t.reports = {pen(10), Bytes{0x09, 0x43, 0, 0, 0, 0, 0, 0}, key(4), pen(20, 0xA3), Bytes(13, 0)};
    sim::plug(t, false);
    SSApplicationManager m;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    m.startDecoding();
    auto packets = takeAtLeast(m, 3);
    QCOMPARE(int(packets.size()), 3);
    auto it = packets.begin();
    QCOMPARE(penX(*it++), 10u);
    auto k = std::dynamic_pointer_cast<SSKeyDataPacket>(*it++);
    QVERIFY(k);
    QCOMPARE(int(k->key), 3);
    auto p = std::dynamic_pointer_cast<SSPenDataPacket>(*it);
    QVERIFY(p);
    QCOMPARE(p->x, 20u);
    QCOMPARE(p->status, 0xA1);
    QVERIFY(p->statusBit2);
}

void tst_SSApplicationManager::reportsWhileNoTabletIsCurrent()
{
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    for (uint32_t i = 0; i < 50; ++i) {
        Bytes r = i % 2 ? pen(i) : key(1);
        m.onReport(r);
    }
    QCOMPARE(m.pendingReports(), size_t(50));
    m.startDecoding();
    QTRY_COMPARE(m.pendingReports(), size_t(0));
    m.stopDecoding();
    QCOMPARE(seen.packetCount(), size_t(0));
    QVERIFY(m.takePackets().empty());
}

void tst_SSApplicationManager::reportQueueKeepsTheOldest()
{
    const std::string path = tabletPath("1005", 1);
    sim::plug(sim::standardTablet(path), false);
    SSApplicationManager m;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    QVERIFY(m.currentTablet());
    // Decoding not started: the queue fills to 4097 and later reports are lost.
    for (uint32_t i = 0; i < 5000; ++i) {
        Bytes r = pen(i);
        m.onReport(r);
    }
    QCOMPARE(m.pendingReports(), size_t(4097));
    m.startDecoding();
    auto packets = takeAtLeast(m, 4097);
    QCOMPARE(int(packets.size()), 4097);
    uint32_t expected = 0;
    for (const auto& p : packets)
        QCOMPARE(penX(p), expected++);
    QCOMPARE(m.pendingReports(), size_t(0));
}

void tst_SSApplicationManager::packetQueueKeepsTheNewest()
{
    const std::string path = tabletPath("1005", 1);
    sim::plug(sim::standardTablet(path), false);
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    m.startDecoding();
    // Fed in batches below the report cap, so every report is decoded; none is taken.
    for (uint32_t batch = 0; batch < 5; ++batch) {
        for (uint32_t i = batch * 1000; i < (batch + 1) * 1000; ++i) {
            Bytes r = pen(i);
            m.onReport(r);
        }
        QVERIFY(seen.waitForPackets((batch + 1) * 1000));
    }
    auto packets = m.takePackets();
    QCOMPARE(int(packets.size()), 4097);
    uint32_t expected = 5000 - 4097;
    for (const auto& p : packets)
        QCOMPARE(penX(p), expected++);
}

void tst_SSApplicationManager::takePacketsOnEmptyQueue()
{
    SSApplicationManager m;
    QVERIFY(m.takePackets().empty());
    m.startDecoding();
    QVERIFY(m.takePackets().empty());
    m.stopDecoding();
    m.stopDecoding();  // stopping twice is harmless
}

void tst_SSApplicationManager::watcherStopsBeforeItsWindowExists()
{
    sim::setWatcherStartDelay(200);
    QElapsedTimer clock;
    clock.start();
    {
        SSDeviceNotifier notifier;
        std::atomic<int> calls{0};
        notifier.start([&](SSDeviceContext, bool, void*) { ++calls; });
        notifier.stop();  // before the loop has its window
        QVERIFY(!sim::watcherRunning());
        notifier.start([&](SSDeviceContext, bool, void*) { ++calls; });
    }  // destroyed while starting again
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!sim::watcherRunning());

    // Started normally, a stop ends the running loop too.
    sim::setWatcherStartDelay(0);
    SSDeviceNotifier notifier;
    notifier.start([](SSDeviceContext, bool, void*) {});
    QVERIFY(sim::waitForWatcher());
    notifier.stop();
    QVERIFY(!sim::watcherRunning());
}

void tst_SSApplicationManager::shutdownWhileReportsStream()
{
    const std::string path = tabletPath("1005", 1);
    sim::plug(sim::standardTablet(path), false);
    std::atomic<bool> feeding{true};
    std::thread feeder;
    QElapsedTimer clock;
    {
        SSApplicationManager m;
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        m.startDevices();
        std::cout.rdbuf(old);
        m.startDecoding();
        QVERIFY(m.currentTablet());
        feeder = std::thread([&] {
            std::vector<Bytes> burst(64, pen(7));
            while (feeding) {
                sim::feed(path, burst);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Nobody takes packets: both queues run full.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clock.start();
        m.stopDecoding();
    }
    const qint64 shutdownMs = clock.elapsed();
    feeding = false;
    feeder.join();
    QVERIFY2(shutdownMs < 5000, qPrintable(QString("shutdown took %1 ms").arg(shutdownMs)));  // no hang
    QCOMPARE(sim::openHandles(path), 0);
    QVERIFY(!sim::watcherRunning());
}

// The tablet is pulled out while startDevices() still sends it its start-up commands: the
// removal finds nothing current, and the dead tablet must not become current afterwards.
void tst_SSApplicationManager::removalDuringStartupOpenWins()
{
    const std::string path = tabletPath("1005", 1);
    sim::Tablet t = sim::standardTablet(path);
    t.writeDelaysMs = {300};  // the first command takes a while to be acknowledged
    sim::plug(t, false);
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    std::thread unplugger([&] {
        QElapsedTimer clock;
        clock.start();
        while ((!sim::watcherRunning() || sim::written(path).empty()) && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sim::unplug(path, true);
    });
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    unplugger.join();
    QVERIFY(seen.waitForHotplugs(1));
    QVERIFY(sim::waitForWatcherIdle());
    QVERIFY(!m.currentTablet());
    QCOMPARE(seen.hotplugList(), std::vector<bool>{false});
    QCOMPARE(sim::openHandles(path), 0);  // closed, its reader stopped
}

// A GUI thread that does not get to its event loop (a modal dialog, a slow page) while the
// pen streams: the notifications do not pile up, the packet queue keeps the newest packets.
void tst_SSApplicationManager::stalledReceiverGetsOneNotification()
{
    const std::string path = tabletPath("1005", 1);
    sim::plug(sim::standardTablet(path), false);
    Observed seen;  // outlives the manager, whose threads call it
    SSApplicationManager m;
    seen.attach(m);
    int notifications = 0;
    QObject receiver;
    connect(&m, &SSApplicationManager::dataPacketRecv, &receiver, [&] { ++notifications; });
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    m.startDecoding();
    const uint32_t total = 20000;
    for (uint32_t batch = 0; batch < total / 1000; ++batch) {  // below the report cap: all decoded
        for (uint32_t i = batch * 1000; i < (batch + 1) * 1000; ++i) {
            Bytes r = pen(i);
            m.onReport(r);
        }
        QVERIFY(seen.waitForPackets((batch + 1) * 1000));
    }
    QCoreApplication::processEvents();  // the receiver gets to its queue at last
    QCOMPARE(notifications, 1);
    auto packets = m.takePackets();
    QCOMPARE(int(packets.size()), int(SSApplicationManager::kQueueLimit));
    QCOMPARE(penX(packets.front()), total - uint32_t(SSApplicationManager::kQueueLimit));
    QCOMPARE(penX(packets.back()), total - 1);
    // Once the queue was taken, the next packet is announced again.
    Bytes r = pen(7);
    m.onReport(r);
    QTRY_COMPARE(notifications, 2);
    QCOMPARE(int(m.takePackets().size()), 1);
}

// A pen display whose nodes this user may not open (no access rule) is reported, not skipped
// silently; a working tablet beside it still becomes current and nothing is reported.
void tst_SSApplicationManager::tabletWithoutAccessAtStart()
{
    const std::string locked = tabletPath("1005", 1), open = tabletPath("1006", 2);
    sim::Tablet t = sim::standardTablet(locked);
    t.accessDenied = true;
    sim::plug(t, false);
    {
        SSApplicationManager m;
        QSignalSpy announced(&m, &SSApplicationManager::accessDenied);
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        m.startDevices();
        std::cout.rdbuf(old);
        QVERIFY(!m.currentTablet());
        QVERIFY(m.tabletAccessDenied());
        QCOMPARE(announced.count(), 0);  // start-up is asked, not signalled
    }
    sim::plug(sim::standardTablet(open, 0x1006), false);
    SSApplicationManager m;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    QVERIFY(m.currentTablet());
    QVERIFY(!m.tabletAccessDenied());
}

void tst_SSApplicationManager::tabletWithoutAccessPluggedIn()
{
    SSApplicationManager m;
    QSignalSpy announced(&m, &SSApplicationManager::accessDenied);
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    QVERIFY(sim::waitForWatcher());
    QVERIFY(!m.tabletAccessDenied());
    for (int n = 1; n <= 2; ++n) {  // told once, however often it is plugged in
        sim::Tablet t = sim::standardTablet(tabletPath("1005", n));
        t.accessDenied = true;
        sim::plug(t, true);
        QVERIFY(sim::waitForWatcherIdle());
    }
    QTRY_COMPARE(announced.count(), 1);
    QVERIFY(m.tabletAccessDenied());
    sim::plug(sim::standardTablet(tabletPath("1006", 3), 0x1006), true);
    QVERIFY(sim::waitForWatcherIdle());
    QVERIFY(m.currentTablet());
    QVERIFY(!m.tabletAccessDenied());
    QCOMPARE(announced.count(), 1);
}

QTEST_GUILESS_MAIN(tst_SSApplicationManager)
#include "tst_SSApplicationManager.moc"
