// The signer's document window on a real X server, full screen: a document with three tags,
// one of them signed. The screenshot is checked for what the signer sees (placeholders, the
// stamp, the toolbar row and its button states) and kept for a look.
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfViewer.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {
QImage screenshot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int n = 0;
    const QRect a = area & image.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool placeholderRed(QColor c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}
// The signature's ink: a dark blue.
const QColor kInk(20, 40, 170);
bool inkBlue(QColor c)
{
    return c.blue() > 110 && c.red() < 110 && c.blue() > c.red() + 50 && c.blue() > c.green() + 40;
}
bool buttonBlue(QColor c)
{
    return c.blue() > c.red() + 80;
}
bool buttonOrange(QColor c)
{
    return c.red() > c.green() && c.green() > c.blue() + 30 && c.red() > c.blue() + 80;
}
bool buttonGrey(QColor c)
{
    return qAbs(c.red() - c.blue()) < 16 && qAbs(c.red() - c.green()) < 16 && c.red() < 200;
}

SignResult tag(const QRect& area, int kind)
{
    SignResult r;
    r.page = 1;
    r.area = area;
    r.kind = kind;
    r.signImage = QImage(area.size(), QImage::Format_ARGB32);
    r.signImage.fill(QColor(0, 0, 0, 0));
    r.fingerImage = r.signImage.copy();
    return r;
}

// A signature as the ink canvas exports it: strokes on transparency.
QImage signature()
{
    QImage image(480, 240, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(40, 180, 160, 50);
    p.drawLine(160, 50, 260, 190);
    p.drawLine(260, 190, 440, 60);
    return image;
}

// Where an area in page units of page 1 is on the screen.
QRect onScreen(PdfViewer* viewer, const QRect& area)
{
    const QPoint page = viewer->pageLabel(1)->mapToGlobal(QPoint(0, 0));
    return QRect(page.x() + area.x() * 3 / 2, page.y() + area.y() * 3 / 2, area.width() * 3 / 2,
                 area.height() * 3 / 2);
}

QColor sample(const QImage& shot, QWidget* w)
{
    // Inside the button, clear of its corner and of its text.
    return shot.pixelColor(w->mapToGlobal(QPoint(10, 10)));
}
}  // namespace

class tst_PdfWindowScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void placeholdersAndOneStamp();
};

void tst_PdfWindowScreen::initTestCase()
{
    QVERIFY(QDir().mkpath(SCREENSHOT_DIR));
}

void tst_PdfWindowScreen::placeholdersAndOneStamp()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(screen.size(), QSize(1920, 1080));

    PdfWindow w;
    SignViewer canvas;
    w.inkCanvas = &canvas;
    w.resize(screen.size());
    w.move(screen.topLeft());
    w.setLoadingVisible(false);

    const std::string pdf = fixtures::a4Page();
    const QRect a1(100, 300, 240, 120), a2(100, 480, 240, 120), a3(420, 480, 240, 120);
    QVERIFY(w.slot_pdfOpen(QByteArray(pdf.data(), int(pdf.size())), {tag(a1, 1), tag(a2, 3), tag(a3, 2)}));
    w.setLanguage(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.registerButtonRanges();

    w.signatureAccepted(signature());
    // The page is rendered in the background: wait for it, then for its repaint.
    QTRY_VERIFY_WITH_TIMEOUT(w.viewer()->isPageRendered(1), 20000);
    QTest::qWait(300);

    QImage shot = screenshot();
    QVERIFY(shot.save(SCREENSHOT_DIR "/pdfwindow_placeholders_and_stamp.png"));
    qInfo("screenshot in %s", SCREENSHOT_DIR);

    PdfViewer* viewer = w.viewer();
    const QRect s1 = onScreen(viewer, a1), s2 = onScreen(viewer, a2), s3 = onScreen(viewer, a3);
    // The signed tag shows its ink and no longer its placeholder.
    QVERIFY2(countPixels(shot, s1, inkBlue) > 800, "no signature on the first tag");
    QCOMPARE(countPixels(shot, s1.adjusted(4, 4, -4, -4), placeholderRed), 0);
    // The two tags still to do show their hatched red placeholders, and no ink.
    for (const QRect& r : {s2, s3}) {
        QVERIFY2(countPixels(shot, r, placeholderRed) > r.width() * r.height() / 20, "no placeholder");
        QCOMPARE(countPixels(shot, r, inkBlue), 0);
    }
    // Outside the tags the page is white paper.
    QVERIFY(shot.pixelColor(s1.right() + 40, s1.top() + 10) == QColor(255, 255, 255));

    // The toolbar row: cancel orange, the second tag's signature button enabled (blue), its
    // fingerprint and the finish button still disabled (grey), tag buttons blue at the right.
    QVERIFY(buttonOrange(sample(shot, w.findChild<QPushButton*>("btnCancel"))));
    QVERIFY(buttonBlue(sample(shot, w.findChild<QPushButton*>("btnBeginSign"))));
    QVERIFY(buttonGrey(sample(shot, w.findChild<QPushButton*>("btnBeginFinger"))));
    QVERIFY(buttonGrey(sample(shot, w.findChild<QPushButton*>("btnConfirm"))));
    QVERIFY(buttonGrey(sample(shot, w.findChild<QPushButton*>("btnPrevPage"))));
    QVERIFY(
        buttonBlue(shot.pixelColor(w.findChild<QPushButton*>("btnNextSign")->mapToGlobal(QPoint(70, 4)))));
    QCOMPARE(w.findChild<QPushButton*>("btnCancel")->mapToGlobal(QPoint(0, 0)), QPoint(388, 990));
    QCOMPARE(w.findChild<QPushButton*>("btnNextSign")->mapToGlobal(QPoint(0, 0)).x(), 1920 - 140);
}

QTEST_MAIN(tst_PdfWindowScreen)
#include "tst_PdfWindowScreen.moc"
