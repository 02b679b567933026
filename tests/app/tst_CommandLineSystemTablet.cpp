// Signing with a system pen tablet ("系统手写板"): the operating system's tablet events on the
// signer's windows become pen packets. Synthesized tablet events tap the signer's buttons and
// draw ink whose width follows the pressure; the mouse draws nothing there.
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramStart.h"
#include "app/SignerPenInput.h"

#include "config/DataDir.h"
#include "device/platform/SimPlatform.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

namespace {
// One pen sample on a window, as the system's tablet driver delivers it.
void pen(QWindow* w, const QPoint& local, Qt::MouseButtons buttons, double pressure)
{
    QWindowSystemInterface::handleTabletEvent(w, QPointF(local), QPointF(w->mapToGlobal(local)), 1 /*stylus*/,
                                              1 /*pen*/, buttons, pressure, 0, 0, 0, 0, 0, 7);
    QWindowSystemInterface::flushWindowSystemEvents();
}
QPoint inWindow(QWidget* w, const QPoint& local)
{
    return w->mapTo(w->window(), local);
}
void tapWithPen(QWidget* button)
{
    QWindow* handle = button->window()->windowHandle();
    const QPoint p = inWindow(button, button->rect().center());
    pen(handle, p, Qt::NoButton, 0);
    pen(handle, p, Qt::LeftButton, 0.6);
    pen(handle, p, Qt::NoButton, 0);
}
// A straight stroke across the canvas at height y (canvas pixels) with one pressure.
void strokeWithPen(QWidget* canvas, int y, double pressure)
{
    QWindow* handle = canvas->window()->windowHandle();
    const int from = canvas->width() / 5, to = canvas->width() * 4 / 5;
    pen(handle, inWindow(canvas, QPoint(from, y)), Qt::NoButton, 0);
    for (int x = from; x <= to; x += 6)
        pen(handle, inWindow(canvas, QPoint(x, y)), Qt::LeftButton, pressure);
    pen(handle, inWindow(canvas, QPoint(to, y)), Qt::NoButton, 0);
}
// Rows of ink in the canvas image's middle column within a band of rows.
int inkRows(const QImage& ink, int top, int bottom)
{
    int rows = 0;
    const int x = ink.width() / 2;
    for (int y = qMax(0, top); y < qMin(ink.height(), bottom); ++y)
        rows += qAlpha(ink.pixel(x, y)) > 100 ? 1 : 0;
    return rows;
}
}  // namespace

class tst_CommandLineSystemTablet : public QObject {
    Q_OBJECT

private slots:
    void signerScreen_data();
    void signerScreen();
    void signingWithTabletEvents();
};

void tst_CommandLineSystemTablet::signerScreen_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no name: the primary screen") << QString();
    QTest::newRow("a screen that is not there: the primary screen") << QStringLiteral("no such screen");
    QTest::newRow("the primary screen by its name") << QGuiApplication::primaryScreen()->name();
}

void tst_CommandLineSystemTablet::signerScreen()
{
    QFETCH(QString, name);
    QCOMPARE(systemTabletScreen(name), QGuiApplication::primaryScreen()->geometry());
}

void tst_CommandLineSystemTablet::signingWithTabletEvents()
{
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
    const QString file = dir.filePath(QStringLiteral("a.pdf"));
    QVERIFY(fixtures::writeFile(file.toStdString(), fixtures::a4Page()));
    ModalAnswerer answerer;

    ProgramStart program(parseCommandLine({QStringLiteral("penvora"), file}));
    program.start();
    MainWindow& window = program.window();
    auto* mainViewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
    QTRY_COMPARE(mainViewer->pageImageCount(), 1);
    SettingConfig settings = window.currentSettings();
    settings.signDevice = 1;
    settings.signScreenName = QStringLiteral("no such screen");
    window.applySettings(settings);

    for (QToolButton* b : window.findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("SetSignMark"))
            b->defaultAction()->trigger();
    // The mark is drawn where the operator clicks.
    {
        auto* drawOn = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
        QTest::mouseClick(drawOn, Qt::LeftButton, Qt::NoModifier, drawOn->rect().center());
    }
    QCOMPARE(mainViewer->markCount(), 1);

    auto* pdfWindow = window.findChild<PdfWindow*>();
    auto* signWindow = window.findChild<SignWindow*>();
    SignViewer* canvas = signWindow->viewer();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    QTRY_VERIFY(pdfWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(pdfWindow));
    // The signer's windows open on the chosen screen (here: the primary one, as the name is unknown).
    QCOMPARE(pdfWindow->geometry(), QGuiApplication::primaryScreen()->geometry());
    QCOMPARE(canvas->deviceContext().screenRect, QGuiApplication::primaryScreen()->geometry());
    QTRY_VERIFY(canvas->ranges.contains(PdfWindow::EventBeginSign));

    // Pen taps reach the buttons.
    tapWithPen(pdfWindow->findChild<QPushButton*>(QStringLiteral("btnNextSign")));
    tapWithPen(pdfWindow->findChild<QPushButton*>(QStringLiteral("btnBeginSign")));
    QTRY_VERIFY(signWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(signWindow));
    QTRY_VERIFY(canvas->ranges.contains(SignWindow::EventConfirm));

    // A light and a firm stroke: the pressure reaches the stroke's width.
    const int h = canvas->height();
    strokeWithPen(canvas, h / 4, 0.15);
    strokeWithPen(canvas, h * 3 / 4, 1.0);
    const double sy = double(canvas->canvasImage().height()) / h;
    auto light = [&] { return inkRows(canvas->canvasImage(), int(h * sy / 8), int(h * sy * 3 / 8)); };
    auto firm = [&] { return inkRows(canvas->canvasImage(), int(h * sy * 5 / 8), int(h * sy * 7 / 8)); };
    QTRY_VERIFY(firm() > 0);
    QVERIFY(light() > 0);
    qInfo("stroke width: light %d, firm %d rows", light(), firm());
    QVERIFY2(firm() >= 3 * light(), qPrintable(QStringLiteral("light %1, firm %2").arg(light()).arg(firm())));

    // The mouse is not the pen here: a drag across the middle leaves no ink.
    const QImage before = canvas->canvasImage().copy();
    {
        QWindow* handle = signWindow->windowHandle();
        const QPoint a = inWindow(canvas, QPoint(canvas->width() / 5, h / 2));
        const QPoint b = inWindow(canvas, QPoint(canvas->width() * 4 / 5, h / 2));
        QTest::mousePress(handle, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(handle, a + (b - a) * i / 10);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, b);
    }
    QTest::qWait(50);
    QCOMPARE(canvas->canvasImage(), before);

    // A tablet of the maker's plugged in meanwhile shows as connected, but the run goes on
    // with the system tablet.
    sim::plug(sim::standardTablet("\\\\?\\HID#VID_4C9B&PID_1005&MI_02#late"), true);
    auto* devState = window.findChild<QToolButton*>(QStringLiteral("toolBtnDevState"));
    QTRY_COMPARE(devState->text(), QStringLiteral("已连接"));
    QCoreApplication::processEvents();
    QCOMPARE(canvas->deviceContext().productName, QStringLiteral("System pen tablet"));
    QCOMPARE(canvas->deviceContext().screenRect, QGuiApplication::primaryScreen()->geometry());

    // The pen's "确定" hands the signature to the operator's window.
    tapWithPen(signWindow->findChild<QPushButton*>(QStringLiteral("btnConfirm")));
    QTRY_VERIFY(!signWindow->isVisible());
    QTRY_VERIFY(!mainViewer->results().value(0).signImage.isNull());
    const QImage signature = mainViewer->results().value(0).signImage;
    long ink = 0;
    for (int y = 0; y < signature.height(); ++y)
        for (int x = 0; x < signature.width(); ++x)
            ink += qAlpha(signature.pixel(x, y)) > 100 ? 1 : 0;
    QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
    QVERIFY(answerer.seen.isEmpty());
}

QTEST_MAIN(tst_CommandLineSystemTablet)
#include "tst_CommandLineSystemTablet.moc"
