// The ink canvas fed with pen packets: where strokes land on the double-resolution canvas and
// how wide they are, pen taps on registered button rectangles, refused packets, the repaint
// rate, and what the screen and the exported signature image show.
#include "signer/SignViewer.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// The device grid is deliberately not proportional to the canvas: on 1240 x 700 pixels one canvas
// pixel is about 8.06 units wide and 8.57 units high, so a mapping that mixed up the axes would
// miss the checked points.
constexpr uint32_t kMaxX = 10000;
constexpr uint32_t kMaxY = 6000;
constexpr uint16_t kMaxPressure = 1023;

// A tablet without a screen of its own: the whole surface maps onto the whole canvas.
SSDeviceContext plainTablet(uint16_t maxPressure = kMaxPressure)
{
    // hasScreen and screenRect keep their defaults here. The tests that use this record rely on
    // hasScreen being false by default.
    SSDeviceContext c;
    c.maxX = kMaxX;
    c.maxY = kMaxY;
    c.maxPressure = maxPressure;
    return c;
}

// A pen display whose device units are desktop pixels of the given screen, so pen positions
// in the tests can be written as desktop positions.
SSDeviceContext penDisplay(const QRect& screen)
{
    // One device unit is one pixel, and the viewer adds the corner of screenRect itself. Pen
    // positions therefore equal desktop positions for a screen that starts at (0, 0), as in the
    // tests that send packets with this record.
    SSDeviceContext c;
    c.maxX = uint32_t(screen.width());
    c.maxY = uint32_t(screen.height());
    c.maxPressure = kMaxPressure;
    c.hasScreen = true;
    c.screenRect = screen;
    return c;
}

// The status is a plain number, so a test can also send values that stand for no known pen state,
// such as 0xA2.
std::shared_ptr<SSPenDataPacket> pen(int32_t status, uint32_t x, uint32_t y, uint16_t pressure = kMaxPressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->status = status;
    p->x = x;
    p->y = y;
    p->pressure = pressure;
    return p;
}

std::shared_ptr<SSPenDataPacket> down(uint32_t x, uint32_t y, uint16_t pressure = kMaxPressure)
{
    return pen(SSPenDataPacket::TipDown, x, y, pressure);
}

// Lifting the tip is reported as a pen still in range but no longer down. The viewer ends the
// stroke on that change of status.
std::shared_ptr<SSPenDataPacket> up(uint32_t x, uint32_t y)
{
    return pen(SSPenDataPacket::InRange, x, y, 0);
}

// A faint antialiased edge pixel counts too, so a result of 0 means the image is fully
// transparent.
int inkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).alpha() > 0;
    return n;
}

// The point is cut down to whole pixels, not rounded, and must lie inside the image: 0.997 of a
// width of 1240 gives column 1236.
bool inked(const QImage& image, QPointF p)
{
    return image.pixelColor(int(p.x()), int(p.y())).alpha() > 0;
}

// Rows of ink (alpha at least half) in one column.
int inkRows(const QImage& image, int column)
{
    // The threshold of one half makes the count match the stroke's nominal width. An edge row that
    // is barely covered is left out, one that is mostly covered is counted.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(column, y).alpha() >= 128;
    return n;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // The widget does not own the counter. Tests declare the counter after the viewer, so it is
    // destroyed first, and Qt drops a filter object from the widget when that object goes away.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the widget still paints itself and counting does
        // not change what is measured.
        return false;
    }
};

// QWidget::update() merely posts a request, and several pending requests merge into one paint. A
// test that counts repaints per packet has to call this after each packet, or the counts run
// together.
void flushPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
}  // namespace

// Each test builds its own viewer, describes a device with setDeviceContext() and feeds packets to
// handlePenPacket(), then looks at the canvas, the export, the signals or the paints. The pen's up
// or down state is not part of a viewer but static, so it carries over between tests unless init()
// clears it. Slots ending in _data supply the rows for the test of the same name, and Qt Test runs
// that test once per row.
class tst_SignViewer : public QObject {
    Q_OBJECT

private slots:
    void init();

    void defaults();
    void diagonalAcrossCanvasWithoutScreen();
    void firstMoveAfterPenDown_data();
    void firstMoveAfterPenDown();
    void screenPositionMapsIntoWidget();
    void hiddenCanvasDrawsNothing();
    void strokeWidth_data();
    void strokeWidth();
    void penWidthRange_data();
    void penWidthRange();
    void penColorModulo();
    void packetsRefusedWithoutDeviceRecord_data();
    void packetsRefusedWithoutDeviceRecord();
    void noCanvasRefusesEverything();
    void tapsEmitOncePerPenDown();
    void overlappingRangesEmitAscending();
    void screenTapUsesScreenOffsetAndEdges();
    void unknownStatusChangesNothing();
    void rangeTable();
    void resizeErases();
    void emptyExportIsTransparent();
    void exportShowsInk();
    void screenShowsPaperFrameAndInk();
    void clearErases();
    void inkNeedsAStrokeOfRealLength_data();
    void inkNeedsAStrokeOfRealLength();
    void repaintAtMostFortyPerSecond();
    void repaintOnlyWhilePenOverWidget();
};

// A stroke is judged by its own length on the pad, so short dabs are not added together. The
// accepted short stroke is about 11 widget pixels long (3.6 + 3.6 + 4.1), the rejected ones 2. In
// the pen display rows the first point appears twice, because there the first move after pen down
// just sets the start and draws nothing.
void tst_SignViewer::inkNeedsAStrokeOfRealLength_data()
{
    // Strokes in widget pixels of a 620 x 350 canvas; each one pen down, moves, pen up.
    QTest::addColumn<bool>("screen");
    QTest::addColumn<QVector<QPolygon>>("strokes");
    QTest::addColumn<bool>("ink");
    QTest::newRow("nothing written") << false << QVector<QPolygon>{} << false;
    QTest::newRow("a tap") << false << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(300, 170)})} << false;
    QTest::newRow("a 2-pixel twitch") << false << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(300, 170), QPoint(302, 170)})}
                                      << false;
    QTest::newRow("five separate 2-pixel dabs add up to nothing")
        << false
        << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(100, 170), QPoint(102, 170)}),
                             QPolygon(QVector<QPoint>{QPoint(110, 170), QPoint(112, 170)}),
                             QPolygon(QVector<QPoint>{QPoint(120, 170), QPoint(122, 170)}),
                             QPolygon(QVector<QPoint>{QPoint(130, 170), QPoint(132, 170)}),
                             QPolygon(QVector<QPoint>{QPoint(140, 170), QPoint(142, 170)})}
        << false;
    QTest::newRow("a short stroke is writing")
        << false << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(300, 170), QPoint(303, 172), QPoint(306, 170), QPoint(310, 171)})}
        << true;
    QTest::newRow("pen display: a stroke on the pad")
        << true << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(300, 170), QPoint(300, 170), QPoint(360, 200)})} << true;
    QTest::newRow("pen display: a long stroke wholly beside the pad")
        << true << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(-200, 170), QPoint(-200, 170), QPoint(-20, 200)})} << false;
    QTest::newRow("pen display: only the part on the pad counts")
        << true << QVector<QPolygon>{QPolygon(QVector<QPoint>{QPoint(-200, 170), QPoint(-200, 170), QPoint(2, 170)})} << false;
}

// Confirming needs writing on the pad: at least one stroke of some length on the canvas.
void tst_SignViewer::inkNeedsAStrokeOfRealLength()
{
    QFETCH(bool, screen);
    QFETCH(QVector<QPolygon>, strokes);
    QFETCH(bool, ink);
    // The desktop is large enough to hold the window at (1000, 400) with room to its left. Points
    // beside the pad, such as x = -200, then still give a positive desktop position, which matters
    // because packet coordinates are unsigned.
    const QRect desktop(0, 0, 3200, 1200);
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.move(1000, 400);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setDeviceContext(screen ? penDisplay(desktop) : plainTablet());
    // The real position is read after the window is exposed, since a window manager may place it
    // elsewhere than asked.
    const QPoint origin = v.mapToGlobal(QPoint(0, 0));
    // Turns a widget position into what the device would report. On the pen display that is the
    // desktop position; on the plain tablet it is the share of the surface, so x = 310 of 620
    // becomes 5000 of 10000.
    auto device = [&](QPoint p) {
        if (screen)
            return QPoint(origin.x() + p.x(), origin.y() + p.y());
        return QPoint(int(p.x() * double(kMaxX) / 620), int(p.y() * double(kMaxY) / 350));
    };
    for (const QPolygon& stroke : strokes) {
        for (const QPoint& p : stroke) {
            const QPoint d = device(p);
            QVERIFY(v.handlePenPacket(down(uint32_t(d.x()), uint32_t(d.y()))));
        }
        // The pen is lifted where the stroke ended, so the lift adds no distance of its own to the
        // length.
        const QPoint last = device(stroke.last());
        QVERIFY(v.handlePenPacket(up(uint32_t(last.x()), uint32_t(last.y()))));
    }
    QCOMPARE(v.hasInk(), ink);
    // Clearing must also take back the verdict that there is ink, or an emptied pad could still be
    // confirmed.
    v.clear();
    QVERIFY(!v.hasInk());
}

// Qt Test calls this before each test function and each data row. Some tests end with the tip
// still down, as firstMoveAfterPenDown() does; without the reset the next test's first packet
// would count as a move, not as a pen down, and its tap or stroke start would be lost.
void tst_SignViewer::init()
{
    SignViewer::resetStrokeState();
}

void tst_SignViewer::defaults()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    // The canvas has twice the widget's size in both directions: 620 x 350 gives 1240 x 700.
    QCOMPARE(v.canvasImage().size(), QSize(1240, 700));
    QCOMPARE(v.canvasImage().format(), QImage::Format_RGBA8888);
    QCOMPARE(inkPixels(v.canvasImage()), 0);
    QCOMPARE(v.penWidthRange(), QSize(1, 4));
    QCOMPARE(v.penColor(), QColor(0, 0, 0, 255));
    QVERIFY(v.ranges.isEmpty());
    // Zero ranges mark a viewer that has been given no device yet.
    // packetsRefusedWithoutDeviceRecord() shows that it takes no packets in this state.
    QCOMPARE(v.deviceContext().maxX, 0u);
    QVERIFY(!v.deviceContext().hasScreen);

    SSDeviceContext c = penDisplay(QRect(1920, 0, 1280, 800));
    c.productName = QStringLiteral("pad");
    v.setDeviceContext(c);
    QCOMPARE(v.deviceContext().screenRect, QRect(1920, 0, 1280, 800));
    QCOMPARE(v.deviceContext().productName, QStringLiteral("pad"));
}

// On a tablet without a screen a pen position has no place on the desktop, so registered
// rectangles are not tested and the same packets draw from the canvas's one corner to the other.
void tst_SignViewer::diagonalAcrossCanvasWithoutScreen()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.setDeviceContext(plainTablet());
    // A tap anywhere would hit this rectangle if taps were tested on such a tablet.
    v.addRange(1, QRect(-100000, -100000, 200000, 200000));
    QSignalSpy clicks(&v, &SignViewer::rangeClicked);

    QVERIFY(v.handlePenPacket(down(0, 0)));
    // The diagonal is fed as 20 moves of 500 by 300 units, so the check also covers the joints
    // between segments.
    const int steps = 20;
    for (int i = 1; i <= steps; ++i)
        QVERIFY(v.handlePenPacket(down(kMaxX * i / steps, kMaxY * i / steps)));
    QVERIFY(v.handlePenPacket(up(kMaxX, kMaxY)));
    QCOMPARE(clicks.count(), 0);

    const QImage& c = v.canvasImage();
    // The samples are fractions of the canvas. The outermost ones, 0.003 and 0.997, lie within
    // four pixels of the corners and fail if the mapping falls short of the edges.
    const double w = c.width(), h = c.height();
    // Ink all along the diagonal from corner to corner, in the pen's colour.
    for (double t : {0.003, 0.1, 0.25, 0.5, 0.75, 0.9, 0.997}) {
        QVERIFY2(inked(c, {t * w, t * h}), qPrintable(QString::number(t)));
        QCOMPARE(c.pixelColor(int(t * w), int(t * h)), QColor(0, 0, 0, 255));
    }
    // Nothing away from it.
    for (QPointF p : {QPointF(0.9 * w, 0.1 * h), QPointF(0.1 * w, 0.9 * h), QPointF(0.5 * w, 0.25 * h)})
        QVERIFY(!inked(c, p));
}

void tst_SignViewer::firstMoveAfterPenDown_data()
{
    // The two device kinds start a stroke differently. Both rows send one pen down and one move,
    // and just the plain tablet may show ink after that.
    QTest::addColumn<bool>("screen");
    QTest::newRow("pen display: first move only sets the start") << true;
    QTest::newRow("plain tablet: first move draws from the pen-down point") << false;
}

void tst_SignViewer::firstMoveAfterPenDown()
{
    QFETCH(bool, screen);
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const QPoint origin = v.mapToGlobal(QPoint(0, 0));
    // Pen positions: desktop pixels with a screen, device units without; both land on the
    // same canvas points (A at widget (100, 100), B at widget (300, 100)).
    QPoint a, b;
    if (screen) {
        v.setDeviceContext(penDisplay(QRect(0, 0, 4000, 3000)));
        a = origin + QPoint(100, 100);
        b = origin + QPoint(300, 100);
    } else {
        v.setDeviceContext(plainTablet());
        // The division drops the fraction, which costs less than a canvas pixel: 10000 * 100 / 620
        // is 1612, and that maps back to 199.9 on the canvas, close enough to 200 to lie inside
        // the stroke.
        a = QPoint(kMaxX * 100 / 620, kMaxY * 100 / 350);
        b = QPoint(kMaxX * 300 / 620, kMaxY * 100 / 350);
    }
    QVERIFY(v.handlePenPacket(down(a.x(), a.y())));
    QVERIFY(v.handlePenPacket(down(b.x(), b.y())));
    const QImage& c = v.canvasImage();
    if (screen) {
        QCOMPARE(inkPixels(c), 0);
    } else {
        QVERIFY(inked(c, {200, 200}));
        QVERIFY(inked(c, {400, 200}));
        QVERIFY(inked(c, {600, 200}));
    }
}

void tst_SignViewer::screenPositionMapsIntoWidget()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const QPoint origin = v.mapToGlobal(QPoint(0, 0));
    // Device units are a quarter of a desktop pixel on this display.
    const QRect screen(0, 0, 4000, 3000);
    // Ranges of 16000 x 12000 over 4000 x 3000 pixels give four units per pixel. A viewer that
    // took device units for pixels would put the ink in the wrong place.
    SSDeviceContext ctx = penDisplay(screen);
    ctx.maxX = 16000;
    ctx.maxY = 12000;
    v.setDeviceContext(ctx);
    const auto at = [&](QPoint widgetPos) {
        const QPoint g = origin + widgetPos;
        return down(uint32_t(g.x() * 4), uint32_t(g.y() * 4));
    };
    // Pen down, a first move at the same place that sets the start, and a second move that draws
    // the segment.
    QVERIFY(v.handlePenPacket(at({50, 300})));
    QVERIFY(v.handlePenPacket(at({50, 300})));
    QVERIFY(v.handlePenPacket(at({500, 40})));
    const QImage& c = v.canvasImage();
    // Canvas points are the widget positions doubled.
    QVERIFY(inked(c, {100, 600}));
    // Halfway between (50, 300) and (500, 40) lies (275, 170), which doubles to (550, 340).
    QVERIFY(inked(c, {550, 340}));
    QVERIFY(inked(c, {1000, 80}));
    // These are the ends of the other diagonal, where ink would appear if the y axis were turned
    // over.
    QVERIFY(!inked(c, {100, 80}));
    QVERIFY(!inked(c, {1000, 600}));
}

// Packets for a viewer that is not shown are still accepted, so the result is true, but they leave
// no ink on the canvas.
void tst_SignViewer::hiddenCanvasDrawsNothing()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.setDeviceContext(plainTablet());
    QVERIFY(v.handlePenPacket(down(0, 0)));
    QVERIFY(v.handlePenPacket(down(kMaxX, kMaxY)));
    QVERIFY(v.handlePenPacket(up(kMaxX, kMaxY)));
    QCOMPARE(inkPixels(v.canvasImage()), 0);
}

// The expected canvas width is the pressure's share of the range, times the largest width, times 2
// for the canvas's resolution. For example 512 of 2047 is a quarter, a quarter of 12 is 3, and 3
// doubled is 6.
void tst_SignViewer::strokeWidth_data()
{
    QTest::addColumn<int>("maxPressure");
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("largest");
    QTest::addColumn<int>("canvasWidth");
    QTest::newRow("full pressure, width 8") << 1023 << 1023 << 8 << 16;
    QTest::newRow("half pressure, width 8") << 1023 << 512 << 8 << 8;
    QTest::newRow("full pressure, width 12") << 1023 << 1023 << 12 << 24;
    QTest::newRow("quarter pressure, width 12") << 2047 << 512 << 12 << 6;
    // A tablet that reports no pressure range draws at the largest width.
    QTest::newRow("no pressure range") << 0 << 300 << 8 << 16;
    QTest::newRow("no pressure range, no pressure") << 0 << 0 << 5 << 10;
}

void tst_SignViewer::strokeWidth()
{
    QFETCH(int, maxPressure);
    QFETCH(int, pressure);
    QFETCH(int, largest);
    QFETCH(int, canvasWidth);
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.setPenWidthRange(1, largest);
    v.setDeviceContext(plainTablet(uint16_t(maxPressure)));
    // A horizontal segment across the middle of the canvas.
    QVERIFY(v.handlePenPacket(down(kMaxX / 10, kMaxY / 2, uint16_t(pressure))));
    // Both ends carry the same pressure, so the width is constant along the segment and can be
    // measured at one column.
    QVERIFY(v.handlePenPacket(down(kMaxX * 9 / 10, kMaxY / 2, uint16_t(pressure))));
    QVERIFY(v.handlePenPacket(up(kMaxX * 9 / 10, kMaxY / 2)));
    // The segment runs from canvas x = 124 to 1116. Column 620 is its middle, far from the shape
    // of its ends. One row of tolerance allows for antialiased edges.
    const int rows = inkRows(v.canvasImage(), 620);
    QVERIFY2(qAbs(rows - canvasWidth) <= 1, qPrintable(QString::number(rows)));

    // What the signature image shows at the widget's size: half as wide.
    QImage out;
    // A size of 0 by 0 asks for the widget's own size, half the canvas in each direction, so
    // canvas column 620 becomes column 310 here.
    QVERIFY(v.exportImage(out, 0, 0, true));
    const int shown = inkRows(out, 310);
    QVERIFY2(qAbs(shown - canvasWidth / 2) <= 1, qPrintable(QString::number(shown)));
}

// The two ends are corrected differently. A largest width above 24 is cut to 24, while a smallest
// width that does not fit falls back to 1: 25 with 12 is stored as 1 and 12.
void tst_SignViewer::penWidthRange_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("both out of range") << 0 << 30 << QSize(1, 24);
    QTest::newRow("main window's range") << 1 << 8 << QSize(1, 8);
    QTest::newRow("limits kept") << 24 << 24 << QSize(24, 24);
    QTest::newRow("smallest too large") << 25 << 12 << QSize(1, 12);
    QTest::newRow("smallest negative") << -3 << 5 << QSize(1, 5);
}

void tst_SignViewer::penWidthRange()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QSize, stored);
    SignViewer v(nullptr);
    v.setPenWidthRange(min, max);
    QCOMPARE(v.penWidthRange(), stored);
}

// Colour parts outside 0 to 255 wrap around and are not clamped: 300 becomes 44, 256 becomes 0 and
// 511 becomes 255.
void tst_SignViewer::penColorModulo()
{
    SignViewer v(nullptr);
    v.setPenColor(200, 300, 0);
    QCOMPARE(v.penColor(), QColor(200, 44, 0, 255));
    v.setPenColor(256, 511, 255);
    QCOMPARE(v.penColor(), QColor(0, 255, 255, 255));
}

// One missing range is enough for a refusal, since a position cannot be scaled by a maximum of
// zero.
void tst_SignViewer::packetsRefusedWithoutDeviceRecord_data()
{
    QTest::addColumn<uint32_t>("maxX");
    QTest::addColumn<uint32_t>("maxY");
    QTest::newRow("default record") << 0u << 0u;
    QTest::newRow("no X range") << 0u << 3000u;
    QTest::newRow("no Y range") << 4000u << 0u;
}

void tst_SignViewer::packetsRefusedWithoutDeviceRecord()
{
    QFETCH(uint32_t, maxX);
    QFETCH(uint32_t, maxY);
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.addRange(11, QRect(100, 100, 50, 50));
    QSignalSpy clicks(&v, &SignViewer::rangeClicked);

    // Screen and pressure are valid in this record, so the zero range alone must cause the
    // refusal.
    SSDeviceContext bad = penDisplay(QRect(0, 0, 4000, 3000));
    bad.maxX = maxX;
    bad.maxY = maxY;
    v.setDeviceContext(bad);
    QVERIFY(!v.handlePenPacket(down(120, 120)));
    QVERIFY(!v.handlePenPacket(down(130, 130)));
    // A null packet is answered with false as well and must not be dereferenced.
    QVERIFY(!v.handlePenPacket(nullptr));
    QCOMPARE(clicks.count(), 0);

    // The refused tip-down packets left the pen up: the next one is a pen down and taps.
    v.setDeviceContext(penDisplay(QRect(0, 0, 4000, 3000)));
    QVERIFY(v.handlePenPacket(down(120, 120)));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(inkPixels(v.canvasImage()), 0);
}

// A viewer of zero size has no canvas to draw on or export from. It must report failure, leave the
// caller's image as it was, and recover when it gets a size.
void tst_SignViewer::noCanvasRefusesEverything()
{
    QWidget dialog;
    dialog.resize(300, 200);
    dialog.show();
    // The dialog is the parent and deletes the viewer. As a child widget it can take the size 0 x
    // 0, which a window system need not grant to a top-level window.
    SignViewer& v = *new SignViewer(&dialog);
    // Showing comes before resizing, because Qt holds back the resize event of a hidden widget
    // until it is shown.
    v.show();
    v.resize(0, 0);
    QVERIFY(v.canvasImage().isNull());
    v.setDeviceContext(plainTablet());
    QVERIFY(!v.handlePenPacket(down(10, 10)));
    // The image is filled beforehand so that a failed export which resized or overwrote it would
    // be noticed.
    QImage out(3, 3, QImage::Format_RGB32);
    out.fill(Qt::red);
    QVERIFY(!v.exportImage(out, 0, 0, true));
    QCOMPARE(out.size(), QSize(3, 3));
    QCOMPARE(out.pixelColor(1, 1), QColor(Qt::red));
    v.clear();  // nothing to erase, no crash

    // A canvas appears with a size, and packets are taken again.
    v.resize(200, 100);
    QCOMPARE(v.canvasImage().size(), QSize(400, 200));
    QVERIFY(v.handlePenPacket(down(10, 10)));
}

// A tap is the change from tip up to tip down inside a rectangle. Moves with the tip down do not
// repeat it, and the pen has to leave the down state before it can tap again.
void tst_SignViewer::tapsEmitOncePerPenDown()
{
    SignViewer v(nullptr);  // never shown: taps count whatever window is on top
    v.setDeviceContext(penDisplay(QRect(0, 0, 1920, 1080)));
    v.addRange(16, QRect(1000, 800, 200, 100));
    QSignalSpy clicks(&v, &SignViewer::rangeClicked);

    QVERIFY(v.handlePenPacket(pen(SSPenDataPacket::InRange, 1100, 850, 0)));  // hovering over it
    QCOMPARE(clicks.count(), 0);
    QVERIFY(v.handlePenPacket(down(1100, 850)));
    QVERIFY(v.handlePenPacket(down(1110, 855)));
    QVERIFY(v.handlePenPacket(down(1120, 860)));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 16);
    QVERIFY(v.handlePenPacket(up(1120, 860)));
    QVERIFY(v.handlePenPacket(down(1120, 860)));
    QCOMPARE(clicks.count(), 2);
    // Lifting out of range also ends the press.
    QVERIFY(v.handlePenPacket(pen(SSPenDataPacket::OutOfRange, 0, 0, 0)));
    QVERIFY(v.handlePenPacket(down(1199, 899)));  // the rectangle's last pixel
    QCOMPARE(clicks.count(), 3);
    // The pen is lifted first, so that the next packet at (999, 850) is a fresh press, one pixel
    // left of the rectangle.
    QVERIFY(v.handlePenPacket(up(0, 0)));
    // Outside, and a drag that enters the rectangle with the tip down.
    QVERIFY(v.handlePenPacket(down(999, 850)));
    QVERIFY(v.handlePenPacket(down(1100, 850)));
    QCOMPARE(clicks.count(), 3);
    QCOMPARE(inkPixels(v.canvasImage()), 0);
}

// The point (300, 300) lies in rectangles 14 and 3 but not in 7. Both hits are reported in order
// of id, not in the order they were registered.
void tst_SignViewer::overlappingRangesEmitAscending()
{
    SignViewer v(nullptr);
    v.setDeviceContext(penDisplay(QRect(0, 0, 1920, 1080)));
    v.addRange(14, QRect(0, 0, 500, 500));
    v.addRange(3, QRect(200, 200, 500, 500));
    v.addRange(7, QRect(800, 800, 10, 10));
    QSignalSpy clicks(&v, &SignViewer::rangeClicked);
    QVERIFY(v.handlePenPacket(down(300, 300)));
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(clicks.at(0).at(0).toInt(), 3);
    QCOMPARE(clicks.at(1).at(0).toInt(), 14);
}

void tst_SignViewer::screenTapUsesScreenOffsetAndEdges()
{
    SignViewer v(nullptr);
    // A display right of the main one, with a finer device grid than its pixels.
    SSDeviceContext c;
    c.maxX = 10000;
    c.maxY = 6000;
    c.maxPressure = kMaxPressure;
    c.hasScreen = true;
    c.screenRect = QRect(1920, 100, 1280, 800);
    v.setDeviceContext(c);
    v.addRange(1, QRect(2560, 500, 10, 10));  // the display's centre is (2560, 500)
    QSignalSpy clicks(&v, &SignViewer::rangeClicked);
    // Half of each device range is half of the display: 1920 + 640 = 2560 and 100 + 400 = 500, the
    // rectangle's first pixel. Leaving out the display's offset would miss it.
    QVERIFY(v.handlePenPacket(down(5000, 3000)));
    QVERIFY(v.handlePenPacket(up(5000, 3000)));
    QCOMPARE(clicks.count(), 1);
    // 2569.99.. truncates to 2569, inside; 2570 is outside.
    QVERIFY(v.handlePenPacket(down(5078, 3000)));
    QVERIFY(v.handlePenPacket(up(5078, 3000)));
    QCOMPARE(clicks.count(), 2);
    // One device unit decides here: 5078 maps to 1920 + 649.984 and 5079 to 1920 + 650.112, just
    // past the last pixel, 2569.
    QVERIFY(v.handlePenPacket(down(5079, 3000)));
    QVERIFY(v.handlePenPacket(up(5079, 3000)));
    QCOMPARE(clicks.count(), 2);
}

void tst_SignViewer::unknownStatusChangesNothing()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.setDeviceContext(plainTablet());
    QVERIFY(v.handlePenPacket(down(kMaxX / 10, kMaxY / 2)));
    // Unknown statuses in the middle of a stroke: no ink, the stroke goes on.
    QVERIFY(v.handlePenPacket(pen(0xA2, kMaxX, 0)));
    QVERIFY(v.handlePenPacket(pen(0x00, kMaxX, 0)));
    QCOMPARE(inkPixels(v.canvasImage()), 0);
    QVERIFY(v.handlePenPacket(down(kMaxX / 2, kMaxY / 2)));
    const QImage& c = v.canvasImage();
    // This point lies on the stretch from 0.1 to 0.5 of the width, so the move was joined to the
    // original pen-down point.
    QVERIFY(inked(c, {0.3 * c.width(), 0.5 * c.height()}));
    // The unknown packets pointed at the top right corner. A line from there back to the middle
    // would pass exactly through this point.
    QVERIFY(!inked(c, {0.9 * c.width(), 0.1 * c.height()}));

    // With the pen up they do not put it down either: taps still need a pen down.
    SignViewer::resetStrokeState();
    v.setDeviceContext(penDisplay(QRect(0, 0, 1920, 1080)));
    v.addRange(2, QRect(0, 0, 1920, 1080));
    QSignalSpy clicks(&v, &SignViewer::rangeClicked);
    // Had this put the pen down, the real tip-down packet after it would count as a move and give
    // no tap.
    QVERIFY(v.handlePenPacket(pen(0xA2, 10, 10)));
    QCOMPARE(clicks.count(), 0);
    QVERIFY(v.handlePenPacket(down(10, 10)));
    QCOMPARE(clicks.count(), 1);
}

void tst_SignViewer::rangeTable()
{
    SignViewer v(nullptr);
    v.addRange(11, QRect(0, 0, 10, 10));
    v.addRange(2, QRect(5, 5, 10, 10));
    v.addRange(11, QRect(1, 1, 20, 20));  // replaces
    // The keys come back sorted, and registering id 11 a second time replaced its rectangle
    // without adding an entry.
    QCOMPARE(v.ranges.keys(), (QList<int>{2, 11}));
    QCOMPARE(v.ranges.value(11).rect, QRect(1, 1, 20, 20));
    QCOMPARE(v.ranges.value(11).id, 11);
    v.removeRange(2);
    // Removing an id that is not registered does nothing.
    v.removeRange(99);
    QCOMPARE(v.ranges.keys(), (QList<int>{11}));
    v.addRange(21, QRect(0, 0, 1, 1));
    // Id 0 stands for the whole table, so it cannot be used to remove a single rectangle.
    v.removeRange(0);
    QVERIFY(v.ranges.isEmpty());

    // A receiver may register its buttons anew while the canvas reports a tap.
    v.setDeviceContext(penDisplay(QRect(0, 0, 1920, 1080)));
    v.addRange(1, QRect(0, 0, 100, 100));
    v.addRange(2, QRect(0, 0, 100, 100));
    QList<int> seen;
    // The receiver empties the table during the first signal and puts back id 1 alone. Id 2 must
    // still be reported and id 1 not a second time, so the hits have to be settled before the
    // first signal goes out; walking the live table while emitting would break this.
    connect(&v, &SignViewer::rangeClicked, &v, [&](int id) {
        seen << id;
        v.removeRange(0);
        v.addRange(1, QRect(0, 0, 100, 100));
    });
    QVERIFY(v.handlePenPacket(down(50, 50)));
    QCOMPARE(seen, (QList<int>{1, 2}));
}

// A new size brings a new, empty canvas, and strokes are not scaled over to it. The resize happens
// with the tip down, so it also covers a canvas replaced in the middle of a stroke.
void tst_SignViewer::resizeErases()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.setDeviceContext(plainTablet());
    QVERIFY(v.handlePenPacket(down(0, 0)));
    QVERIFY(v.handlePenPacket(down(kMaxX, kMaxY)));
    QVERIFY(inkPixels(v.canvasImage()) > 0);
    v.resize(400, 300);
    QCOMPARE(v.canvasImage().size(), QSize(800, 600));
    QCOMPARE(inkPixels(v.canvasImage()), 0);
    // Strokes go on on the new canvas.
    QVERIFY(v.handlePenPacket(up(kMaxX, kMaxY)));
    QVERIFY(v.handlePenPacket(down(0, 0)));
    QVERIFY(v.handlePenPacket(down(kMaxX, kMaxY)));
    QVERIFY(inked(v.canvasImage(), {400, 300}));
}

// A width or height of zero or less is replaced by the widget's own, separately for each: 300 and
// -1 give 300 x 350. The last argument chooses between a transparent background and opaque white
// paper.
void tst_SignViewer::emptyExportIsTransparent()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    QImage out;
    QVERIFY(v.exportImage(out, 0, 0, true));
    QCOMPARE(out.size(), QSize(620, 350));
    QCOMPARE(out.format(), QImage::Format_RGBA8888);
    QCOMPARE(inkPixels(out), 0);

    QVERIFY(v.exportImage(out, 300, -1, false));
    QCOMPARE(out.size(), QSize(300, 350));
    for (QPoint p : {QPoint(0, 0), QPoint(150, 200), QPoint(299, 349)})
        QCOMPARE(out.pixelColor(p), QColor(255, 255, 255, 255));
}

void tst_SignViewer::exportShowsInk()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.setPenColor(0, 0, 200);
    v.setPenWidthRange(1, 8);
    v.setDeviceContext(plainTablet());
    // The stroke is 16 rows thick around canvas row 350, which comes to 8 rows around row 175 in
    // an export at widget size. Row 172 is therefore still inside the ink.
    QVERIFY(v.handlePenPacket(down(kMaxX / 10, kMaxY / 2)));
    QVERIFY(v.handlePenPacket(down(kMaxX * 9 / 10, kMaxY / 2)));
    QVERIFY(v.handlePenPacket(up(kMaxX * 9 / 10, kMaxY / 2)));

    QImage out;
    QVERIFY(v.exportImage(out, 0, 0, true));
    QCOMPARE(out.size(), QSize(620, 350));
    // Solid ink in the pen colour in the stroke, crisp edges, transparency elsewhere.
    QCOMPARE(out.pixelColor(310, 175), QColor(0, 0, 200, 255));
    QCOMPARE(out.pixelColor(310, 172), QColor(0, 0, 200, 255));
    QCOMPARE(out.pixelColor(310, 50).alpha(), 0);
    QCOMPARE(out.pixelColor(20, 175).alpha(), 0);
    // Counts half-transparent pixels across the stroke. One at each edge is allowed; more would
    // mean that scaling down had blurred the ink.
    int partial = 0;
    for (int y = 0; y < out.height(); ++y) {
        const int a = out.pixelColor(310, y).alpha();
        partial += a > 0 && a < 255;
    }
    QVERIFY2(partial <= 2, qPrintable(QString::number(partial)));

    // On paper the ink stays the pen colour and the rest is white.
    QVERIFY(v.exportImage(out, 0, 0, false));
    QCOMPARE(out.pixelColor(310, 175), QColor(0, 0, 200, 255));
    QCOMPARE(out.pixelColor(310, 50), QColor(255, 255, 255, 255));

    // At the canvas's own resolution the ink is exactly the canvas.
    QVERIFY(v.exportImage(out, 1240, 700, true));
    QCOMPARE(out, v.canvasImage());
}

void tst_SignViewer::screenShowsPaperFrameAndInk()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setPenColor(200, 0, 0);
    v.setPenWidthRange(1, 8);
    v.setDeviceContext(plainTablet());
    QVERIFY(v.handlePenPacket(down(kMaxX / 10, kMaxY / 2)));
    QVERIFY(v.handlePenPacket(down(kMaxX * 9 / 10, kMaxY / 2)));
    QVERIFY(v.handlePenPacket(up(kMaxX * 9 / 10, kMaxY / 2)));

    // grab() has the widget paint itself into a pixmap, so windows lying over it do not matter.
    // The size check holds when one widget pixel is one device pixel.
    const QImage shot = v.grab().toImage();
    QCOMPARE(shot.size(), QSize(620, 350));
    QCOMPARE(shot.pixelColor(310, 175), QColor(200, 0, 0));
    QCOMPARE(shot.pixelColor(310, 60), QColor(255, 255, 255));
    // The frame: two pixels of border colour along every edge.
    for (QPoint p : {QPoint(0, 100), QPoint(1, 100), QPoint(619, 100), QPoint(300, 0), QPoint(300, 349)})
        QCOMPARE(shot.pixelColor(p), QColor(50, 50, 50));
    QCOMPARE(shot.pixelColor(3, 100), QColor(255, 255, 255));
}

void tst_SignViewer::clearErases()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    v.setDeviceContext(plainTablet());
    QVERIFY(v.handlePenPacket(down(0, 0)));
    QVERIFY(v.handlePenPacket(down(kMaxX, kMaxY)));
    QVERIFY(v.handlePenPacket(up(kMaxX, kMaxY)));
    QVERIFY(inkPixels(v.canvasImage()) > 0);
    v.clear();
    QCOMPARE(inkPixels(v.canvasImage()), 0);
    // The middle of the widget lay on the erased diagonal, so white here shows that the picture on
    // screen follows the canvas.
    QCOMPARE(v.grab().toImage().pixelColor(310, 175), QColor(255, 255, 255));
    // Ink drawn after clearing still covers.
    QVERIFY(v.handlePenPacket(down(0, 0)));
    QVERIFY(v.handlePenPacket(down(kMaxX, kMaxY)));
    QCOMPARE(v.canvasImage().pixelColor(620, 350), QColor(0, 0, 0, 255));
}

// Moves repaint no sooner than 25 ms after the last repaint, which makes 40 per second at most.
// Ink drawn in between waits for the next repaint, and lifting the pen repaints without waiting,
// so the end of a stroke is not left undrawn.
void tst_SignViewer::repaintAtMostFortyPerSecond()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // The count wraps 16 ms after the start. The move at 24 ms is then at clock value 8, and only
    // an unsigned 32-bit difference still gives 24 there.
    quint32 now = 0xFFFFFFF0u;  // close to the wrap of the 32-bit count
    v.setClock([&now] { return now; });
    v.setDeviceContext(plainTablet());
    flushPaints();
    PaintCounter paints(&v);

    // Moves at the given times after the start, and whether each one repaints.
    const struct {
        // The move at 0 starts the interval without painting. From then on the time since the last
        // repaint decides: 24 is too early and 25 is due, 49 is again 24 ms later and too early,
        // 50 is due, and 201 comes just 1 ms after the repaint at 200.
        quint32 at;
        bool repaints;
    } moves[] = {{0, false},  {10, false}, {24, false}, {25, true},  {30, false},
                 {49, false}, {50, true},  {200, true}, {201, false}};
    const quint32 start = now;
    QVERIFY(v.handlePenPacket(down(100, 100)));
    flushPaints();
    QCOMPARE(paints.count, 0);
    int expected = 0;
    uint32_t x = 100;
    for (const auto& m : moves) {
        now = start + m.at;
        // Each move covers new ground, so there is fresh ink to show and a missing repaint can be
        // put down to the timing.
        x += 200;
        QVERIFY(v.handlePenPacket(down(x, 100)));
        flushPaints();
        expected += m.repaints;
        QVERIFY2(paints.count == expected, qPrintable(QStringLiteral("move at %1").arg(m.at)));
    }
    // Lifting the pen repaints at once, 1 ms after the last repaint.
    now = start + 202;
    QVERIFY(v.handlePenPacket(up(x, 100)));
    flushPaints();
    QCOMPARE(paints.count, expected + 1);
}

void tst_SignViewer::repaintOnlyWhilePenOverWidget()
{
    SignViewer v(nullptr);
    v.resize(620, 350);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    quint32 now = 1000;
    v.setClock([&now] { return now; });
    const QPoint origin = v.mapToGlobal(QPoint(0, 0));
    v.setDeviceContext(penDisplay(QRect(0, 0, 4000, 3000)));
    flushPaints();
    PaintCounter paints(&v);

    const QPoint inside = origin + QPoint(300, 100);
    // The widget is 350 pixels high, so y = 400 is 50 pixels below its lower edge.
    const QPoint outside = origin + QPoint(300, 400);
    QVERIFY(v.handlePenPacket(down(inside.x(), inside.y())));
    QVERIFY(v.handlePenPacket(down(inside.x(), inside.y())));  // starts the repaint clock
    // With 100 ms gone the interval has long passed, so the missing repaint below is due to the
    // pen's position and not to the rate limit.
    now += 100;
    QVERIFY(v.handlePenPacket(down(outside.x(), outside.y())));
    flushPaints();
    QCOMPARE(paints.count, 0);
    // The stretch of the segment below the widget is clipped; the stretch inside is ink.
    QVERIFY(inked(v.canvasImage(), {600, 650}));
    // The clock has not moved since the packet outside. The repaint here shows that the move
    // outside did not start a new interval.
    QVERIFY(v.handlePenPacket(down(inside.x(), inside.y())));
    flushPaints();
    QCOMPARE(paints.count, 1);
}

// The macro supplies main() with the application object that widgets need. The test class is
// declared in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(tst_SignViewer)
#include "tst_SignViewer.moc"
