// Starting with --simulated-pen-display: the display's window (size, place, title), what the
// operator's window shows of it, the screen lookup answering the window's area as it moves,
// and the simulated fingerprint scanner behind the usual binding.
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramStart.h"
#include "app/SimulatedDisplayWindow.h"

#include "config/DataDir.h"
#include "device/SSTablet.h"
#include "device/SimulatedPenDisplay.h"
#include "device/TabletScreen.h"
#include "finger/FingerCaptureWindow.h"
#include "finger/FingerScanner.h"
#include "finger/SimulatedFingerScanner.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/support/PdfFixtures.h"

#include <QAction>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include "viewer/PdfViewer.h"

#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(QMargins)

class tst_CommandLineSimulated : public QObject {
    Q_OBJECT

private slots:
    void clientSize_data();
    void clientSize();
    void placement_data();
    void placement();
    void simulatedStart();
    void scannerTiming();
    void generatedPrintThroughTheBinding();
};

void tst_CommandLineSimulated::clientSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("client");
    QTest::newRow("a large screen gets the display's own size")
        << QRect(0, 0, 1920, 1040) << QMargins(1, 30, 1, 1) << QSize(1280, 800);
    QTest::newRow("exactly the size fits") << QRect(100, 0, 1280, 800) << QMargins() << QSize(1280, 800);
    QTest::newRow("too low: scaled down by height, aspect kept")
        << QRect(0, 0, 1366, 728) << QMargins(0, 28, 0, 0) << QSize(1120, 700);
    QTest::newRow("too narrow: scaled down by width, aspect kept")
        << QRect(0, 0, 1024, 1200) << QMargins() << QSize(1024, 640);
    QTest::newRow("no room at all still gives a usable window")
        << QRect(0, 0, 0, 0) << QMargins() << QSize(160, 100);
}

void tst_CommandLineSimulated::clientSize()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, client);
    const QSize got = SimulatedDisplayWindow::clientSizeFor(available, frame);
    QCOMPARE(got, client);
    QVERIFY(qAbs(double(got.width()) / got.height() - 1.6) < 0.01);
}

void tst_CommandLineSimulated::placement_data()
{
    QTest::addColumn<QRect>("operatorFrame");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QPoint>("at");
    const QSize display(1280, 800);
    QTest::newRow("to the right of the operator's window when the screen is wide enough")
        << QRect(0, 0, 1361, 726) << display << QList<QRect>{QRect(0, 0, 2688, 1080)} << QPoint(1369, 0);
    QTest::newRow("on a second screen, centred, when there is no room beside it")
        << QRect(0, 0, 1361, 726) << display
        << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)} << QPoint(1920, 112);
    QTest::newRow("to the left when the operator's window sits at the right")
        << QRect(1400, 50, 1361, 726) << display << QList<QRect>{QRect(0, 0, 2800, 1080)} << QPoint(112, 50);
    QTest::newRow("one small screen: against its right edge, over the operator's window")
        << QRect(0, 0, 1361, 726) << QSize(1120, 700) << QList<QRect>{QRect(0, 0, 1366, 768)}
        << QPoint(246, 0);
    QTest::newRow("kept on the screen vertically")
        << QRect(0, 600, 1200, 400) << display << QList<QRect>{QRect(0, 0, 2600, 1080)} << QPoint(1208, 280);
}

void tst_CommandLineSimulated::placement()
{
    QFETCH(QRect, operatorFrame);
    QFETCH(QSize, frameSize);
    QFETCH(QList<QRect>, screens);
    QFETCH(QPoint, at);
    QCOMPARE(SimulatedDisplayWindow::placementBeside(operatorFrame, frameSize, screens), at);
}

// The simulated devices can be switched on once per process: one start, looked at from all sides.
void tst_CommandLineSimulated::simulatedStart()
{
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
    const QString file = dir.filePath(QStringLiteral("a.pdf"));
    QVERIFY(fixtures::writeFile(file.toStdString(), fixtures::a4Page()));
    ModalAnswerer answerer;

    ProgramStart program(
        parseCommandLine({QStringLiteral("penvora"), QStringLiteral("--simulated-pen-display"), file}));
    program.start();
    MainWindow& window = program.window();
    SimulatedDisplayWindow* display = program.simulatedDisplay();
    QVERIFY(display && display->isVisible());
    QCOMPARE(display->windowTitle(), QStringLiteral("Penvora simulated pen display"));
    // The offscreen screen is smaller than the display: scaled down to fit, aspect kept.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(display->frameGeometry().width() <= available.width());
    QVERIFY(display->frameGeometry().height() <= available.height());
    QVERIFY(qAbs(double(display->width()) / display->height() - 1.6) < 0.01);

    // The operator's window found the display as it finds a real one.
    const auto tablet = window.devices().currentTablet();
    QVERIFY(tablet);
    QCOMPARE(tablet->context().productId, SimulatedPenDisplay::kProductId);
    // The window got its frame after the display was plugged; the lookup and the ink canvas
    // follow its client area.
    auto lookedUp = [] {
        QRect found;
        return findTabletScreen(0x4C9B, SimulatedPenDisplay::kProductId, &found) ? found : QRect();
    };
    SignViewer* canvas = window.findChild<SignWindow*>()->viewer();
    QVERIFY(QTest::qWaitForWindowExposed(display));
    QTRY_COMPARE(lookedUp(), display->screenArea());
    QTRY_COMPARE(canvas->deviceContext().screenRect, display->screenArea());
    auto* devState = window.findChild<QToolButton*>(QStringLiteral("toolBtnDevState"));
    QCOMPARE(devState->text(), QStringLiteral("已连接"));

    // The title says it is a demonstration, whatever the window puts in its title.
    const QString suffix = QStringLiteral(" [模拟设备]");
    QTRY_VERIFY(window.windowTitle().startsWith(QStringLiteral("Penvora  ")));
    QVERIFY(window.windowTitle().endsWith(suffix));
    QCOMPARE(window.windowTitle().count(suffix), 1);
    for (QToolButton* b : window.findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("CloseDoc"))
            b->defaultAction()->trigger();
    QCOMPARE(window.windowTitle(), QStringLiteral("Penvora") + suffix);

    // Moved, the display's window takes the tablet's screen with it: the lookup and the ink
    // canvas both see the new area.
    const QRect before = display->screenArea();
    display->move(display->pos() + QPoint(40, 30));
    QTRY_COMPARE(display->screenArea(), before.translated(40, 30));
    QTRY_COMPARE(lookedUp(), display->screenArea());
    QCOMPARE(canvas->deviceContext().screenRect, display->screenArea());

    // The simulated display is the signing device even where the settings choose a system
    // pen tablet: the signer's window opens inside it.
    bool cancelled = false;
    QVERIFY(window.openDocument(file, cancelled));
    SettingConfig settings = window.currentSettings();
    settings.signDevice = 1;
    settings.soundEnabled = false;  // the sound system's own threads are no part of this
    window.applySettings(settings);
    for (QToolButton* b : window.findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("SetSignMark"))
            b->defaultAction()->trigger();
    // The mark is drawn where the operator clicks.
    {
        auto* drawOn = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
        QTest::mouseClick(drawOn, Qt::LeftButton, Qt::NoModifier, drawOn->rect().center());
    }
    auto* pdfWindow = window.findChild<PdfWindow*>();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    QTRY_VERIFY(pdfWindow->isVisible());
    QCOMPARE(pdfWindow->geometry(), display->screenArea());
    QCOMPARE(canvas->deviceContext().productId, SimulatedPenDisplay::kProductId);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    QTRY_VERIFY(!pdfWindow->isVisible());

    // Closing the display's window does not unplug the display.
    display->close();
    QVERIFY(display->isVisible());
    QVERIFY(answerer.seen.isEmpty());

    // Its scanner is the simulated one, behind the usual binding.
    FingerScanner scanner;
    QVERIFY(scanner.isLoaded());
}

void tst_CommandLineSimulated::scannerTiming()
{
    using namespace std::chrono;
    steady_clock::time_point now{};
    SimulatedFingerScanner scanner([&now] { return now; });
    std::vector<unsigned char> image(kFingerRawSize, 7);
    unsigned char quality = 9;
    auto scanAt = [&](int ms) {
        now = steady_clock::time_point{} + milliseconds(ms);
        return scanner.scan(image.data(), &quality);
    };

    // The glass is empty until the finger has lain for half a second.
    QVERIFY(!scanAt(1000));
    QCOMPARE(quality, 0);
    QVERIFY(std::all_of(image.begin(), image.end(), [](unsigned char v) { return v == 255; }));
    for (int t = 1050; t < 1500; t += 50)
        QVERIFY2(!scanAt(t), qPrintable(QString::number(t)));
    QVERIFY(scanAt(1500));
    QCOMPARE(quality, SimulatedFingerScanner::kQuality);
    QVERIFY(std::any_of(image.begin(), image.end(), [](unsigned char v) { return v < 150; }));

    // The next capture starts a new press.
    QVERIFY(!scanAt(1510));
    QVERIFY(!scanAt(1900));
    // A capture that stopped and started again later presses anew too.
    for (int t = 2300; t < 2800; t += 50)
        QVERIFY2(!scanAt(t), qPrintable(QString::number(t)));
    QVERIFY(scanAt(2800));
}

// What the capture dialog gets: a print of quality 80 with the light background cleared.
void tst_CommandLineSimulated::generatedPrintThroughTheBinding()
{
    std::vector<unsigned char> raw(kFingerRawSize);
    generateFingerprint(raw.data());
    // Light glass round an oval of ridges and valleys.
    QCOMPARE(int(raw[0]), 255);
    QCOMPARE(int(raw[kFingerRawSize - 1]), 255);
    long ridges = 0, valleys = 0;
    for (int x = 0; x < kFingerRawWidth; ++x) {  // the row through the middle
        const unsigned char v = raw[(kFingerRawHeight / 2) * kFingerRawWidth + x];
        ridges += v < 140 ? 1 : 0;
        valleys += v > kFingerBackgroundLevel ? 1 : 0;
    }
    QVERIFY2(ridges > 40 && valleys > 60, qPrintable(QStringLiteral("%1 %2").arg(ridges).arg(valleys)));

    // The binding with the simulated source installed (as the program's start does it).
    useSimulatedFingerScanner();
    FingerScanner scanner;
    QVERIFY(scanner.isLoaded());
    std::vector<unsigned char> image(kFingerRawSize);
    unsigned char quality = 0;
    QElapsedTimer clock;
    clock.start();
    bool got = false;
    while (!got && clock.elapsed() < 5000) {
        got = scanner.captureOnce(image.data(), &quality);
        if (!got)
            QTest::qWait(50);
    }
    QVERIFY(got);
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(int(quality), 80);
    long kept = 0;
    for (unsigned char v : image) {
        QVERIFY(v <= kFingerBackgroundLevel);
        kept += v != 0 ? 1 : 0;
    }
    QVERIFY2(kept > 5000, qPrintable(QString::number(kept)));
    QCOMPARE(int(image[0]), 0);  // the background went

    // The capture dialog polls it on its own thread and shows the print, as with a scanner.
    FingerCaptureWindow dialog;
    dialog.startCapture(60);
    QImage print;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.capturedImage(print), 10000);
    long red = 0;
    for (int y = 0; y < print.height(); ++y)
        for (int x = 0; x < print.width(); ++x) {
            const QRgb c = print.pixel(x, y);
            red += qAlpha(c) == 255 && qRed(c) > qGreen(c) + 50 ? 1 : 0;
        }
    QVERIFY2(red > 5000, qPrintable(QString::number(red)));
    dialog.stopCapture();
}

QTEST_MAIN(tst_CommandLineSimulated)
#include "tst_CommandLineSimulated.moc"
