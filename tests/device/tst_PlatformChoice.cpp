// The program's device services: the system's by default, the simulated ones once the
// simulated pen display is enabled, in one binary and whatever tablets this machine has.
#include "device/SSApplicationManager.h"
#include "device/SimulatedPenDisplay.h"
#include "device/TabletScreen.h"
#include "device/platform/PlatformBackend.h"

#include <QtTest>
#include <iostream>
#include <sstream>

class tst_PlatformChoice : public QObject {
    Q_OBJECT

private slots:
    void simulatedDisplayInTheProgram();
};

void tst_PlatformChoice::simulatedDisplayInTheProgram()
{
    QVERIFY(!platform::simulatedDevices());
    const QRect area(1920, 0, 1280, 800);
    SimulatedPenDisplay::enable([area] { return area; });
    QVERIFY(platform::simulatedDevices());
    QVERIFY(SimulatedPenDisplay::isEnabled());

    SSApplicationManager m;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    m.startDevices();
    std::cout.rdbuf(old);
    QCOMPARE(out.str(), std::string("ids size:1\n"));  // only the simulated display is listed
    m.startDecoding();
    const auto tablet = m.currentTablet();
    QVERIFY(tablet);
    QCOMPARE(tablet->context().devicePath, QString::fromStdString(SimulatedPenDisplay::devicePath()));
    QRect found;
    QVERIFY(findTabletScreen(0x4C9B, SimulatedPenDisplay::kProductId, &found));
    QCOMPARE(found, area);

    int packets = 0;
    connect(&m, &SSApplicationManager::dataPacketRecv, this, [&] { packets += int(m.takePackets().size()); });
    SimulatedPenDisplay::penInput(QPointF(2000, 100), 0.5, true, true);
    QTRY_COMPARE(packets, 1);
}

QTEST_GUILESS_MAIN(tst_PlatformChoice)
#include "tst_PlatformChoice.moc"
