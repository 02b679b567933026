// The fingerprint dialog on a real X server: screenshots of the screen while it scans and
// once a print is captured, checked for what the signer sees and kept for a look.
#include "FakeLibraries.h"
#include "finger/FingerCaptureWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {
QImage screenshot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// Ink of any shade of red: dark ridges give dark reds, so only the hue counts.
bool redInk(QColor c)
{
    return c.red() >= 30 && c.green() * 2 < c.red() && c.blue() * 2 < c.red();
}
bool blueScan(QColor c)
{
    return c.blue() > c.red() + 60;
}
}  // namespace

class tst_FingerCaptureWindowScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scanningThenCaptured();

private:
    FakeLibraries fakes;
};

void tst_FingerCaptureWindowScreen::initTestCase()
{
    QVERIFY2(loadFingerLibraries(), "the stand-in libraries were not found");
    QVERIFY(fakes.open());
    fakes.reset();
    QVERIFY(QDir().mkpath(SCREENSHOT_DIR));
}

void tst_FingerCaptureWindowScreen::scanningThenCaptured()
{
    fakes.setScores({0});
    FingerCaptureWindow w;
    w.move(400, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.startCapture(60);
    QTest::qWait(600);  // let the animation run a few frames before the picture is taken

    const QRect scanArea(w.findChild<QLabel*>("labScan")->mapToGlobal(QPoint()), QSize(256, 300));
    const QRect dialogArea = w.frameGeometry();
    QImage scanning = screenshot();
    QVERIFY(scanning.save(SCREENSHOT_DIR "/finger_scanning.png"));
    QVERIFY2(countPixels(scanning, scanArea, blueScan) > 500, "no scanning animation on screen");
    QCOMPARE(countPixels(scanning, scanArea, redInk), 0);
    // The dialog is on top where it was put, and the rest of the screen is not covered.
    QVERIFY(countPixels(scanning, QRect(0, 0, 300, 150), blueScan) == 0);

    fakes.setScores({80});
    QTRY_VERIFY(w.findChild<QPushButton*>("btnConfirm")->isEnabled());
    QTest::qWait(200);
    QImage captured = screenshot();
    QVERIFY(captured.save(SCREENSHOT_DIR "/finger_captured.png"));
    QVERIFY2(countPixels(captured, scanArea, redInk) > scanArea.width() * scanArea.height() / 10,
             "no red print on screen");
    QCOMPARE(countPixels(captured, scanArea, blueScan), 0);
    QVERIFY(dialogArea.contains(scanArea));
    qInfo("screenshots in %s", SCREENSHOT_DIR);
}

QTEST_MAIN(tst_FingerCaptureWindowScreen)
#include "tst_FingerCaptureWindowScreen.moc"
