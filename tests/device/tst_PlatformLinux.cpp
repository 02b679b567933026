// The device layer over the Linux platform layer on a machine without tablets: the program
// starts, finds no tablet and shuts down cleanly; opening refuses what is not a hidraw
// device; timed reads and writes keep their time-outs (shown on a socket pair, which keeps
// report boundaries as hidraw does); the hot-plug loop stops promptly in every order.
#include "device/DeviceDiscovery.h"
#include "device/SSApplicationManager.h"
#include "device/SSTablet.h"
#include "device/TabletScreen.h"
#include "device/platform/HidPlatform.h"
#include "device/platform/HotplugPlatform.h"

#include <QtTest>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <iostream>
#include <sstream>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {
// Open descriptors of this process, to show that refused opens leave nothing behind.
int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// A connected pair standing in for an open hidraw node: `port` is the program's end, `peer`
// the device's.
struct FakeDevice {
    int peer = -1;
    platform::HidPort port;
    FakeDevice()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            port.native = fds[0];
            peer = fds[1];
        }
    }
    ~FakeDevice()
    {
        platform::closeHidPort(port);
        unplug();
    }
    void unplug()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
};

bool loopPublished(platform::HotplugStop& stop)
{
    std::lock_guard<std::mutex> lock(stop.mutex);
    return stop.native != 0;
}
}  // namespace

class tst_PlatformLinux : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }  // writes to a closed socket pair fail instead
    void startsWithoutTablet();
    void openRefuses_data();
    void openRefuses();
    void nothingToAskOfAnInvalidPort();
    void timedRead_data();
    void timedRead();
    void readOfAGoneDeviceWaitsOutItsTime();
    void timedWrite();
    void writeNotTakenTimesOut();
    void writeBlockedInTheKernelIsBounded();
    void accessDeniedOnlyForLackOfRights();
    void hotplugStopBeforeStart();
    void hotplugStopWhileWaiting();
    void notifierStartsAndStopsRepeatedly();
};

void tst_PlatformLinux::startsWithoutTablet()
{
    const std::vector<std::string> paths = listHidDevicePaths();
    for (const std::string& path : paths) {
        if (isSupportedDevicePath(path))
            QSKIP("a supported tablet is plugged into this machine");
    }
    QElapsedTimer clock;
    clock.start();
    {
        SSApplicationManager manager;
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        QVERIFY(manager.startDevices());
        std::cout.rdbuf(old);
        manager.startDecoding();
        QCOMPARE(out.str(), "ids size:" + std::to_string(paths.size()) + "\n");
        QVERIFY(!manager.currentTablet());
        QVERIFY(manager.takePackets().empty());
        manager.stopDecoding();
    }                                 // the watcher ends with the manager
    QVERIFY(clock.elapsed() < 5000);  // no hang
}

void tst_PlatformLinux::openRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a node that does not exist") << "/dev/hidraw250";
    QTest::newRow("the same with an identity") << "/dev/hidraw250?VID_4C9B&PID_1005&MI_02";
    QTest::newRow("a character device that is not hidraw") << "/dev/null";
    QTest::newRow("the same carrying a tablet's identity") << "/dev/null?VID_4C9B&PID_1005&MI_02";
    QTest::newRow("a regular file") << "/proc/self/status";
    QTest::newRow("a relative path") << "hidraw0";
    QTest::newRow("a malformed identity") << "/dev/null?VID_4C9B";
    QTest::newRow("empty") << "";
}

void tst_PlatformLinux::openRefuses()
{
    QFETCH(QString, path);
    const int before = openDescriptors();
    platform::HidPort port;
    QVERIFY(!platform::openHidPort(path.toStdString(), port));
    QVERIFY(!port.valid());
    QCOMPARE(openDescriptors(), before);

    SSTablet tablet;
    QVERIFY(!tablet.open(path));
    QVERIFY(!tablet.isReading());
    QCOMPARE(openDescriptors(), before);
}

void tst_PlatformLinux::nothingToAskOfAnInvalidPort()
{
    platform::HidPort port;
    platform::HidInfo info;
    uint8_t buffer[16] = {};
    QVERIFY(!platform::queryHidInfo(port, info));
    QVERIFY(!platform::hidIndexedString(port, 2, buffer, sizeof(buffer)));
    QVERIFY(!platform::hidRead(port, buffer, sizeof(buffer), 10));
    QVERIFY(!platform::hidWrite(port, buffer, sizeof(buffer), 10));
    platform::closeHidPort(port);

    // An open descriptor that is not a hidraw device has no report sizes and no strings.
    FakeDevice device;
    QVERIFY(device.port.valid());
    QVERIFY(!platform::queryHidInfo(device.port, info));
    QVERIFY(!platform::hidIndexedString(device.port, 2, buffer, sizeof(buffer)));

    QRect rect(1, 2, 3, 4);
    QVERIFY(!findTabletScreen(0x4C9B, 0x0003, &rect));  // tablets without a screen ask nothing
    QCOMPARE(rect, QRect(1, 2, 3, 4));
}

void tst_PlatformLinux::timedRead_data()
{
    QTest::addColumn<Bytes>("sent");
    QTest::addColumn<Bytes>("received");

    QTest::newRow("a full report") << Bytes{0x09, 0x41, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                                   << Bytes{0x09, 0x41, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("a shorter report: the rest of the buffer stays zero")
        << Bytes{0x09, 0x42, 0x01, 0x01, 0x04, 0, 0, 0}
        << Bytes{0x09, 0x42, 0x01, 0x01, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("a longer report is cut to the buffer")
        << Bytes{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}
        << Bytes{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
}

void tst_PlatformLinux::timedRead()
{
    QFETCH(Bytes, sent);
    QFETCH(Bytes, received);
    FakeDevice device;
    Bytes buffer(13, 0);
    QVERIFY(!platform::hidRead(device.port, buffer.data(), buffer.size(), 20));  // nothing yet
    QCOMPARE(buffer, Bytes(13, 0));

    // The report comes while the read waits.
    ssize_t sentBytes = 0;
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sentBytes = ::send(device.peer, sent.data(), sent.size(), 0);
    });
    const bool ok = platform::hidRead(device.port, buffer.data(), buffer.size(), 5000);
    sender.join();
    QCOMPARE(sentBytes, ssize_t(sent.size()));
    QVERIFY(ok);
    QCOMPARE(buffer, received);

    // One report per read: two queued reports take two reads.
    QCOMPARE(::send(device.peer, sent.data(), 4, 0), ssize_t(4));
    QCOMPARE(::send(device.peer, sent.data(), 5, 0), ssize_t(5));
    Bytes first(13, 0), second(13, 0);
    QVERIFY(platform::hidRead(device.port, first.data(), first.size(), 200));
    QVERIFY(platform::hidRead(device.port, second.data(), second.size(), 200));
    QCOMPARE(Bytes(first.begin(), first.begin() + 5), Bytes({sent[0], sent[1], sent[2], sent[3], 0}));
    QCOMPARE(Bytes(second.begin(), second.begin() + 5), Bytes(sent.begin(), sent.begin() + 5));
}

void tst_PlatformLinux::readOfAGoneDeviceWaitsOutItsTime()
{
    // A pulled-out device fails at once; the read still takes its time-out, so the reader
    // thread does not spin until the removal notice closes the tablet.
    FakeDevice device;
    device.unplug();
    Bytes buffer(13, 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!platform::hidRead(device.port, buffer.data(), buffer.size(), 200));
    QVERIFY(clock.elapsed() >= 190);
    QCOMPARE(buffer, Bytes(13, 0));
}

void tst_PlatformLinux::timedWrite()
{
    FakeDevice device;
    const Bytes command{0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    QVERIFY(platform::hidWrite(device.port, command.data(), command.size(), 500));
    Bytes taken(32, 0xEE);
    QCOMPARE(::recv(device.peer, taken.data(), taken.size(), 0), ssize_t(command.size()));
    taken.resize(command.size());
    QCOMPARE(taken, command);

    QVERIFY(!platform::hidWrite(device.port, command.data(), 0, 500));  // nothing to send
    device.unplug();
    QVERIFY(!platform::hidWrite(device.port, command.data(), command.size(), 500));
}

void tst_PlatformLinux::writeNotTakenTimesOut()
{
    // The device takes nothing more: the write gives up after its time-out.
    FakeDevice device;
    const Bytes command(13, 0x09);
    int queued = 0;
    while (::send(device.port.native, command.data(), command.size(), MSG_DONTWAIT) > 0 && queued < 100000)
        ++queued;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!platform::hidWrite(device.port, command.data(), command.size(), 150));
    QVERIFY(clock.elapsed() >= 140);
}

// A tablet that stopped answering: poll reports its node writable, and write() then blocks in
// the kernel. A blocking stream socket that nobody reads does the same with a report larger
// than its buffers take.
void tst_PlatformLinux::writeBlockedInTheKernelIsBounded()
{
    int fds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::HidPort port;
    port.native = fds[0];
    int peer = fds[1];
    pollfd writable{fds[0], POLLOUT, 0};
    QCOMPARE(poll(&writable, 1, 0), 1);
    const Bytes huge(8 << 20, 0x09);
    auto write = std::async(std::launch::async,
                            [&] { return platform::hidWrite(port, huge.data(), huge.size(), 300); });
    const bool returned = write.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {  // let the blocked write fail, so the test can end
        ::close(peer);
        peer = -1;
    }
    QVERIFY2(returned, "the write was not bounded by its time-out");
    QVERIFY(!write.get());
    // The report is still not taken: the next command is refused instead of blocking again.
    const Bytes command{0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto next = std::async(std::launch::async,
                           [&] { return platform::hidWrite(port, command.data(), command.size(), 300); });
    QVERIFY(next.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    QVERIFY(!next.get());
    // The port closes while the write still waits; the writer ends when the device goes away.
    const int before = openDescriptors();
    platform::closeHidPort(port);
    QVERIFY(!port.valid());
    ::close(peer);
    QTRY_VERIFY(openDescriptors() <= before - 2);  // the writer's own descriptor went with it
}

// A node this user may not open is a rights problem; one that is missing, or opens, is not.
void tst_PlatformLinux::accessDeniedOnlyForLackOfRights()
{
    QTemporaryDir dir;
    const std::string identity = "?VID_4C9B&PID_1005&MI_02";
    const std::string node = dir.filePath("hidraw-locked").toStdString();
    QFile file(QString::fromStdString(node));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!platform::hidAccessDenied(dir.filePath("hidraw-missing").toStdString() + identity));
    QVERIFY(!platform::hidAccessDenied(node + identity));  // opens (and is no device)
    QCOMPARE(::chmod(node.c_str(), 0), 0);
    // Root opens anything; the check then runs in a child in a user namespace of its own, where
    // the file's owner is not mapped and rights decide.
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && unshare(CLONE_NEWUSER) != 0)
            _exit(77);
        _exit(platform::hidAccessDenied(node + identity) ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("no user namespace to drop root's rights in");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void tst_PlatformLinux::hotplugStopBeforeStart()
{
    platform::HotplugStop stop;
    platform::stopHotplugLoop(stop);
    platform::stopHotplugLoop(stop);  // twice is harmless
    QElapsedTimer clock;
    clock.start();
    int events = 0;
    platform::runHotplugLoop([&](const std::string&, bool) { ++events; }, stop);  // returns at once
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(events, 0);
    QCOMPARE(stop.native, std::intptr_t(0));
}

void tst_PlatformLinux::hotplugStopWhileWaiting()
{
    platform::HotplugStop stop;
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        platform::runHotplugLoop([](const std::string&, bool) {}, stop);
        ended = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(loopPublished(stop), 5000);  // the loop waits on its wake-up handle
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY(!ended);
    platform::stopHotplugLoop(stop);
    QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 5000);
    watcher.join();
    QVERIFY(!loopPublished(stop));
    platform::stopHotplugLoop(stop);  // after the end: nothing to wake
}

void tst_PlatformLinux::notifierStartsAndStopsRepeatedly()
{
    QElapsedTimer clock;
    clock.start();
    SSDeviceNotifier notifier;
    notifier.stop();  // before any start
    for (int i = 0; i < 20; ++i) {
        notifier.start([](SSDeviceContext, bool, void*) {});
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // stop while the loop waits
        notifier.start([](SSDeviceContext, bool, void*) {});            // a start stops the running watcher
        notifier.stop();
        notifier.stop();
    }
    QVERIFY(clock.elapsed() < 10000);  // no hang
}

QTEST_GUILESS_MAIN(tst_PlatformLinux)
#include "tst_PlatformLinux.moc"
