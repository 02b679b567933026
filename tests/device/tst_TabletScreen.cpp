// Finding the pen display among the desktop's monitors.
#include "device/TabletScreen.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>

using Monitors = std::vector<sim::Monitor>;
using Adapters = std::vector<platform::DisplayAdapter>;
// Checks the lookup that maps a tablet's IDs to the desktop rectangle of its built-in display.
// Each row sets up simulated monitors and adapters, runs findTabletScreen() and compares the
// result and the rectangle. The rows follow the lookup's two stages: the adapters are searched in
// order for an active one whose monitor has a known model code, then a monitor handle is sought
// whose device name fits that adapter. Both stages can fail, and the rectangle must then stay as
// it was. A separate test covers IDs that are turned down before the display system is asked.
Q_DECLARE_METATYPE(Monitors)
Q_DECLARE_METATYPE(Adapters)

namespace {
// Adapter n drives "\\.\DISPLAYn"; its first monitor is "\\.\DISPLAYn\Monitor0".
platform::DisplayAdapter adapter(int n, const std::string& monitorId, bool active = true)
{
    platform::DisplayAdapter a;
    a.deviceName = "\\\\.\\DISPLAY" + std::to_string(n);
    // An inactive adapter differs in this flag alone; it keeps its monitor and identifier, so a
    // lookup that ignored the flag would accept it.
    a.hasCurrentSettings = active;
    a.hasMonitor = true;
    a.monitorDeviceName = a.deviceName + "\\Monitor0";
    a.monitorDeviceId = monitorId;
    return a;
}

// Takes the same n as adapter(), which gives both the same device name; the lookup pairs them by
// it. The top edge is 0 throughout.
sim::Monitor monitor(int n, int left, int width, int height)
{
    return sim::Monitor{"\\\\.\\DISPLAY" + std::to_string(n), left, 0, width, height};
}

// The model is the part between the first and second backslash: DEL40B6 here, which is no known
// panel, and QZM1005 below.
const std::string kOffice = "MONITOR\\DEL40B6\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001";
const std::string kTablet = "MONITOR\\QZM1005\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002";
}  // namespace

class tst_TabletScreen : public QObject {
    Q_OBJECT

private slots:
    void init() { sim::reset(); }
    void lookup_data();
    void lookup();
    void tabletsWithoutDisplayAskNothing();
};

void tst_TabletScreen::lookup_data()
{
    QTest::addColumn<int>("productId");
    QTest::addColumn<Monitors>("monitors");
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QRect>("rect");

    const Monitors two{monitor(1, 0, 1920, 1080), monitor(2, 1920, 1280, 800)};
    QTest::newRow("the second adapter's QZM monitor, whatever the primary is")
        << 0x1005 << two << Adapters{adapter(1, kOffice), adapter(2, kTablet)} << true
        << QRect(1920, 0, 1280, 800);
    QTest::newRow("the tablet on the primary adapter")
        << 0x1001 << two << Adapters{adapter(1, kTablet), adapter(2, kOffice)} << true
        << QRect(0, 0, 1920, 1080);
    QTest::newRow("no known panel") << 0x1005 << two << Adapters{adapter(1, kOffice), adapter(2, kOffice)}
                                    << false << QRect();
    // The matching identifier must not help: the only tablet panel is on the adapter that is not
    // in use.
    QTest::newRow("an inactive adapter with a matching monitor is skipped")
        << 0x1005 << two << Adapters{adapter(1, kOffice), adapter(2, kTablet, false)} << false << QRect();
    QTest::newRow("inactive adapter skipped, a later one decides")
        << 0x1005 << two << Adapters{adapter(1, kTablet, false), adapter(2, kTablet)} << true
        << QRect(1920, 0, 1280, 800);
    // Only the flag is cleared and the identifier still matches. Were the flag ignored, the result
    // would be the first monitor, at x = 0.
    platform::DisplayAdapter noMonitor = adapter(1, kTablet);
    noMonitor.hasMonitor = false;
    QTest::newRow("an adapter without monitor is skipped")
        << 0x1005 << two << Adapters{noMonitor, adapter(2, kTablet)} << true << QRect(1920, 0, 1280, 800);
    QTest::newRow("identifier without a second backslash: the rest is the model")
        << 0x1005 << two << Adapters{adapter(1, kOffice), adapter(2, "MONITOR\\HWR2101")} << true
        << QRect(1920, 0, 1280, 800);
    // "MON\QZM" has 7 characters and "MONITOR\" has 8, so there is no model to cut out.
    QTest::newRow("identifier shorter than the prefix")
        << 0x1005 << two << Adapters{adapter(2, "MON\\QZM")} << false << QRect();
    QTest::newRow("a five-character code accepts its product family")
        << 0x1005 << two << Adapters{adapter(2, "MONITOR\\DXN4C21\\{x}")} << true
        << QRect(1920, 0, 1280, 800);
    // Differs from the row above in the fifth character, DXN4D against DXN4C; comparing the three
    // manufacturer letters would accept both.
    QTest::newRow("another product of that manufacturer is refused")
        << 0x1005 << two << Adapters{adapter(2, "MONITOR\\DXN4D21\\{x}")} << false << QRect();
    // The model is DEL40B6; QZM appears only in the part after it.
    QTest::newRow("the code must be in the model, not after it")
        << 0x1005 << two << Adapters{adapter(2, "MONITOR\\DEL40B6\\QZM")} << false << QRect();
    QTest::newRow("the code is compared case-sensitively")
        << 0x1005 << two << Adapters{adapter(2, "MONITOR\\qzm1005\\{x}")} << false << QRect();

    // Nine monitors; the tablet drives the ninth, which is beyond the eight handles collected.
    Monitors nine;
    // Monitor n starts at x = (n - 1) * 1000, so a rectangle tells which monitor was chosen.
    for (int n = 1; n <= 9; ++n)
        nine.push_back(monitor(n, (n - 1) * 1000, 1000, 700));
    Adapters ninth;
    for (int n = 1; n <= 8; ++n)
        ninth.push_back(adapter(n, kOffice));
    ninth.push_back(adapter(9, kTablet));
    // The adapter matches, but none of the collected handles has its name, so the lookup fails.
    QTest::newRow("the ninth monitor is not collected") << 0x1005 << nine << ninth << false << QRect();
    Adapters ninthThenEighth = ninth;
    // Monitor 8 is among those collected, so going on to this adapter would find a screen at x =
    // 7000. The expected failure shows that the search ends with adapter 9.
    ninthThenEighth.push_back(adapter(8, kTablet));
    QTest::newRow("the first matching adapter decides, later ones are not looked at")
        << 0x1005 << nine << ninthThenEighth << false << QRect();

    // Ten displays: "\\.\DISPLAY1" is also a prefix of "\\.\DISPLAY10\Monitor0".
    Monitors ten;
    for (int n = 1; n <= 10; ++n)
        ten.push_back(monitor(n, (n - 1) * 1000, 1000, 700));
    // Monitor 1 is met first and its name fits the start of "\\.\DISPLAY10\Monitor0", so its
    // rectangle at x = 0 is returned rather than the tenth's at x = 9000.
    QTest::newRow("names compared by prefix: the earlier handle wins")
        << 0x1005 << ten << Adapters{adapter(10, kTablet)} << true << QRect(0, 0, 1000, 700);

    Monitors unanswered = two;
    unanswered[0].infoFails = true;
    // The failing handle gets the wanted name and comes first, so it would win with the rectangle
    // at x = 0 if its failure were not noticed.
    unanswered[0].deviceName = "\\\\.\\DISPLAY2";
    QTest::newRow("a handle whose information fails is passed over")
        << 0x1005 << unanswered << Adapters{adapter(2, kTablet)} << true << QRect(1920, 0, 1280, 800);
    QTest::newRow("no monitors at all")
        << 0x1005 << Monitors{} << Adapters{adapter(1, kTablet)} << false << QRect();
}

void tst_TabletScreen::lookup()
{
    QFETCH(int, productId);
    QFETCH(Monitors, monitors);
    QFETCH(Adapters, adapters);
    QFETCH(bool, found);
    sim::setMonitors(monitors);
    sim::setAdapters(adapters);
    // A rectangle that no row expects, so any write to it by a failed lookup shows up.
    const QRect untouched(-7, -7, 7, 7);
    QRect rect = untouched;
    QCOMPARE(findTabletScreen(0x4C9B, uint16_t(productId), &rect), found);
    if (found)
        QTEST(rect, "rect");
    else
        QCOMPARE(rect, untouched);
}

void tst_TabletScreen::tabletsWithoutDisplayAskNothing()
{
    // A matching panel is present, so the refusals below can only come from the vendor and product
    // IDs.
    sim::setMonitors({monitor(1, 0, 1920, 1080)});
    sim::setAdapters({adapter(1, kTablet)});
    QRect rect;
    QVERIFY(!findTabletScreen(0x4C9B, 0x0003, &rect));
    QVERIFY(!findTabletScreen(0x4C9B, 999, &rect));
    QVERIFY(!findTabletScreen(0x046D, 0x1005, &rect));
    // Has to stand before the last lookup, which does query the displays. Until then product IDs 3
    // and 999 and the foreign vendor must have been refused without a query.
    QCOMPARE(sim::displayQueries(), 0);
    QVERIFY(rect.isNull());
    QVERIFY(findTabletScreen(0x4C9B, 1000, &rect));  // the first product ID with a display
}

// No GUI application is needed, as monitors and adapters come from the simulator.
QTEST_GUILESS_MAIN(tst_TabletScreen)
#include "tst_TabletScreen.moc"
