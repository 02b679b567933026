// A whole signing run as a new user does it without any hardware: the program starts the way
// "penvora --simulated-pen-display contract.pdf" does, on a private X server with two screens.
// Everything is done with the mouse: the operator places a mark and makes it a signature with
// a fingerprint; the signer, in the simulated pen display's window, taps the buttons and signs
// with the mouse, presses a simulated finger and finishes; the operator saves. The saved copy
// is rendered with pdftoppm and must show the ink and the print inside the mark.
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramStart.h"
#include "app/SignerPenInput.h"
#include "app/SimulatedDisplayWindow.h"

#include "config/DataDir.h"
#include "device/SSTablet.h"
#include "device/SimulatedPenDisplay.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {
const QRect kSecondScreen(1920, 0, 1280, 1024);

// A pixel the generated print leaves: the dialog shows raw grey as red.
bool isPrint(QRgb c)
{
    return qRed(c) > qGreen(c) + 50 && qRed(c) > qBlue(c) + 50;
}
bool isDarkInk(QRgb c)
{
    return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}
}  // namespace

class tst_SimulatedRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The mouse over a widget of a signer window, as the X server delivers it to that window.
    static QPoint inWindow(QWidget* w, QPoint local) { return w->mapTo(w->window(), local); }
    static void click(QWidget* w)
    {
        QWindow* handle = w->window()->windowHandle();
        QVERIFY(handle);
        const QPoint p = inWindow(w, w->rect().center());
        QTest::mouseMove(handle, p);
        QTest::mousePress(handle, Qt::LeftButton, {}, p);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, p, 20);
    }
    static void clickButton(QWidget* window, const char* name)
    {
        auto* button = window->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        QVERIFY2(button->isVisible(), name);
        QTRY_VERIFY2(button->isEnabled(), name);
        click(button);
    }
    // A signature with the left button held: a wave across the middle of the canvas.
    static void drawWithMouse(QWidget* canvas)
    {
        QWindow* handle = canvas->window()->windowHandle();
        const int steps = 50;
        auto at = [&](int i) {
            const double t = double(i) / steps;
            return inWindow(canvas,
                            QPoint(int(canvas->width() * (0.2 + 0.6 * t)),
                                   int(canvas->height() * (0.5 + 0.25 * std::sin(t * 2 * M_PI * 1.5)))));
        };
        QTest::mouseMove(handle, at(0));
        QTest::mousePress(handle, Qt::LeftButton, {}, at(0));
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(handle, at(i), 5);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at(steps), 5);
    }
    static bool saveShot(const QImage& image, const QString& name)
    {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        const QString path = QStringLiteral(SCREENSHOT_DIR "/") + name;
        qInfo("screenshot %s", qPrintable(path));
        return image.save(path);
    }

private slots:
    void initTestCase();
    void wholeRunWithTheMouse();
};

void tst_SimulatedRun::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the two-screen X server of run-on-two-screens.sh (run it through ctest)");
    QCOMPARE(QGuiApplication::screens().size(), 2);
    // A system pen tablet's signer screen is chosen by the screen's name.
    QCOMPARE(systemTabletScreen(QGuiApplication::screens().at(1)->name()), kSecondScreen);
    QCOMPARE(systemTabletScreen(QStringLiteral("no such screen")),
             QGuiApplication::primaryScreen()->geometry());
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dataDir().startsWith(dir.path()));
    QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
    QVERIFY(QFile::copy(QStringLiteral(SAMPLE_CONTRACT), dir.filePath(QStringLiteral("contract.pdf"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("signed"))));
}

void tst_SimulatedRun::wholeRunWithTheMouse()
{
    // Message boxes: "否" to revealing the saved file, the first button otherwise. The mark's
    // menu: "签名&&指纹".
    QString savedTo;
    ModalAnswerer answerer([&savedTo](QWidget* m) {
        if (auto* box = qobject_cast<QMessageBox*>(m)) {
            // The saved message names the file under its question.
            if (box->text() == QStringLiteral("文档已保存，是否立即查看?")) {
                savedTo = box->informativeText();
                QVERIFY(saveShot(box->grab().toImage(), QStringLiteral("saved-message-zh.png")));
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("否")) {
                    b->click();
                    return;
                }
        }
        ModalAnswerer::dismiss(m);
    });
    QTimer menuAnswer;
    menuAnswer.setInterval(20);
    connect(&menuAnswer, &QTimer::timeout, this, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("签名&&指纹"))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    });
    menuAnswer.start();

    CommandLine commandLine =
        parseCommandLine({QStringLiteral("penvora"), QStringLiteral("--simulated-pen-display"),
                          dir.filePath(QStringLiteral("contract.pdf"))});
    QCOMPARE(int(commandLine.task), int(CommandLine::Task::OpenWindow));
    ProgramStart program(commandLine);
    program.start();
    MainWindow& window = program.window();
    SimulatedDisplayWindow* display = program.simulatedDisplay();
    QVERIFY(display);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowExposed(display));

    // The demonstration says what it is, and the simulated display is connected.
    QCOMPARE(display->windowTitle(), QStringLiteral("Penvora simulated pen display"));
    QCOMPARE(display->screenArea().size(), QSize(1280, 800));
    QVERIFY(kSecondScreen.contains(display->screenArea()));  // no room beside it on the first
    QVERIFY(!display->frameGeometry().intersects(window.frameGeometry()));
    auto* devState = window.findChild<QToolButton*>(QStringLiteral("toolBtnDevState"));
    QTRY_COMPARE(devState->text(), QStringLiteral("已连接"));

    // Before the run the display shows its idle screen where its window says it is.
    {
        // Grabbed until the display has painted (a loaded machine takes its time).
        QImage screen;
        int idle = 0, total = 0;
        const QRect area = display->screenArea().translated(-kSecondScreen.topLeft());
        auto idleShown = [&] {
            screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
            idle = total = 0;
            for (int y = area.top(); y <= area.bottom(); y += 8)
                for (int x = area.left(); x <= area.right(); x += 8, ++total)
                    idle += screen.pixel(x, y) == qRgb(34, 38, 46) ? 1 : 0;
            return idle > total * 8 / 10;
        };
        QTRY_VERIFY_WITH_TIMEOUT(idleShown(), 10000);
        QVERIFY(saveShot(screen, QStringLiteral("simulated-display-idle.png")));
        QVERIFY2(idle > total * 8 / 10, qPrintable(QStringLiteral("%1 of %2").arg(idle).arg(total)));
    }

    // The file from the command line is open.
    auto* mainViewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
    QTRY_COMPARE(mainViewer->pageImageCount(), 1);
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("Penvora  ")));
    QVERIFY(window.windowTitle().endsWith(QStringLiteral(" [模拟设备]")));
    QVERIFY(answerer.seen.isEmpty());

    SettingConfig settings = window.currentSettings();
    settings.defaultSaveDir = dir.filePath(QStringLiteral("signed"));
    window.applySettings(settings);

    // The operator adds a mark and makes it a signature with a fingerprint (right click, menu).
    click(window.findChild<QToolButton*>(QStringLiteral("toolBtnAddMark")));
    {
        // ... by clicking on the page where it goes.
        const QPoint p = inWindow(mainViewer, mainViewer->rect().center());
        QTest::mouseMove(window.windowHandle(), p);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p);
    }
    QTRY_COMPARE(mainViewer->markCount(), 1);
    auto* mark = mainViewer->findChild<STMarkArea*>();
    QVERIFY(mark);
    {
        QWindow* handle = window.windowHandle();
        const QPoint p = inWindow(mark, mark->rect().center());
        QTest::mouseMove(handle, p);
        QTest::mousePress(handle, Qt::RightButton, {}, p);
        QTest::mouseRelease(handle, Qt::RightButton, {}, p, 20);
    }
    QTRY_COMPARE(mark->kind(), 3);
    menuAnswer.stop();
    // The menu has closed before the next click, which it would otherwise take (a loaded
    // machine may still be closing it).
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // "开始签名": the signer's window fills the simulated display.
    auto* pdfWindow = window.findChild<PdfWindow*>();
    auto* signWindow = window.findChild<SignWindow*>();
    auto* fingerWindow = window.findChild<FingerCaptureWindow*>();
    click(window.findChild<QPushButton*>(QStringLiteral("btnSign")));
    QTRY_VERIFY(pdfWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(pdfWindow));
    QCOMPARE(pdfWindow->geometry(), display->screenArea());
    QTRY_COMPARE(pdfWindow->viewer()->results().size(), 1);
    SignViewer* canvas = signWindow->viewer();
    QTRY_VERIFY(canvas->ranges.contains(PdfWindow::EventBeginSign));

    // The signer brings the mark into view and signs it with the mouse.
    clickButton(pdfWindow, "btnNextSign");
    clickButton(pdfWindow, "btnBeginSign");
    QTRY_VERIFY(signWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(signWindow));
    QVERIFY(display->screenArea().contains(signWindow->frameGeometry()));
    QTRY_VERIFY(canvas->ranges.contains(SignWindow::EventConfirm));
    drawWithMouse(canvas);
    auto inkAtEnd = [&] {
        const QImage& ink = canvas->canvasImage();
        const int x = int(ink.width() * 0.8);
        for (int y = 0; y < ink.height(); ++y)
            for (int dx = -6; dx <= 0; ++dx)
                if (qAlpha(ink.pixel(x + dx, y)) > 128)
                    return true;
        return false;
    };
    QTRY_VERIFY(inkAtEnd());
    QTest::qWait(100);  // the last repaint
    {
        const QImage screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
        QVERIFY(saveShot(screen, QStringLiteral("simulated-display-signing.png")));
        // The stroke is on the simulated display, where the mouse drew it.
        const QRect c(canvas->mapToGlobal(QPoint(0, 0)) - kSecondScreen.topLeft(), canvas->size());
        int ink = 0;
        for (int y = c.top(); y <= c.bottom(); ++y)
            for (int x = c.left() + c.width() / 5; x < c.left() + c.width() * 4 / 5; ++x)
                ink += isDarkInk(screen.pixel(x, y)) ? 1 : 0;
        QVERIFY2(ink > 300, qPrintable(QString::number(ink)));
    }
    clickButton(signWindow, "btnConfirm");
    QTRY_VERIFY(!signWindow->isVisible());
    QTRY_VERIFY(!mainViewer->results().value(0).signImage.isNull());

    // A finger on the simulated scanner: the print arrives after about half a second.
    clickButton(pdfWindow, "btnBeginFinger");
    QTRY_VERIFY(fingerWindow->isVisible());
    QImage print;
    QTRY_VERIFY_WITH_TIMEOUT(fingerWindow->capturedImage(print), 10000);
    QTRY_VERIFY(canvas->ranges.contains(FingerCaptureWindow::EventConfirm));
    QTest::qWait(200);
    {
        const QImage screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
        QVERIFY(saveShot(screen, QStringLiteral("simulated-display-fingerprint.png")));
    }
    clickButton(fingerWindow, "btnConfirm");
    QTRY_VERIFY(!fingerWindow->isVisible());
    QTRY_VERIFY(!mainViewer->results().value(0).fingerImage.isNull());

    // The signer finishes; the operator saves.
    clickButton(pdfWindow, "btnConfirm");
    QTRY_VERIFY(!pdfWindow->isVisible());
    QTRY_VERIFY(std::any_of(answerer.seen.cbegin(), answerer.seen.cend(), [](const ModalAnswerer::Seen& s) {
        return s.text == QStringLiteral("签名完成，请保存文档！");
    }));
    auto* save = window.findChild<QToolButton*>(QStringLiteral("toolBtnSave"));
    QTRY_VERIFY(save->isEnabled());
    click(save);
    const QDir signedDir(dir.filePath(QStringLiteral("signed")));
    QTRY_COMPARE(signedDir.entryList({QStringLiteral("contract_signed_*.pdf")}, QDir::Files).size(), 1);
    const QString saved =
        signedDir.filePath(signedDir.entryList({QStringLiteral("contract_signed_*.pdf")}).first());

    // Rendered by an independent renderer at the viewer's 144 dpi: the ink and the print are
    // inside the mark, and nothing changed outside it.
    auto render = [&](const QString& pdf, const QString& stem) {
        const QString out = dir.filePath(stem);
        QProcess p;
        p.start(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                 QStringLiteral("-singlefile"), pdf, out});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QImage();
        return QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = render(dir.filePath(QStringLiteral("contract.pdf")), QStringLiteral("before"));
    const QImage after = render(saved, QStringLiteral("after"));
    QVERIFY(!before.isNull() && !after.isNull());
    QCOMPARE(after.size(), before.size());
    QVERIFY(saveShot(after, QStringLiteral("simulated-run-saved.png")));
    const SignResult result = mainViewer->results().value(0);
    const QRect area(int(result.area.x() * 1.5), int(result.area.y() * 1.5), int(result.area.width() * 1.5),
                     int(result.area.height() * 1.5));
    const QRect tolerant = area.adjusted(-3, -3, 3, 3);
    long ink = 0, printed = 0, outside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = after.pixel(x, y), b = before.pixel(x, y);
            const bool changed = qAbs(qRed(a) - qRed(b)) > 24 || qAbs(qGreen(a) - qGreen(b)) > 24 ||
                                 qAbs(qBlue(a) - qBlue(b)) > 24;
            if (!changed)
                continue;
            if (!tolerant.contains(x, y)) {
                ++outside;
                continue;
            }
            if (isPrint(a))
                ++printed;
            else if (isDarkInk(a) || qGray(a) < qGray(b) - 60)
                ++ink;
        }
    qInfo("saved copy: ink %ld, print %ld, changed outside the mark %ld", ink, printed, outside);
    QCOMPARE(outside, 0L);
    QVERIFY2(ink > 100, qPrintable(QString::number(ink)));
    QVERIFY2(printed > 300, qPrintable(QString::number(printed)));
    QCOMPARE(savedTo, QDir::toNativeSeparators(QFileInfo(saved).absoluteFilePath()));
    QVERIFY(!answerer.stuck);

    // Closing the operator's window ends the program, although the simulated display's
    // window is still up; with the copy saved nothing is asked.
    const int asked = answerer.seen.size();
    QVERIFY(display->isVisible());
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QTimer::singleShot(15000, qApp, [] { QCoreApplication::exit(3); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(answerer.seen.size(), asked);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(tst_SimulatedRun)
#include "tst_SimulatedRun.moc"
