// The handwriting dialog on a real X server: a signature written with pen packets, as the
// signer sees it on screen, checked for ink, panel and buttons and kept as screenshots.
#include "config/SettingConfig.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {
// The tablet's own screen is the whole 1920 x 1080 display; ten device units to the pixel.
constexpr int kUnitsPerPixel = 10;

QImage screenshot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int n = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// The ink colour of the test, dark blue, with some room for the smoothed edges.
bool blueInk(QColor c)
{
    return c.blue() > 100 && c.red() < 90 && c.green() < 110 && c.blue() > c.red() + 60;
}
bool near(QColor c, QColor expected, int tolerance = 12)
{
    return std::abs(c.red() - expected.red()) <= tolerance &&
           std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance;
}

SSDeviceContext tablet()
{
    SSDeviceContext c;
    c.maxX = 1920 * kUnitsPerPixel;
    c.maxY = 1080 * kUnitsPerPixel;
    c.maxPressure = 1023;
    c.hasScreen = true;
    c.screenRect = QRect(0, 0, 1920, 1080);
    return c;
}

std::shared_ptr<SSPenDataPacket> pen(int status, QPointF screen, uint16_t pressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->status = status;
    p->x = uint32_t(std::lround(screen.x() * kUnitsPerPixel));
    p->y = uint32_t(std::lround(screen.y() * kUnitsPerPixel));
    p->pressure = pressure;
    return p;
}

// One stroke through the given points of the canvas (widget coordinates), sampled finely
// as a tablet reports it, with the pressure rising and falling along the stroke.
void stroke(SignViewer* viewer, const QVector<QPointF>& points)
{
    const QPointF origin = viewer->mapToGlobal(QPoint(0, 0));
    QVector<QPointF> samples;
    for (int i = 0; i + 1 < points.size(); ++i)
        for (int s = 0; s < 12; ++s)
            samples.append(points[i] + (points[i + 1] - points[i]) * (s / 12.0));
    samples.append(points.last());
    viewer->handlePenPacket(pen(SSPenDataPacket::InRange, origin + samples.first(), 0));
    for (int i = 0; i < samples.size(); ++i) {
        const double along = double(i) / (samples.size() - 1);
        const auto pressure = uint16_t(350 + 650 * std::sin(along * M_PI));
        viewer->handlePenPacket(pen(SSPenDataPacket::TipDown, origin + samples[i], pressure));
    }
    viewer->handlePenPacket(pen(SSPenDataPacket::InRange, origin + samples.last(), 0));
}

// A handwritten-looking name: a loop, a few waves and an underline.
void writeSignature(SignViewer* viewer)
{
    QVector<QPointF> loop, waves;
    for (int i = 0; i <= 40; ++i) {
        const double a = i / 40.0 * 2 * M_PI;
        loop.append(QPointF(120 + 60 * std::sin(a) + i * 1.5, 170 - 90 * std::sin(a / 2) + 20 * std::cos(a)));
    }
    for (int i = 0; i <= 60; ++i)
        waves.append(QPointF(200 + i * 5.5, 190 - 45 * std::fabs(std::sin(i / 5.0)) + i * 0.3));
    stroke(viewer, loop);
    stroke(viewer, waves);
    stroke(viewer, {QPointF(90, 270), QPointF(300, 262), QPointF(540, 255)});
}
}  // namespace

class tst_SignWindowScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signatureOnScreen();
    void englishWithTitleAndSmallArea();
};

void tst_SignWindowScreen::initTestCase()
{
    QVERIFY(QDir().mkpath(SCREENSHOT_DIR));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
}

void tst_SignWindowScreen::signatureOnScreen()
{
    SignWindow w;
    w.applyConfig(SettingConfig());
    SignViewer* viewer = w.viewer();
    viewer->setDeviceContext(tablet());
    w.setLanguage(false);
    w.show();
    viewer->clear();
    // Centred on the tablet's screen as the main window places it.
    w.move((1920 - w.width()) / 2, (1080 - w.height()) / 2);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.pos(), QPoint(640, 290));
    w.registerButtonRanges();
    viewer->setPenWidthRange(1, 5);
    viewer->setPenColor(20, 40, 170);

    const QImage before = screenshot();
    const QRect canvas(viewer->mapToGlobal(QPoint(0, 0)), viewer->size());
    QCOMPARE(canvas, QRect(650, 340, 620, 350));
    QCOMPARE(countPixels(before, canvas, blueInk), 0);

    writeSignature(viewer);
    QTest::qWait(300);
    const QImage shot = screenshot();
    QVERIFY(shot.save(SCREENSHOT_DIR "/signwindow_signature.png"));

    // Ink on the white paper of the canvas, and nowhere else on the screen.
    const int ink = countPixels(shot, canvas, blueInk);
    QVERIFY2(ink > 3000, qPrintable(QString("only %1 ink pixels on the canvas").arg(ink)));
    QCOMPARE(countPixels(shot, QRect(0, 0, 1920, 1080), blueInk), ink);
    QVERIFY(near(shot.pixelColor(canvas.left() + 600, canvas.top() + 20), QColor(255, 255, 255)));

    // The buttons in their colours, spread across the bottom band.
    const struct {
        const char* name;
        QPoint at;
        QColor colour;
    } buttons[] = {
        {"btnCancel", QPoint(704, 708), QColor(220, 170, 80)},
        {"btnClean", QPoint(896, 708), QColor(220, 170, 80)},
        {"btnConfirm", QPoint(1088, 708), QColor(70, 170, 70)},
    };
    for (const auto& b : buttons) {
        const QRect area(w.findChild<QPushButton*>(b.name)->mapToGlobal(QPoint(0, 0)), QSize(128, 64));
        QCOMPARE(area.topLeft(), b.at);
        const QRect inner = area.adjusted(6, 6, -6, -6);
        const int coloured = countPixels(shot, inner, [&](QColor c) { return near(c, b.colour); });
        QVERIFY2(coloured > inner.width() * inner.height() / 2, b.name);
        // Text is drawn on it (dark, rgb(50, 50, 50)).
        QVERIFY2(countPixels(shot, inner, [](QColor c) { return c.red() < 110 && c.green() < 110; }) > 40,
                 b.name);
    }
    // The panel around the canvas is light; the desktop beside the dialog is not touched.
    QVERIFY(shot.pixelColor(700, 310).lightness() > 150);
    QCOMPARE(shot.pixelColor(300, 300), before.pixelColor(300, 300));

    // What the signing run takes: the canvas's own size, transparent, with the ink.
    QImage exported;
    QVERIFY(viewer->exportImage(exported, 0, 0, true));
    QCOMPARE(exported.size(), QSize(620, 350));
    QCOMPARE(exported.pixelColor(600, 20).alpha(), 0);

    // A pen tap on confirm is reported, the ink stays until the main window clears it.
    QSignalSpy taps(viewer, &SignViewer::rangeClicked);
    viewer->handlePenPacket(pen(SSPenDataPacket::TipDown, QPointF(1150, 740), 600));
    viewer->handlePenPacket(pen(SSPenDataPacket::InRange, QPointF(1150, 740), 0));
    QCOMPARE(taps.count(), 1);
    QCOMPARE(taps.at(0).at(0).toInt(), 3);
    qInfo("screenshots in %s", SCREENSHOT_DIR);
}

void tst_SignWindowScreen::englishWithTitleAndSmallArea()
{
    SignWindow w;
    SettingConfig c;
    c.signAreaMode = 0;
    c.signTitle = QString::fromUtf8("请在下方区域签名");
    w.applyConfig(c);
    w.viewer()->setDeviceContext(tablet());
    w.setLanguage(true);
    w.show();
    w.viewer()->clear();
    w.move(200, 150);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.pos(), QPoint(200, 150));
    QCOMPARE(w.size(), QSize(500, 420));
    w.viewer()->setPenColor(20, 40, 170);
    stroke(w.viewer(), {QPointF(40, 200), QPointF(150, 60), QPointF(260, 210), QPointF(420, 80)});
    QTest::qWait(300);
    const QImage shot = screenshot();
    QVERIFY(shot.save(SCREENSHOT_DIR "/signwindow_english_title.png"));

    const QRect titleArea(w.findChild<QLabel*>("labTitle")->mapToGlobal(QPoint(0, 0)), QSize(480, 30));
    QVERIFY2(countPixels(shot, titleArea, [](QColor c) { return c.lightness() < 100; }) > 100,
             "no title text on screen");
    const QRect canvas(w.viewer()->mapToGlobal(QPoint(0, 0)), w.viewer()->size());
    QVERIFY(countPixels(shot, canvas, blueInk) > 500);
}

QTEST_MAIN(tst_SignWindowScreen)
#include "tst_SignWindowScreen.moc"
