// Which interface paths are supported tablets, and start-up enumeration.
#include "device/DeviceDiscovery.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>
#include <iostream>
#include <sstream>

namespace {
// Standard output while `run` runs.
template <class F>
std::string captureStdout(F run)
{
    // Only what goes through std::cout is caught, since just that stream's buffer is swapped.
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    run();
    // The old buffer has to go back before the function returns: `captured` is a local, and
    // std::cout would otherwise write into a destroyed buffer.
    std::cout.rdbuf(old);
    return captured.str();
}

// Lower-case spelling of a supported path, used both as a data row and as the path of a plugged
// tablet. The enumeration test expects it back unchanged, so any case folding must stay out of the
// reported devicePath.
const char* kPath1005 =
    "\\\\?\\hid#vid_4c9b&pid_1005&mi_02#8&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}  // namespace

// Qt Test calls the private slots in declaration order and runs supportedPath once for each row
// that supportedPath_data adds.
class tst_DeviceDiscovery : public QObject {
    Q_OBJECT

private slots:
    // The simulated devices are global state, so what one test plugs in would otherwise still be
    // there for the next.
    void init() { sim::reset(); }
    void supportedPath_data();
    void supportedPath();
    void enumeration();
    void tabletsThatDoNotAnswerAreLeftOut();
};

void tst_DeviceDiscovery::supportedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("supported");
    QTest::newRow("upper-case system path of product 0x1005")
        << "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#8&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}" << true;
    QTest::newRow("lower-case spelling is accepted") << QString(kPath1005) << true;
    QTest::newRow("product 0x0003") << "HID#VID_4C9B&PID_0003&MI_02#x" << true;
    QTest::newRow("product 0x1006, the last row") << "HID#VID_4C9B&PID_1006&MI_02#x" << true;
    QTest::newRow("product 0x1003 is not in the table") << "HID#VID_4C9B&PID_1003&MI_02#x" << false;
    QTest::newRow("product 0x0010 is not in the table") << "HID#VID_4C9B&PID_0010&MI_02#x" << false;
    // Vendor and product both fit here, so this row fails on the interface number alone; the rows
    // around it likewise spoil one piece at a time.
    QTest::newRow("interface 0 of a supported product") << "HID#VID_4C9B&PID_1005&MI_00#x" << false;
    QTest::newRow("another vendor") << "HID#VID_046D&PID_1005&MI_02#x" << false;
    QTest::newRow("no interface number") << "HID#VID_4C9B&PID_1005#x" << false;
    QTest::newRow("no product") << "HID#VID_4C9B&MI_02#x" << false;
    QTest::newRow("empty") << QString() << false;
    // The three pieces are found independently of each other, so their order in the path does not
    // matter.
    QTest::newRow("pieces in another order") << "HID#MI_02&PID_0001&VID_4C9B" << true;
    // With the path ending after "PID_10", the piece is shorter than a full product number and is
    // still accepted, because a supported one such as 1005 contains it.
    QTest::newRow("product piece cut short by the end matches a row containing it")
        << "HID#VID_4C9B&MI_02&PID_10" << true;
    QTest::newRow("interface piece cut short by the end") << "HID#VID_4C9B&PID_0002&MI_" << true;
    // The first vendor piece is 1234; the supported one further on does not rescue the path.
    QTest::newRow("the first VID_ counts") << "VID_1234 HID#VID_4C9B&PID_1005&MI_02" << false;
}

void tst_DeviceDiscovery::supportedPath()
{
    QFETCH(QString, path);
    QTEST(isSupportedDevicePath(path.toStdString()), "supported");
}

void tst_DeviceDiscovery::enumeration()
{
    // System order: an unsupported product, a keyboard, then two supported tablets.
    sim::Tablet other = sim::standardTablet("HID#VID_4C9B&PID_1003&MI_02#1", 0x1003);
    sim::Tablet keyboard = sim::standardTablet("HID#VID_046D&PID_C31C&MI_00#2", 0xC31C);
    // Keeps the reported vendor in step with the 046D in the path.
    keyboard.vendorId = 0x046D;
    sim::Tablet first = sim::standardTablet(kPath1005, 0x1005, 3);
    sim::Tablet second = sim::standardTablet("HID#VID_4C9B&PID_0003&MI_02#4", 0x0003, 2);
    for (const auto& t : {other, keyboard, first, second})
        sim::plug(t, false);

    std::vector<SSDeviceContext> tablets;
    const std::string out = captureStdout([&] { tablets = enumerateTablets(); });
    // The count covers each plugged interface, 4, although only 2 become tablets: it is taken
    // before the unsupported ones are dropped.
    QCOMPARE(out, std::string("ids size:4\n"));
    QCOMPARE(int(tablets.size()), 2);
    QCOMPARE(tablets[0].devicePath, QString(kPath1005));
    QCOMPARE(tablets[0].productId, uint16_t(0x1005));
    QCOMPARE(tablets[0].coordBytes, uint8_t(3));
    QCOMPARE(tablets[0].productName, QString("KT07"));
    QCOMPARE(tablets[1].productId, uint16_t(0x0003));
    QCOMPARE(tablets[1].coordBytes, uint8_t(2));
    QCOMPARE(tablets[1].maxX, 30000u);
    // Unsupported interfaces are not even opened; nothing is written; every probe is closed.
    QCOMPARE(sim::openCount(other.path), 0);
    QCOMPARE(sim::openCount(keyboard.path), 0);
    // One open and no remaining handle means that each probe was opened once and closed again.
    for (const auto& t : {first, second}) {
        QCOMPARE(sim::openCount(t.path), 1);
        QCOMPARE(sim::openHandles(t.path), 0);
        QVERIFY(sim::written(t.path).empty());
    }

    // No HID interface at all: the line still comes, with 0.
    sim::reset();
    // `tablets` still holds the two entries from the first run, so the emptiness check below also
    // shows that the old result was replaced.
    const std::string none = captureStdout([&] { tablets = enumerateTablets(); });
    QCOMPARE(none, std::string("ids size:0\n"));
    QVERIFY(tablets.empty());
}

void tst_DeviceDiscovery::tabletsThatDoNotAnswerAreLeftOut()
{
    sim::Tablet locked = sim::standardTablet("HID#VID_4C9B&PID_1001&MI_02#1", 0x1001);
    locked.openFails = true;
    sim::Tablet mute = sim::standardTablet("HID#VID_4C9B&PID_1002&MI_02#2", 0x1002);
    // Unlike `locked`, this one can be opened but lacks string 20, so it drops out only after the
    // open.
    mute.strings.erase(20);
    sim::Tablet good = sim::standardTablet("HID#VID_4C9B&PID_1004&MI_02#3", 0x1004);
    for (const auto& t : {locked, mute, good})
        sim::plug(t, false);
    std::vector<SSDeviceContext> tablets;
    // The captured text is dropped; capturing just keeps the enumeration's line out of the test
    // output.
    captureStdout([&] { tablets = enumerateTablets(); });
    QCOMPARE(int(tablets.size()), 1);
    QCOMPARE(tablets[0].productId, uint16_t(0x1004));
    // Leaving a tablet out must not leak the handle that was opened to probe it.
    QCOMPARE(sim::openHandles(mute.path), 0);
}

QTEST_GUILESS_MAIN(tst_DeviceDiscovery)
#include "tst_DeviceDiscovery.moc"
