// The device layer over this machine's platform layer: the program starts, finds no tablet,
// follows no hot-plug, and shuts down cleanly.
#include "device/DeviceDiscovery.h"
#include "device/SSApplicationManager.h"
#include "device/SSTablet.h"
#include "device/TabletScreen.h"

#include <QtTest>
#include <iostream>
#include <sstream>

class tst_PlatformLinux : public QObject {
    Q_OBJECT

private slots:
    void startsWithoutTablet();
    void nothingToOpenOrShow();
};

void tst_PlatformLinux::startsWithoutTablet()
{
    QElapsedTimer clock;
    clock.start();
    {
        SSApplicationManager manager;
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        QVERIFY(manager.startDevices());
        std::cout.rdbuf(old);
        manager.startDecoding();
        QCOMPARE(out.str(), std::string("ids size:0\n"));
        QVERIFY(!manager.currentTablet());
        QVERIFY(manager.takePackets().empty());
        manager.stopDecoding();
    }                                 // the watcher ends with the manager
    QVERIFY(clock.elapsed() < 5000);  // no hang
}

void tst_PlatformLinux::nothingToOpenOrShow()
{
    SSTablet tablet;
    QVERIFY(!tablet.open("/dev/hidraw0"));
    QVERIFY(!tablet.isReading());
    QRect rect(1, 2, 3, 4);
    QVERIFY(!findTabletScreen(0x4C9B, 0x1005, &rect));
    QCOMPARE(rect, QRect(1, 2, 3, 4));
    SSDeviceNotifier notifier;
    notifier.start([](SSDeviceContext, bool, void*) {});
    notifier.stop();
    notifier.stop();
}

QTEST_GUILESS_MAIN(tst_PlatformLinux)
#include "tst_PlatformLinux.moc"
