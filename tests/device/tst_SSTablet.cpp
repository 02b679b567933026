// Opening a tablet: its description, the start-up commands, failures and the reader.
#include "device/SSHidDevice.h"
#include "device/SSTablet.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>
#include <condition_variable>
#include <mutex>

using Bytes = std::vector<uint8_t>;
using BytesList = std::vector<Bytes>;
// Checks how a tablet is opened, described and read, against a simulated platform instead of
// hardware. A test starts from a standard simulated tablet, alters its descriptors, delays or
// failure flags, plugs it in and opens it through the shared path. It then compares the decoded
// context, the commands written, the open handles or the reports delivered. The simulator's state
// is global, so it is reset before each test, and a test that opens under new conditions resets
// and plugs in again. Reports arrive on the tablet's reader thread, and Collector carries them
// over to the test thread.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(BytesList)

namespace {
// The simulator finds the tablet by this string, so plugging, opening, feeding and the checks all
// have to use it. The product ID in it is not decisive: deviceInfo() plugs in 0x1002 under this
// path and expects 0x1002 back.
const char* kPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#7&2c0d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Builds the expected bytes of a start-up command. command(2, 2) gives 09 02 02 followed by ten
// zeros; the whole report is compared, so the padding counts too.
Bytes command(uint8_t cmd, uint8_t arg, size_t size = 13)
{
    Bytes r(size, 0);
    r[0] = 0x09;
    r[1] = cmd;
    r[2] = arg;
    return r;
}

// Collects reports handed to a tablet's callback on its reader thread.
struct Collector {
    // Guards reports, which the reader thread appends to while the test thread reads it.
    std::mutex mutex;
    std::condition_variable arrived;
    BytesList reports;

    SSTablet::ReportCallback callback()
    {
        // The report comes by reference and is copied under the lock, so what is kept does not
        // depend on the caller's buffer.
        return [this](std::vector<uint8_t>& r) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(r);
            arrived.notify_all();
        };
    }
    // The count is the total since the collector was made, not the number of new reports: after
    // waitFor(1), waitFor(2) waits for one more. A time-out is not signalled; the caller gets what
    // has arrived and must check the size. The result is a copy, so it can be examined without the
    // lock.
    BytesList waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before the first wait, so reports that came before the call are
        // not missed, and a spurious wake-up does not end the wait early.
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return reports.size() >= count; });
        return reports;
    }
};
}  // namespace

class tst_SSTablet : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row as well, so no row sees the tablets or monitors of
    // the one before.
    void init() { sim::reset(); }
    void deviceInfo_data();
    void deviceInfo();
    void serialNumber_data();
    void serialNumber();
    void startupCommands_data();
    void startupCommands();
    void firstCommandNotAcknowledged();
    void openFailures_data();
    void openFailures();
    void readerDeliversWholeReports();
    void emptyDescriptorAndReport();
    void screenOfTheTablet();
};

void tst_SSTablet::deviceInfo_data()
{
    QTest::addColumn<int>("coordBytes");
    QTest::addColumn<uint>("maxX");
    QTest::addColumn<uint>("maxY");
    // 100000 does not fit in two bytes (at most 65535), so this row passes only if all three bytes
    // of the coordinate are read.
    QTest::newRow("3-byte coordinates") << 3 << 100000u << 60000u;
    QTest::newRow("2-byte coordinates") << 2 << 30000u << 20000u;
}

void tst_SSTablet::deviceInfo()
{
    QFETCH(int, coordBytes);
    sim::Tablet t = sim::standardTablet(kPath, 0x1002, uint8_t(coordBytes));
    // The feature bytes follow two coordinates of variable width, so their offsets move with it:
    // byte C is at 13 for 3-byte coordinates and at 11 for 2-byte ones.
    t.strings[20][2 * coordBytes + 7] = 0x5A;  // feature byte C
    t.strings[20][2 * coordBytes + 8] = 0x03;  // feature byte D
    // Eleven UTF-16 units take 22 bytes; 16 bytes hold the first eight, "PV-LONGN".
    t.strings[2] = sim::utf16("PV-LONGNAME");  // longer than its 16-byte buffer
    sim::plug(t, false);

    SSHidDevice device;
    QVERIFY(device.open(kPath));
    SSDeviceContext c;
    QVERIFY(readDeviceInfo(device, c));
    QCOMPARE(c.vendorId, uint16_t(0x4C9B));
    QCOMPARE(c.productId, uint16_t(0x1002));
    QCOMPARE(c.devicePath, QString(kPath));
    QCOMPARE(c.productName, QString("PV-LONGN"));  // the text ends with its buffer
    QCOMPARE(c.serialNumber, QString("SN0001"));   // not rewritten for this product
    QCOMPARE(int(c.coordBytes), coordBytes);
    QTEST(c.maxX, "maxX");
    QTEST(c.maxY, "maxY");
    QCOMPARE(c.maxPressure, uint16_t(8191));
    QCOMPARE(c.paramWord, uint16_t(0x0102));
    QCOMPARE(c.paramByte, uint8_t(5));
    QCOMPARE(c.featureByteA, uint8_t(1));
    QCOMPARE(c.featureByteB, uint8_t(1));
    QCOMPARE(c.featureByteC, uint8_t(0x5A));
    QCOMPARE(c.featureByteD, uint8_t(3));
    // The flags follow from any non-zero byte: C is 0x5A and D is 3 here, not just 1.
    QVERIFY(c.featureA && c.featureB && c.featureC && c.featureD);
    QVERIFY(!c.hasScreen);
}

void tst_SSTablet::serialNumber_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<Bytes>("descriptor");
    QTest::addColumn<QString>("serial");
    // '9' = 0x39 and '0' = 0x30 in the sixth and seventh units: 0x3039 = 12345.
    QTest::newRow("0x1005: five letters then 12345") << 0x1005 << sim::utf16("ABCDE90") << "ABCDE12345";
    QTest::newRow("0x0001: the same rewrite") << 0x0001 << sim::utf16("ABCDE90xyz") << "ABCDE12345";
    // The five units " ABC " are trimmed to "ABC". The sixth unit is the low byte and the seventh
    // the high byte, so 1 and 2 give 0x0201 = 513, not 258.
    QTest::newRow("0x1005: white space around the five is removed")
        << 0x1005 << sim::utf16(" ABC \x01\x02") << "ABC513";
    QTest::newRow("0x1005: short text, the number from the zero bytes")
        << 0x1005 << sim::utf16("AB") << "AB0";
    QTest::newRow("0x1002 keeps the text") << 0x1002 << sim::utf16("ABCDE90") << "ABCDE90";
}

void tst_SSTablet::serialNumber()
{
    QFETCH(int, productId);
    QFETCH(Bytes, descriptor);
    sim::Tablet t = sim::standardTablet(kPath, uint16_t(productId));
    // Descriptor 3 holds the serial number; whether its text is rewritten depends on the product
    // ID of the row.
    t.strings[3] = descriptor;
    sim::plug(t, false);
    SSHidDevice device;
    QVERIFY(device.open(kPath));
    SSDeviceContext c;
    QVERIFY(readDeviceInfo(device, c));
    QTEST(c.serialNumber, "serial");
}

void tst_SSTablet::startupCommands_data()
{
    QTest::addColumn<int>("featureA");
    QTest::addColumn<int>("featureD");
    QTest::addColumn<int>("featureB");
    QTest::addColumn<BytesList>("commands");
    QTest::newRow("no features: command 1 only") << 0 << 0 << 0 << BytesList{command(1, 4)};
    QTest::newRow("feature A: commands 1 and 2") << 1 << 0 << 0 << BytesList{command(1, 4), command(2, 2)};
    // The value 7 shows that a feature byte need only be non-zero to count.
    QTest::newRow("feature D: commands 1 and 2") << 0 << 7 << 0 << BytesList{command(1, 4), command(2, 2)};
    QTest::newRow("feature B: commands 1 and 3") << 0 << 0 << 1 << BytesList{command(1, 4), command(3, 2)};
    // A and D both ask for command 2, yet it must be sent a single time, between 1 and 3.
    QTest::newRow("A, D and B: all three, 2 once")
        << 1 << 1 << 1 << BytesList{command(1, 4), command(2, 2), command(3, 2)};
}

void tst_SSTablet::startupCommands()
{
    QFETCH(int, featureA);
    QFETCH(int, featureD);
    QFETCH(int, featureB);
    sim::Tablet t = sim::standardTablet(kPath, 0x1005, 3);
    // With 3-byte coordinates the two maxima take six bytes, so A, B and D are at offsets 11, 12
    // and 14.
    t.strings[20][6 + 5] = uint8_t(featureA);
    t.strings[20][6 + 6] = uint8_t(featureB);
    t.strings[20][6 + 8] = uint8_t(featureD);
    sim::plug(t, false);
    {
        SSTablet tablet;
        QVERIFY(tablet.open(kPath));
        QVERIFY(tablet.isReading());
        QCOMPARE(tablet.context().devicePath, QString(kPath));
        // Compares the complete list, so a missing, extra or reordered command fails the row.
        QTEST(sim::written(kPath), "commands");
        tablet.close();
        QVERIFY(!tablet.isReading());
        QCOMPARE(sim::openHandles(kPath), 0);
    }

    // The later commands may go unanswered without effect.
    sim::reset();
    // One entry per write, in order: the first command is acknowledged at once, the next two
    // never. Rows that send fewer commands leave the rest unused.
    t.writeDelaysMs = {0, -1, -1};
    sim::plug(t, false);
    SSTablet tablet;
    QVERIFY(tablet.open(kPath));
    QTEST(sim::written(kPath), "commands");
}

void tst_SSTablet::firstCommandNotAcknowledged()
{
    sim::Tablet t = sim::standardTablet(kPath);
    t.writeDelaysMs = {-1};
    sim::plug(t, false);
    SSTablet tablet;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!tablet.open(kPath));
    // Only a lower bound is checked, as a busy machine may take longer.
    QVERIFY(clock.elapsed() >= 500);  // it waited out the time-out
    // A single command on record means that open() neither repeats the first one nor goes on to
    // the later ones.
    QCOMPARE(sim::written(kPath), BytesList{command(1, 4)});
    QCOMPARE(sim::openHandles(kPath), 0);
    QVERIFY(!tablet.isReading());

    // Acknowledged late but within the time-out: the tablet opens.
    sim::reset();
    t.writeDelaysMs = {300};
    sim::plug(t, false);
    // The same object is used again, so a failed open() must leave it able to open.
    QVERIFY(tablet.open(kPath));
}

void tst_SSTablet::openFailures_data()
{
    QTest::addColumn<QString>("failure");
    // Failures while the description is read keep the handle. A report too short for a command
    // releases it, as an unacknowledged first command does.
    QTest::addColumn<bool>("handleLeftOpen");
    QTest::newRow("interface cannot be opened") << "open" << false;
    QTest::newRow("attributes or capabilities missing") << "info" << true;
    QTest::newRow("descriptor 2 not answered") << "2" << true;
    QTest::newRow("descriptor 3 not answered") << "3" << true;
    QTest::newRow("descriptor 22 not answered") << "22" << true;
    QTest::newRow("descriptor 20 not answered") << "20" << true;
    QTest::newRow("output report too short for a command") << "short" << false;
}

void tst_SSTablet::openFailures()
{
    QFETCH(QString, failure);
    QFETCH(bool, handleLeftOpen);
    sim::Tablet t = sim::standardTablet(kPath);
    if (failure == "open")
        t.openFails = true;
    else if (failure == "info")
        t.infoFails = true;
    else if (failure == "short")
        t.outputReportLength = 2;
    else
        t.strings.erase(failure.toInt());
    sim::plug(t, false);
    {
        // The inner scope runs the tablet's destructor before the last check, which expects the
        // handle to be gone without a call to close().
        SSTablet tablet;
        QVERIFY(!tablet.open(kPath));
        QVERIFY(!tablet.isReading());
        QVERIFY(sim::written(kPath).empty());
        // A handle already obtained stays until the tablet is closed or destroyed.
        QCOMPARE(sim::openHandles(kPath), handleLeftOpen ? 1 : 0);
    }
    QCOMPARE(sim::openHandles(kPath), 0);
}

void tst_SSTablet::readerDeliversWholeReports()
{
    sim::Tablet t = sim::standardTablet(kPath);
    t.inputReportLength = 0;  // unknown: reports are read as 13 bytes
    // One report is shorter than 13 bytes and one longer: the first must be filled up with zeros,
    // the second cut to its first 13 bytes.
    t.reports = {Bytes{0x09, 0x41, 0xA1, 1, 2, 3}, Bytes(20, 0x55)};
    sim::plug(t, false);
    SSTablet tablet;
    // An empty function is refused even when no callback is installed yet.
    QVERIFY(!tablet.setReportCallback({}));
    Collector before;
    QVERIFY(tablet.setReportCallback(before.callback()));  // installed before the reader runs
    QVERIFY(tablet.open(kPath));
    BytesList got = before.waitFor(2);
    QCOMPARE(int(got.size()), 2);
    QCOMPARE(got[0], (Bytes{0x09, 0x41, 0xA1, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(got[1], Bytes(13, 0x55));

    Collector during;
    QVERIFY(tablet.setReportCallback(during.callback()));  // replaced while the reader runs
    sim::feed(kPath, {Bytes{0x09, 0x42, 1, 1, 4, 0, 0, 0}});
    got = during.waitFor(1);
    QCOMPARE(int(got.size()), 1);
    QCOMPARE(got[0].size(), size_t(13));
    QCOMPARE(int(got[0][1]), 0x42);

    // The empty function does not replace the installed one.
    QVERIFY(!tablet.setReportCallback({}));
    // Its arrival in the second collector shows that the refused call left that callback in place;
    // the first collector must still hold just its two reports.
    sim::feed(kPath, {Bytes{0x09, 0x41}});
    QCOMPARE(int(during.waitFor(2).size()), 2);
    QCOMPARE(int(before.waitFor(2).size()), 2);
    tablet.close();
    // A repeated close() must do no harm.
    tablet.close();
    QCOMPARE(sim::openHandles(kPath), 0);
}

// A descriptor that answers with no text and a report of no bytes: an empty name, and a
// report of zeros the decoder drops.
void tst_SSTablet::emptyDescriptorAndReport()
{
    sim::Tablet t = sim::standardTablet(kPath);
    // An empty answer differs from no answer: here open() succeeds with an empty name, while a
    // removed descriptor 2 makes it fail.
    t.strings[2] = Bytes{};
    t.reports = {Bytes{}};
    sim::plug(t, false);
    SSTablet tablet;
    Collector reports;
    QVERIFY(tablet.setReportCallback(reports.callback()));
    QVERIFY(tablet.open(kPath));
    QVERIFY(tablet.context().productName.isEmpty());
    const BytesList got = reports.waitFor(1);
    QCOMPARE(int(got.size()), 1);
    QCOMPARE(got[0], Bytes(13, 0));
}

void tst_SSTablet::screenOfTheTablet()
{
    // The second monitor starts where the first ends, at x = 1920, so the expected rectangle
    // cannot be mistaken for the primary's.
    sim::setMonitors({sim::Monitor{"\\\\.\\DISPLAY1", 0, 0, 1920, 1080},
                      sim::Monitor{"\\\\.\\DISPLAY2", 1920, 0, 1280, 800}});
    platform::DisplayAdapter a;
    a.deviceName = "\\\\.\\DISPLAY2";
    a.hasCurrentSettings = a.hasMonitor = true;
    a.monitorDeviceName = "\\\\.\\DISPLAY2\\Monitor0";
    a.monitorDeviceId = "MONITOR\\QZM1005\\{x}\\0001";
    sim::setAdapters({a});
    sim::plug(sim::standardTablet(kPath, 0x1005), false);
    SSTablet tablet;
    QVERIFY(tablet.open(kPath));
    QVERIFY(tablet.context().hasScreen);
    QCOMPARE(tablet.context().screenRect, QRect(1920, 0, 1280, 800));
}

QTEST_GUILESS_MAIN(tst_SSTablet)
#include "tst_SSTablet.moc"
