// The simulated pen display and the pen input bridge: mouse and tablet events on a signer
// window become pen packets that arrive through the device manager, in the device range the
// ink canvas maps back to the screen.
#include "device/PenInputBridge.h"
#include "device/SSApplicationManager.h"
#include "device/SSPenDataPacket.h"
#include "device/SimulatedPenDisplay.h"
#include "device/TabletScreen.h"
#include "device/platform/SimPlatform.h"

#include <QtTest>
#include <QWindow>
#include <iostream>
#include <qpa/qwindowsysteminterface.h>
#include <sstream>

namespace {
using PenList = QList<std::shared_ptr<SSPenDataPacket>>;

// A signer window stand-in that counts the pointer events that reach it.
class CountingWindow : public QWindow {
public:
    // Both counters are expected to stay at zero while the bridge takes the input; a non-zero
    // count means an event got past it.
    int mouseEvents = 0;
    int tabletEvents = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseReleaseEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseMoveEvent(QMouseEvent*) override { ++mouseEvents; }
    void tabletEvent(QTabletEvent*) override { ++tabletEvents; }
};

// The pen packets the manager announces, taken on the GUI thread as the main window does.
struct Receiver {
    // Packets in order of arrival; other packet types are dropped.
    PenList pens;
    explicit Receiver(SSApplicationManager& m)
    {
        // Passing the manager as context object runs the lambda in the manager's thread and ties
        // the connection to its lifetime. The lambda holds this, so a Receiver must stay where it
        // was constructed.
        QObject::connect(&m, &SSApplicationManager::dataPacketRecv, &m, [this, &m] {
            // The loop takes whatever number of packets has gathered, so the tests do not depend
            // on one signal per packet.
            for (const auto& p : m.takePackets())
                if (p && p->type == SSDataPacket::Pen)
                    pens << std::static_pointer_cast<SSPenDataPacket>(p);
        });
    }
};

// The canvas's mapping of a pen position onto its screen.
QPoint screenPoint(const SSDeviceContext& c, const SSPenDataPacket& p)
{
    // Scales the device position to the screen's width and height and adds its top-left corner.
    // With the area used here, half of maxX gives 40 + 320 = 360. The product is formed in double,
    // and the result is truncated to whole pixels.
    return QPoint(int(c.screenRect.left() + double(p.x) * c.screenRect.width() / c.maxX),
                  int(c.screenRect.top() + double(p.y) * c.screenRect.height() / c.maxY));
}

void startQuietly(SSApplicationManager& m)
{
    // This buffer must outlive the redirection, so std::cout gets its own buffer back before the
    // function returns, and already before decoding starts.
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());  // the "ids size:" line
    m.startDevices();
    std::cout.rdbuf(old);
    m.startDecoding();
}

void tablet(QWindow* w, const QPointF& local, Qt::MouseButtons buttons, double pressure)
{
    // Feeds the event in at the level of the platform plugin, so it takes Qt's normal route to the
    // window, including the event filters on the way.
    QWindowSystemInterface::handleTabletEvent(w, local, w->mapToGlobal(local.toPoint()), 1 /*stylus*/,
                                              1 /*pen*/, buttons, pressure, 0, 0, 0, 0, 0, 42);
    // Window system events may be queued; flushing delivers this one before the helper returns and
    // keeps consecutive samples in order.
    QWindowSystemInterface::flushWindowSystemEvents();
}
}  // namespace

class tst_PenInput : public QObject {
    Q_OBJECT

private:
    // The area does not start at the origin and its sides differ, so a forgotten offset or swapped
    // axes show up in the mapped points. It spans x from 40 to 680 and y from 30 to 430.
    const QRect area{40, 30, 640, 400};

private slots:
    // Runs before each test function, so every test starts with a fresh simulated display. The
    // system tablet tests call sim::reset() again to remove it.
    void init()
    {
        sim::reset();
        // The area is supplied by a callback and not as a fixed value, which is what lets
        // screenLookupFollowsTheArea move it later.
        SimulatedPenDisplay::enable([this] { return area; });
    }
    void simulatedDisplayIsAPenDisplayOverItsArea();
    void penSamplesBecomeReports_data();
    void penSamplesBecomeReports();
    void screenLookupFollowsTheArea();
    void mouseOnASignerWindowIsThePen();
    void tabletEventsOnTheSimulatedDisplayGiveTheirPressure();
    void systemTabletEventsBecomePackets();
    void systemTabletLeavesTheMouseAlone();
};

void tst_PenInput::simulatedDisplayIsAPenDisplayOverItsArea()
{
    SSApplicationManager m;
    startQuietly(m);
    const auto t = m.currentTablet();
    QVERIFY(t);
    const SSDeviceContext& c = t->context();
    QCOMPARE(c.productId, SimulatedPenDisplay::kProductId);
    QVERIFY(!c.productName.isEmpty());  // the indicator shows "connected" at start
    QCOMPARE(c.maxX, SimulatedPenDisplay::kMaxX);
    QCOMPARE(c.maxY, SimulatedPenDisplay::kMaxY);
    QCOMPARE(c.maxPressure, SimulatedPenDisplay::kMaxPressure);
    QVERIFY(c.hasScreen);
    QCOMPARE(c.screenRect, area);
    // The count of writes recorded for the device path shows that start-up went through in full.
    QCOMPARE(sim::written(SimulatedPenDisplay::devicePath()).size(), size_t(3));  // all start-up commands
}

void tst_PenInput::penSamplesBecomeReports_data()
{
    QTest::addColumn<QPointF>("global");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<bool>("touching");
    QTest::addColumn<bool>("inRange");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedPressure");
    QTest::addColumn<QPoint>("onScreen");
    // The point lies halfway: (360 - 40) / 640 = 0.5. Half of the maximum 8191 is 4095.5, which is
    // expected as 4096, so pressure is rounded and not truncated.
    QTest::newRow("touching in the middle, half pressure")
        << QPointF(360, 230) << 0.5 << true << true << 0xA1 << 4096 << QPoint(360, 230);
    // The 0.9 passed in is ignored, because a pen that does not touch reports zero.
    QTest::newRow("hovering has no pressure")
        << QPointF(100, 400) << 0.9 << false << true << 0xA0 << 0 << QPoint(100, 400);
    // A pen leaving the range has a status of its own, 0xC0, and still carries a position.
    QTest::newRow("out of range") << QPointF(41, 31) << 0.0 << false << false << 0xC0 << 0 << QPoint(41, 31);
    QTest::newRow("full pressure at the top-left corner")
        << QPointF(40, 30) << 1.0 << true << true << 0xA1 << 8191 << QPoint(40, 30);
    // x is limited to 40 + 640 = 680, the left edge plus the width, which is one more than
    // QRect::right() returns. Pressure 1.7 is limited to 1 before scaling.
    QTest::newRow("beyond the right edge stays at the edge, pressure above 1 at the maximum")
        << QPointF(900, 230) << 1.7 << true << true << 0xA1 << 8191 << QPoint(680, 230);
}

void tst_PenInput::penSamplesBecomeReports()
{
    QFETCH(QPointF, global);
    QFETCH(double, pressure);
    QFETCH(bool, touching);
    QFETCH(bool, inRange);
    SSApplicationManager m;
    // Connected before the devices start, so no packet can be announced unheard.
    Receiver r(m);
    startQuietly(m);
    QVERIFY(m.currentTablet());
    SimulatedPenDisplay::penInput(global, pressure, touching, inRange);
    // The packet arrives by way of the device manager, so the test keeps the event loop running
    // until it is there.
    QTRY_COMPARE(r.pens.size(), 1);
    const SSPenDataPacket& p = *r.pens.first();
    QTEST(int(p.status), "status");
    QTEST(int(p.pressure), "expectedPressure");
    QTEST(screenPoint(m.currentTablet()->context(), p), "onScreen");
}

void tst_PenInput::screenLookupFollowsTheArea()
{
    QRect moving = area;
    // Replaces the callback set in init(). The reference capture means that later changes to the
    // local rectangle are seen by the simulated display.
    SimulatedPenDisplay::enable([&moving] { return moving; });
    QRect found;
    QVERIFY(findTabletScreen(0x4C9B, SimulatedPenDisplay::kProductId, &found));
    QCOMPARE(found, area);
    moving = QRect(1920, 0, 1280, 800);
    // Called after the rectangle has changed and before the next lookup, which must then return
    // the new area.
    SimulatedPenDisplay::updateScreenArea();
    QVERIFY(findTabletScreen(0x4C9B, SimulatedPenDisplay::kProductId, &found));
    QCOMPARE(found, moving);
    QCOMPARE(SimulatedPenDisplay::screenArea(), moving);
}

void tst_PenInput::mouseOnASignerWindowIsThePen()
{
    SSApplicationManager m;
    Receiver r(m);
    startQuietly(m);
    CountingWindow w;
    // The window covers (140, 80) to (440, 280), wholly inside the area, so no position is limited
    // at an edge.
    w.setGeometry(QRect(area.topLeft() + QPoint(100, 50), QSize(300, 200)));
    w.show();
    // The window must be on screen before events are sent and local points are mapped to global
    // ones.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The simulated source gets no manager: its samples go in through the simulated device and
    // reach the manager as reports.
    PenInputBridge bridge(PenInputBridge::Source::SimulatedDisplay, nullptr);
    bridge.watch(&w);

    QTest::mouseMove(&w, QPoint(20, 20));                                     // hover
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));    // tip down
    QTest::mouseMove(&w, QPoint(60, 40));                                     // stroke
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));  // lift
    QTRY_COMPARE(r.pens.size(), 4);
    const QList<int> statuses{int(r.pens[0]->status), int(r.pens[1]->status), int(r.pens[2]->status),
                              int(r.pens[3]->status)};
    // Lifting the button gives 0xA0, hovering, and not 0xC0, because the pointer is still over the
    // window.
    QCOMPARE(statuses, (QList<int>{0xA0, 0xA1, 0xA1, 0xA0}));
    // A mouse has no pressure, so a pressed button stands for a fixed 0.5; 4095.5 rounds to 4096.
    QCOMPARE(int(r.pens[1]->pressure), 4096);  // half the maximum
    QCOMPARE(int(r.pens[2]->pressure), 4096);
    QCOMPARE(int(r.pens[3]->pressure), 0);
    const SSDeviceContext c = m.currentTablet()->context();
    QCOMPARE(screenPoint(c, *r.pens[1]), w.mapToGlobal(QPoint(20, 20)));
    QCOMPARE(screenPoint(c, *r.pens[2]), w.mapToGlobal(QPoint(60, 40)));
    QCOMPARE(w.mouseEvents, 0);  // no click reaches the window: the pen is the only input
}

void tst_PenInput::tabletEventsOnTheSimulatedDisplayGiveTheirPressure()
{
    SSApplicationManager m;
    Receiver r(m);
    startQuietly(m);
    CountingWindow w;
    w.setGeometry(QRect(area.topLeft() + QPoint(10, 10), QSize(300, 200)));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PenInputBridge bridge(PenInputBridge::Source::SimulatedDisplay, nullptr);
    bridge.watch(&w);
    // Unlike the mouse, a tablet event passes on its own pressure: 0.3 x 8191 = 2457.3.
    tablet(&w, QPointF(30, 40), Qt::LeftButton, 0.3);
    tablet(&w, QPointF(30, 40), Qt::NoButton, 0.0);
    QTRY_COMPARE(r.pens.size(), 2);
    QCOMPARE(int(r.pens[0]->status), 0xA1);
    QCOMPARE(int(r.pens[0]->pressure), 2457);  // 0.3 of 8191
    QCOMPARE(screenPoint(m.currentTablet()->context(), *r.pens[0]), w.mapToGlobal(QPoint(30, 40)));
    QCOMPARE(int(r.pens[1]->status), 0xA0);
    // Qt can turn a tablet event that nobody accepts into a mouse event, so both counters are
    // checked.
    QCOMPARE(w.tabletEvents + w.mouseEvents, 0);
}

void tst_PenInput::systemTabletEventsBecomePackets()
{
    // Undoes the display that init() enabled. It has to come before the manager is started, which
    // would otherwise find that display and make it the current tablet.
    sim::reset();  // no maker's display: the system tablet is the only source
    SSApplicationManager m;
    Receiver r(m);
    startQuietly(m);
    QVERIFY(!m.currentTablet());
    CountingWindow w;
    w.setGeometry(QRect(200, 100, 400, 300));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // There is no device to carry the samples in this mode, so the bridge is given the manager
    // itself.
    PenInputBridge bridge(PenInputBridge::Source::SystemTablet, &m);
    const QRect screen(0, 0, 800, 600);
    bridge.setScreenArea(screen);
    bridge.watch(&w);
    // Taken after setScreenArea, since the copy holds the screen rectangle used for the mapping
    // checks below.
    const SSDeviceContext c = bridge.deviceContext();
    QVERIFY(c.hasScreen);
    QCOMPARE(c.screenRect, screen);
    QCOMPARE(c.maxPressure, PenInputBridge::kSystemMaxPressure);

    tablet(&w, QPointF(50, 60), Qt::NoButton, 0.0);       // hover
    tablet(&w, QPointF(100, 150), Qt::LeftButton, 0.25);  // tip down
    tablet(&w, QPointF(120, 160), Qt::LeftButton, 0.8);   // harder
    tablet(&w, QPointF(120, 160), Qt::NoButton, 0.0);     // lift
    QTRY_COMPARE(r.pens.size(), 4);
    const QList<int> statuses{int(r.pens[0]->status), int(r.pens[1]->status), int(r.pens[2]->status),
                              int(r.pens[3]->status)};
    QCOMPARE(statuses, (QList<int>{0xA0, 0xA1, 0xA1, 0xA0}));
    const QList<int> pressures{int(r.pens[0]->pressure), int(r.pens[1]->pressure), int(r.pens[2]->pressure),
                               int(r.pens[3]->pressure)};
    // 0.25 and 0.8 of 8191 are 2047.75 and 6552.8, which round to these values.
    QCOMPARE(pressures, (QList<int>{0, 2048, 6553, 0}));
    QCOMPARE(screenPoint(c, *r.pens[1]), w.mapToGlobal(QPoint(100, 150)));
    QCOMPARE(screenPoint(c, *r.pens[2]), w.mapToGlobal(QPoint(120, 160)));
    QCOMPARE(w.tabletEvents + w.mouseEvents, 0);  // taken as pen input, no mouse event made of it
}

void tst_PenInput::systemTabletLeavesTheMouseAlone()
{
    sim::reset();
    SSApplicationManager m;
    Receiver r(m);
    startQuietly(m);
    CountingWindow w;
    w.setGeometry(QRect(200, 100, 400, 300));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PenInputBridge bridge(PenInputBridge::Source::SystemTablet, &m);
    bridge.setScreenArea(QRect(0, 0, 800, 600));
    bridge.watch(&w);
    // With the system tablet as source, the mouse stays an ordinary mouse: the click must reach
    // the window and produce no pen packet.
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTRY_VERIFY(w.mouseEvents >= 2);  // press and release (and the move Qt may put before them)
    // Gives a packet that might still be pending the chance to arrive, so that the empty list
    // below means something.
    QCoreApplication::processEvents();
    QVERIFY(r.pens.isEmpty());
}

// These tests show real windows and need a GUI application object, so the guiless main would not
// do here.
QTEST_MAIN(tst_PenInput)
#include "tst_PenInput.moc"
