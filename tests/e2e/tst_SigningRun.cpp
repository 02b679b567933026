// A whole signing run on a real X server with two screens side by side: the operator's window
// on the first, a simulated pen display whose screen is the second. The signer works only
// through pen reports fed into the tablet's report stream; the stand-in fingerprint libraries
// deliver the prints. The saved copy is rendered and compared with the opened file.
#include "app/MainWindow.h"
#include "app/Translations.h"

#include "config/DataDir.h"
#include "config/TemplateFile.h"
#include "device/SSTablet.h"
#include "device/platform/SimPlatform.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
const char* kTabletPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#1";
const QRect kOperatorScreen(0, 0, 1920, 1080);
const QRect kTabletScreen(1920, 0, 1280, 1024);
const QColor kPen(63, 72, 200);  // the operator's colour table, second row, fourth column

// The marks of the run in viewer pixels (144 dpi) of A4 pages (1190 x 1684): a signature and a
// signature-with-fingerprint on page 1, a fingerprint on page 2, all clear of the page's art
// (a grey square at the top left and a line of text below it).
struct Mark {
    int page;
    QRect area;
    int kind;
};
const Mark kMarks[] = {
    {1, QRect(600, 500, 320, 160), 1},
    {1, QRect(200, 1100, 360, 180), 3},
    {2, QRect(700, 1300, 200, 240), 2},
};

// Adapter n drives "\\.\DISPLAYn"; its first monitor is "\\.\DISPLAYn\Monitor0".
platform::DisplayAdapter adapter(int n, const std::string& monitorId)
{
    platform::DisplayAdapter a;
    a.deviceName = "\\\\.\\DISPLAY" + std::to_string(n);
    a.hasCurrentSettings = true;
    a.hasMonitor = true;
    a.monitorDeviceName = a.deviceName + "\\Monitor0";
    a.monitorDeviceId = monitorId;
    return a;
}

// The tablet's raw pen report: status, 3-byte coordinates and pressure, little-endian.
sim::Bytes penReport(uint8_t status, uint32_t x, uint32_t y, uint16_t pressure)
{
    return sim::Bytes{0x09,
                      0x41,
                      status,
                      uint8_t(x),
                      uint8_t(x >> 8),
                      uint8_t(x >> 16),
                      uint8_t(y),
                      uint8_t(y >> 8),
                      uint8_t(y >> 16),
                      uint8_t(pressure),
                      uint8_t(pressure >> 8),
                      0,
                      0};
}

bool differs(uint32_t a, uint32_t b)
{
    return qAbs(qRed(a) - qRed(b)) > 24 || qAbs(qGreen(a) - qGreen(b)) > 24 || qAbs(qBlue(a) - qBlue(b)) > 24;
}
}  // namespace

class tst_SigningRun : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString documentPath;
    QString saveDir;
    std::string documentBytes;
    uint32_t maxX = 0, maxY = 0;

    // The device position of a desktop pixel on the tablet's screen (its centre, so that the
    // program's mapping back lands on the same pixel).
    QPair<uint32_t, uint32_t> toDevice(QPoint global) const
    {
        const double x = (global.x() - kTabletScreen.left() + 0.5) * maxX / kTabletScreen.width();
        const double y = (global.y() - kTabletScreen.top() + 0.5) * maxY / kTabletScreen.height();
        return {uint32_t(x), uint32_t(y)};
    }
    // A pen tap: hover, tip down, tip up, at one desktop pixel.
    void tap(QPoint global)
    {
        const auto d = toDevice(global);
        sim::feed(kTabletPath,
                  {penReport(0xA0, d.first, d.second, 0), penReport(0xA1, d.first, d.second, 3000),
                   penReport(0xA0, d.first, d.second, 0)});
    }
    static QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    void tapButton(QWidget* window, const char* name)
    {
        auto* button = window->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        QVERIFY2(button->isVisible() && button->isEnabled(), name);
        tap(centreOf(button));
    }
    // One pen stroke across the middle of a widget: a wave with pressure rising and falling.
    void stroke(QWidget* canvas)
    {
        const QRect r(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
        std::vector<sim::Bytes> reports;
        const int steps = 60;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const QPoint p(r.left() + int(r.width() * (0.2 + 0.6 * t)),
                           r.top() + int(r.height() * (0.5 + 0.25 * std::sin(t * 2 * M_PI * 1.5))));
            const auto d = toDevice(p);
            if (i == 0)
                reports.push_back(penReport(0xA0, d.first, d.second, 0));
            reports.push_back(penReport(0xA1, d.first, d.second, uint16_t(2000 + 5000 * std::sin(t * M_PI))));
            if (i == steps)
                reports.push_back(penReport(0xA0, d.first, d.second, 0));
        }
        sim::feed(kTabletPath, reports);
    }
    static bool saveShot(const QImage& image, const QString& name)
    {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        const QString path = QStringLiteral(SCREENSHOT_DIR "/") + name;
        qInfo("screenshot %s", qPrintable(path));
        return image.save(path);
    }

    // A station of its own for one test: the operator's window with the document open and
    // the given marks placed, every message box answered ("是" to dropping results).
    std::unique_ptr<ModalAnswerer> answerer;
    std::unique_ptr<MainWindow> window;
    PdfViewer* mainViewer = nullptr;
    PdfWindow* pdfWindow = nullptr;
    SignWindow* signWindow = nullptr;
    FingerCaptureWindow* fingerWindow = nullptr;
    SignViewer* canvas = nullptr;

    void openStation(const QVector<Mark>& marks)
    {
        answerer = std::make_unique<ModalAnswerer>([](QWidget* m) {
            if (auto* box = qobject_cast<QMessageBox*>(m))
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QStringLiteral("是")) {
                        b->click();
                        return;
                    }
            ModalAnswerer::dismiss(m);
        });
        window = std::make_unique<MainWindow>();
        window->move(0, 0);
        window->resize(1600, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const auto tablet = window->devices().currentTablet();
        QVERIFY(tablet && tablet->context().hasScreen);
        maxX = tablet->context().maxX;
        maxY = tablet->context().maxY;
        mainViewer = window->findChild<PdfViewer*>(QStringLiteral("Viewer"));
        pdfWindow = window->findChild<PdfWindow*>();
        signWindow = window->findChild<SignWindow*>();
        fingerWindow = window->findChild<FingerCaptureWindow*>();
        QVERIFY(mainViewer && pdfWindow && signWindow && fingerWindow);
        canvas = signWindow->findChild<SignViewer*>();
        openWithMarks(marks);
    }
    void openWithMarks(const QVector<Mark>& marks)
    {
        bool cancelled = false;
        QVERIFY(window->openDocument(documentPath, cancelled));
        MarkList records;
        for (const Mark& m : marks)
            records.append(new MarkRecord{m.page, m.area, m.kind});
        QVERIFY(mainViewer->addMarkAreas(records, false));
        clearMarkList(records);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slot_markAreaIdChanged"));
    }
    void closeStation()
    {
        window.reset();
        answerer.reset();
    }
    void startRun()
    {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
        QTRY_VERIFY(pdfWindow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(pdfWindow));
        QTRY_VERIFY(canvas->ranges.contains(PdfWindow::EventCancel));
    }
    // "签名" and a stroke on the pad, as far as every report of it has reached the canvas.
    void openPadAndWrite()
    {
        tapButton(pdfWindow, "btnBeginSign");
        QTRY_VERIFY(signWindow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(signWindow));
        QTRY_VERIFY(canvas->ranges.contains(SignWindow::EventConfirm));
        stroke(canvas);
        QTRY_VERIFY(canvas->hasInk());
        QTest::qWait(100);  // the stroke's last reports
    }
    // "指纹" and the stand-in scanner's print.
    void openFingerAndScan()
    {
        tapButton(pdfWindow, "btnBeginFinger");
        QTRY_VERIFY(fingerWindow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(fingerWindow));
        QTRY_VERIFY_WITH_TIMEOUT(fingerWindow->findChild<QPushButton*>(QStringLiteral("btnConfirm"))->isEnabled(),
                                 10000);
        QTRY_VERIFY(canvas->ranges.contains(FingerCaptureWindow::EventConfirm));
    }
    static bool transparent(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
        return true;
    }
    // Runs `during` while the button is in its press feedback (disabled for 50 ms): from the
    // first event handled after the button went grey, so inside the feedback whatever the
    // delays of the report path.
    void duringFeedback(QPushButton* button, std::function<void()> during);

private slots:
    void initTestCase();
    void signingRunOnTheTabletScreen();
    void endingARunClosesTheSignerDialogs_data();
    void endingARunClosesTheSignerDialogs();
    void emptyPadIsNotASignature_data();
    void emptyPadIsNotASignature();
    void tapsWithinThePressFeedback_data();
    void tapsWithinThePressFeedback();
    void fingerprintPromptInEnglish();
    void unsavedResultsAskFirst_data();
    void unsavedResultsAskFirst();
    void signerIsGuided_data();
    void signerIsGuided();
    void noDeviceNoSignerWindow();
};

namespace {
// Calls a function once, when the watched button next turns disabled.
class OnDisabled : public QObject {
public:
    OnDisabled(QPushButton* button, std::function<void()> then) : button(button), then(std::move(then))
    {
        button->installEventFilter(this);
    }
    bool fired = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!fired && o == button && e->type() == QEvent::EnabledChange && !button->isEnabled()) {
            fired = true;
            QTimer::singleShot(0, this, then);
        }
        return false;
    }

private:
    QPushButton* button;
    std::function<void()> then;
};
}  // namespace

void tst_SigningRun::duringFeedback(QPushButton* button, std::function<void()> during)
{
    OnDisabled watch(button, std::move(during));
    QTRY_VERIFY(watch.fired);
    QTest::qWait(200);  // both actions are over
}

void tst_SigningRun::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the two-screen X server of run-on-two-screens.sh (run it through ctest)");
    // Qt's own texts in Chinese, as the program has them.
    installQtTranslator(*qApp, QStringLiteral("zh"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kOperatorScreen);
    QCOMPARE(screens.at(1)->geometry(), kTabletScreen);

    // Settings and templates in a home of this run's own, so that other tests running at the
    // same time cannot change or remove them.
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dataDir().startsWith(dir.path()));
    QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
    QDir(templateDir()).removeRecursively();

    // Two A4 pages with some art, so that a stamp in the wrong place or a lost page shows.
    documentBytes =
        fixtures::pdfDocument({fixtures::FixturePage{fixtures::kA4, {}, 0, fixtures::artContent(), false, {}},
                               fixtures::FixturePage{fixtures::kA4, {}, 0, fixtures::artContent(), false, {}}});
    documentPath = dir.filePath(QStringLiteral("contract.pdf"));
    QVERIFY(fixtures::writeFile(documentPath.toStdString(), documentBytes));
    saveDir = dir.filePath(QStringLiteral("signed"));
    QVERIFY(QDir().mkpath(saveDir));

    MarkList marks;
    for (const Mark& m : kMarks)
        marks.append(new MarkRecord{m.page, m.area, m.kind});
    QVERIFY(writeTemplate(QStringLiteral("contract"), marks));
    clearMarkList(marks);

    // The desktop as the tablet-screen lookup sees it: an office monitor, then the pen display.
    sim::reset();
    sim::setMonitors({sim::Monitor{"\\\\.\\DISPLAY1", 0, 0, 1920, 1080},
                      sim::Monitor{"\\\\.\\DISPLAY2", 1920, 0, 1280, 1024}});
    sim::setAdapters({adapter(1, "MONITOR\\DEL40B6\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001"),
                      adapter(2, "MONITOR\\QZM1005\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0002")});
    sim::plug(sim::standardTablet(kTabletPath), false);
}

void tst_SigningRun::signingRunOnTheTabletScreen()
{
    // Every message box is answered: "否" where there is one (do not reveal the saved file;
    // do not drop the results, unless `startAgain` says so), the template chooser picks its
    // first entry, anything else its first button.
    bool startAgain = false;
    ModalAnswerer answerer([&startAgain](QWidget* m) {
        if (auto* view = m->findChild<QListView*>(QStringLiteral("listView"))) {
            const QRect r = view->visualRect(view->model()->index(0, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            m->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(m)) {
            const QString wanted = startAgain && box->text().startsWith(QStringLiteral("当前文档已存在签名"))
                                       ? QStringLiteral("是")
                                       : QStringLiteral("否");
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == wanted) {
                    b->click();
                    return;
                }
            }
        }
        ModalAnswerer::dismiss(m);
    });
    auto seenTexts = [&answerer] {
        QStringList texts;
        for (const ModalAnswerer::Seen& s : answerer.seen)
            texts << s.text;
        return texts;
    };

    MainWindow window;
    window.move(0, 0);
    window.resize(1600, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.windowHandle()->screen() == QGuiApplication::primaryScreen());

    const auto tablet = window.devices().currentTablet();
    QVERIFY(tablet);
    const SSDeviceContext context = tablet->context();
    QVERIFY(context.hasScreen);
    QCOMPARE(context.screenRect, kTabletScreen);
    maxX = context.maxX;
    maxY = context.maxY;
    QVERIFY(maxX > 0 && maxY > 0);

    SettingConfig settings = window.currentSettings();
    settings.defaultSaveDir = saveDir;
    window.applySettings(settings);

    // The operator picks a blue pen from the colour table; the signature must come out in it.
    auto* colours = window.findChild<QTableWidget*>(QStringLiteral("tablePenColor"));
    QVERIFY(colours);
    QTest::mouseClick(colours->viewport(), Qt::LeftButton, {},
                      colours->visualRect(colours->model()->index(1, 3)).center());
    QCOMPARE(window.currentPenColor(), kPen);
    auto isInk = [](QRgb c) {
        return qAbs(qRed(c) - kPen.red()) < 40 && qAbs(qGreen(c) - kPen.green()) < 40 &&
               qAbs(qBlue(c) - kPen.blue()) < 40;
    };
    // Scaled down into a mark, the thin stroke is paler than the pen, but blue.
    auto isBluish = [](QRgb c) { return qBlue(c) > qRed(c) + 40 && qBlue(c) > qGreen(c) + 40; };

    // The operator opens the document and places the marks from the template.
    bool cancelled = false;
    QVERIFY(window.openDocument(documentPath, cancelled));
    auto* mainViewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
    QVERIFY(mainViewer);
    for (QToolButton* b : window.findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("MarkTemplate"))
            b->defaultAction()->trigger();
    QCOMPARE(mainViewer->markCount(), 3);

    auto* pdfWindow = window.findChild<PdfWindow*>();
    auto* signWindow = window.findChild<SignWindow*>();
    auto* fingerWindow = window.findChild<FingerCaptureWindow*>();
    QVERIFY(pdfWindow && signWindow && fingerWindow);
    SignViewer* canvas = signWindow->findChild<SignViewer*>();
    QVERIFY(canvas);

    // Start: the signer's document window covers the tablet's screen, with the document.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    QTRY_VERIFY(pdfWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(pdfWindow));
    QCOMPARE(pdfWindow->geometry(), kTabletScreen);
    QCOMPARE(pdfWindow->windowHandle()->screen(), QGuiApplication::screens().at(1));
    QCOMPARE(pdfWindow->viewer()->pageImageCount(), 2);
    QCOMPARE(pdfWindow->viewer()->results().size(), 3);
    QTRY_VERIFY(canvas->ranges.contains(PdfWindow::EventBeginSign));

    // Where a tag's mark shows in the signer's document, as far as it is in view.
    auto markOnScreen = [&](int index) {
        const Mark& m = kMarks[index];
        PdfViewer* v = pdfWindow->viewer();
        double sx = 1, sy = 1;
        if (!v->pageScale(m.page, &sx, &sy) || !v->pageLabel(m.page))
            return QRect();
        const QRect r(v->pageLabel(m.page)->mapToGlobal(QPoint(int(m.area.x() * sx), int(m.area.y() * sy))),
                      QSize(int(m.area.width() * sx), int(m.area.height() * sy)));
        auto* toolbarButton = pdfWindow->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        const QRect documentArea(kTabletScreen.topLeft(),
                                 QPoint(kTabletScreen.right(), toolbarButton->mapToGlobal(QPoint(0, 0)).y() - 1));
        return r.intersected(documentArea).intersected(QRect(v->mapToGlobal(QPoint(0, 0)), v->size()));
    };
    int wouldHaveCovered = 0;  // tags a dialog in the middle of the screen would have hidden

    // Signs the current tag: "签名", a stroke, "确定". With shot, the tablet's screen is
    // grabbed while the ink is on the dialog.
    auto sign = [&](int index, bool shot) {
        tapButton(pdfWindow, "btnBeginSign");
        QTRY_VERIFY(signWindow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(signWindow));
        // The dialog is on the tablet's screen and leaves the mark being signed in sight,
        // where there is room above or below it.
        const QRect dialog = signWindow->frameGeometry();
        QVERIFY(kTabletScreen.contains(dialog));
        const QRect mark = markOnScreen(index);
        QVERIFY(!mark.isEmpty());
        QRect centred(QPoint(0, 0), dialog.size());
        centred.moveCenter(kTabletScreen.center());
        wouldHaveCovered += centred.intersects(mark) ? 1 : 0;
        const int margin = 2;
        const bool room = mark.top() - kTabletScreen.top() >= dialog.height() + margin ||
                          kTabletScreen.bottom() - mark.bottom() >= dialog.height() + margin ||
                          mark.left() - kTabletScreen.left() >= dialog.width() + margin ||
                          kTabletScreen.right() - mark.right() >= dialog.width() + margin;
        qInfo("tag %d at %d,%d %dx%d, dialog at %d,%d", index + 1, mark.x(), mark.y(), mark.width(), mark.height(),
              dialog.x(), dialog.y());
        if (room)
            QVERIFY2(!dialog.intersects(mark), qPrintable(QStringLiteral("tag %1 hidden").arg(index + 1)));
        if (shot) {
            QTest::qWait(100);
            QVERIFY(saveShot(QGuiApplication::screens().at(1)->grabWindow(0).toImage(),
                             QStringLiteral("signer-dialog-beside-tag%1.png").arg(index + 1)));
        }
        QTRY_VERIFY(canvas->ranges.contains(SignWindow::EventConfirm));
        stroke(canvas);
        // Every report of the stroke has reached the canvas once its far end carries ink.
        auto inkAtEnd = [&] {
            const QImage& ink = canvas->canvasImage();
            const int x = int(ink.width() * 0.8);
            for (int y = 0; y < ink.height(); ++y)
                for (int dx = -6; dx <= 0; ++dx)
                    if (isInk(ink.pixel(x + dx, y)))
                        return true;
            return false;
        };
        QTRY_VERIFY(inkAtEnd());
        QTest::qWait(100);  // the last repaint
        if (shot) {
            const QImage screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
            QCOMPARE(screen.size(), kTabletScreen.size());
            QVERIFY(saveShot(screen, QStringLiteral("signer-screen-signing.png")));
            // The stroke is on screen, in the operator's colour.
            const QRect c(canvas->mapToGlobal(QPoint(0, 0)) - kTabletScreen.topLeft(), canvas->size());
            int ink = 0;
            for (int y = c.top(); y <= c.bottom(); ++y)
                for (int x = c.left() + c.width() / 5; x < c.left() + c.width() * 4 / 5; ++x)
                    ink += isInk(screen.pixel(x, y)) ? 1 : 0;
            QVERIFY2(ink > 300, qPrintable(QString::number(ink)));
            // Under the dialog it is the signer's document window that fills the screen: its
            // toolbar strip on screen is the window's own rendering.
            const QImage own = pdfWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(own.size(), kTabletScreen.size());
            int same = 0, total = 0;
            for (int y = own.height() - 60; y < own.height() - 20; y += 4)
                for (int x = 0; x < own.width(); x += 4, ++total)
                    same += screen.pixel(x, y) == own.pixel(x, y) ? 1 : 0;
            qInfo("toolbar pixels as the window draws them: %d of %d", same, total);
            QVERIFY2(same > total * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(same).arg(total)));
        }
        tapButton(signWindow, "btnConfirm");
        QTRY_VERIFY(!signWindow->isVisible());
        QTRY_VERIFY(!mainViewer->results().value(index).signImage.isNull());
        QVERIFY(!mainViewer->results().value(index).stampImage.isNull());
    };
    // Gives the current tag a fingerprint: "指纹", wait for the print, "确定" of the dialog.
    auto finger = [&](int index, bool shot) {
        tapButton(pdfWindow, "btnBeginFinger");
        QTRY_VERIFY(fingerWindow->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(fingerWindow));
        QImage print;
        QTRY_VERIFY_WITH_TIMEOUT(fingerWindow->capturedImage(print), 10000);
        // The signer sees the print and the dialog's "确定" come alive.
        QTRY_VERIFY(fingerWindow->findChild<QPushButton*>(QStringLiteral("btnConfirm"))->isEnabled());
        QTRY_VERIFY(canvas->ranges.contains(FingerCaptureWindow::EventConfirm));
        if (shot) {
            QTest::qWait(200);
            const QImage screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
            QVERIFY(saveShot(screen, QStringLiteral("signer-screen-fingerprint.png")));
            // The print is shown in the dialog, which sits on the tablet's screen.
            const QRect d = fingerWindow->frameGeometry().translated(-kTabletScreen.topLeft());
            QVERIFY(QRect(QPoint(0, 0), kTabletScreen.size()).contains(d));
            int ridges = 0;
            for (int y = d.top(); y <= d.bottom(); ++y)
                for (int x = d.left(); x <= d.right(); ++x) {
                    const QRgb c = screen.pixel(x, y);
                    ridges += qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60 ? 1 : 0;
                }
            qInfo("print pixels on screen: %d", ridges);
            QVERIFY2(ridges > 500, qPrintable(QString::number(ridges)));
        }
        tapButton(fingerWindow, "btnConfirm");
        QTRY_VERIFY(!fingerWindow->isVisible());
        QTRY_VERIFY(!mainViewer->results().value(index).fingerImage.isNull());
    };

    // "下一个签名" brings the next tag into the signer's view, and the operator's view follows.
    auto nextTag = [&](int index) {
        const Mark& m = kMarks[index];
        auto* toolbarButton = pdfWindow->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        const QRect documentArea(
            kTabletScreen.topLeft(),
            QPoint(kTabletScreen.right(), toolbarButton->mapToGlobal(QPoint(0, 0)).y() - 1));
        auto shownAt = [&] {
            PdfViewer* v = pdfWindow->viewer();
            double sx = 1, sy = 1;
            if (!v->pageScale(m.page, &sx, &sy) || !v->pageLabel(m.page))
                return QRect();
            return QRect(
                v->pageLabel(m.page)->mapToGlobal(QPoint(int(m.area.x() * sx), int(m.area.y() * sy))),
                QSize(int(m.area.width() * sx), int(m.area.height() * sy)));
        };
        tapButton(pdfWindow, "btnNextSign");
        QTRY_COMPARE(pdfWindow->currentTagCursor(), index + 1);
        QTRY_VERIFY2(documentArea.contains(shownAt()), qPrintable(QStringLiteral("tag %1").arg(index + 1)));
        QTRY_COMPARE(mainViewer->scrollOffset(), pdfWindow->viewer()->scrollOffset());
        QCOMPARE(mainViewer->currentPage(), m.page);
    };

    nextTag(0);
    if (QTest::currentTestFailed())
        return;
    sign(0, true);
    if (QTest::currentTestFailed())
        return;
    nextTag(1);
    if (QTest::currentTestFailed())
        return;
    // Navigation brings a tag to the top of the view, where no dialog covers it; the signer may
    // scroll it into the middle of the screen, where a centred dialog would hide it.
    {
        const int down = kTabletScreen.center().y() - markOnScreen(1).center().y();
        pdfWindow->viewer()->scrollBy(-down);
        QTRY_VERIFY(qAbs(markOnScreen(1).center().y() - kTabletScreen.center().y()) < 40);
    }
    sign(1, false);
    if (QTest::currentTestFailed())
        return;
    finger(1, true);
    if (QTest::currentTestFailed())
        return;
    nextTag(2);
    if (QTest::currentTestFailed())
        return;
    finger(2, false);
    if (QTest::currentTestFailed())
        return;

    // The placement was put to the test: the middle of the screen would have hidden a tag.
    QVERIFY(wouldHaveCovered > 0);

    // "确定" of the signer window finishes the run and asks the operator to save.
    QTRY_VERIFY(pdfWindow->findChild<QPushButton*>(QStringLiteral("btnConfirm"))->isEnabled());
    tapButton(pdfWindow, "btnConfirm");
    QTRY_VERIFY(!pdfWindow->isVisible());
    QTRY_VERIFY(seenTexts().contains(QStringLiteral("签名完成，请保存文档！")));

    // The operator's window shows the three stamps; saving is possible.
    const QVector<SignResult> results = mainViewer->results();
    QCOMPARE(results.size(), 3);
    for (const SignResult& r : results)
        QVERIFY(!r.stampImage.isNull());
    auto* save = window.findChild<QToolButton*>(QStringLiteral("toolBtnSave"));
    QVERIFY(save->isEnabled());
    mainViewer->gotoPage(1);
    QTest::qWait(200);
    const QImage operatorShot = window.grab().toImage();
    QVERIFY(saveShot(operatorShot, QStringLiteral("operator-with-results.png")));
    {
        // The first stamp is drawn where its mark was, in the displayed page.

        QLabel* page = mainViewer->pageLabel(1);
        double sx = 1, sy = 1;
        QVERIFY(mainViewer->pageScale(1, &sx, &sy));
        const QRect area = kMarks[0].area;
        const QPoint topLeft = page->mapTo(&window, QPoint(int(area.x() * sx), int(area.y() * sy)));
        const QRect shown(topLeft, QSize(int(area.width() * sx), int(area.height() * sy)));
        int ink = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y)
            for (int x = shown.left(); x <= shown.right(); ++x)
                ink += operatorShot.rect().contains(x, y) && isBluish(operatorShot.pixel(x, y)) ? 1 : 0;
        QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
    }

    // Save into the configured folder; "否" to revealing the file.
    save->defaultAction()->trigger();
    QTRY_VERIFY(seenTexts().contains(QStringLiteral("文档已保存，是否立即查看?")));
    const QStringList saved = QDir(saveDir).entryList({QStringLiteral("contract_signed_*.pdf")}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    // Named after the opened file and the time of saving.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^contract_signed_\\d{14}\\.pdf$")).match(saved.first()).hasMatch(),
        qPrintable(saved.first()));
    QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);  // no temporary left
    const std::string savedPath = QDir(saveDir).filePath(saved.first()).toStdString();

    // The opened file is untouched.
    QVERIFY(fixtures::readFile(documentPath.toStdString()) == documentBytes);

    // The pen's strokes are saved as vector ink: the only picture on the first page is the
    // print of its signature-and-fingerprint mark, the signature-only mark has none.
    {
        QProcess images;
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QStringLiteral("-f"), QStringLiteral("1"),
                                                   QStringLiteral("-l"), QStringLiteral("1"),
                                                   QString::fromStdString(savedPath)});
        QVERIFY(images.waitForFinished(60000) && images.exitCode() == 0);
        int pictures = 0;
        const QString listing = QString::fromLatin1(images.readAllStandardOutput());
        for (const QString& line : listing.split(QLatin1Char('\n')))
            if (line.simplified().split(QLatin1Char(' ')).value(2) == QLatin1String("image"))
                ++pictures;
        QVERIFY2(pictures == 1, qPrintable(listing));
    }

    // Rendered at the viewer's 144 dpi, the copy differs from the original only inside the
    // marks of the right page, and inside every mark.
    for (int pageIndex = 0; pageIndex < 2; ++pageIndex) {
        const fixtures::Raster before = fixtures::renderBytes(documentBytes, pageIndex, 144);
        const fixtures::Raster after = fixtures::renderFile(savedPath, pageIndex, 144);
        QVERIFY(before.valid() && after.valid());
        QCOMPARE(after.width, before.width);
        QCOMPARE(after.height, before.height);
        QImage view(after.width, after.height, QImage::Format_ARGB32);
        for (int y = 0; y < after.height; ++y)
            std::copy_n(&after.pixels[size_t(y) * after.width], after.width,
                        reinterpret_cast<uint32_t*>(view.scanLine(y)));
        QVERIFY(saveShot(view, QStringLiteral("saved-page%1.png").arg(pageIndex + 1)));
        QVector<QRect> areas;
        QVector<long> inside;
        for (const Mark& m : kMarks)
            if (m.page == pageIndex + 1) {
                areas << m.area.adjusted(-3, -3, 3, 3);  // rounding to page units and antialiasing
                inside << 0;
            }
        long outside = 0;
        QPoint firstOutside;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                if (!differs(before.at(x, y), after.at(x, y)))
                    continue;
                bool in = false;
                for (int i = 0; i < areas.size(); ++i)
                    if (areas[i].contains(x, y)) {
                        ++inside[i];
                        in = true;
                    }
                if (!in && outside++ == 0)
                    firstOutside = QPoint(x, y);
            }
        QVERIFY2(outside == 0,
                 qPrintable(QStringLiteral("page %1: %2 changed pixels outside the marks, first at %3,%4")
                                .arg(pageIndex + 1)
                                .arg(outside)
                                .arg(firstOutside.x())
                                .arg(firstOutside.y())));
        // What each mark holds: signature ink where a signature was wanted, the red
        // print where a fingerprint was, and nothing of the other kind.
        int k = 0;
        for (const Mark& m : kMarks) {
            if (m.page != pageIndex + 1)
                continue;
            long ink = 0, print = 0;
            const QRect a = areas[k++];
            for (int y = a.top(); y <= a.bottom(); ++y)
                for (int x = a.left(); x <= a.right(); ++x) {
                    const uint32_t c = after.at(x, y);
                    if (isBluish(c))
                        ++ink;
                    else if (qRed(c) > qGreen(c) + 50 && qRed(c) > qBlue(c) + 50)
                        ++print;
                }
            const QString what = QStringLiteral("page %1 kind %2: ink %3, print %4")
                                     .arg(m.page)
                                     .arg(m.kind)
                                     .arg(ink)
                                     .arg(print);
            qInfo("%s", qPrintable(what));
            QVERIFY2((m.kind & 1) ? ink > 200 : ink < 20, qPrintable(what));
            QVERIFY2((m.kind & 2) ? print > 500 : print == 0, qPrintable(what));
        }
        for (int i = 0; i < areas.size(); ++i)
            QVERIFY2(inside[i] > 200, qPrintable(QStringLiteral("page %1 mark %2: %3 changed pixels")
                                                     .arg(pageIndex + 1)
                                                     .arg(i + 1)
                                                     .arg(inside[i])));
    }

    // A second run in the same windows: the operator confirms dropping the results, the signer
    // starts afresh at the first tag, signs it and cancels. The operator keeps what was signed.
    startAgain = true;
    const int boxesBefore = answerer.seen.size();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    QCOMPARE(answerer.seen.size(), boxesBefore + 1);
    QCOMPARE(answerer.seen.last().text, QStringLiteral("当前文档已存在签名，结果将不被保存，是否继续?"));
    QTRY_VERIFY(pdfWindow->isVisible());
    QCOMPARE(pdfWindow->geometry(), kTabletScreen);
    for (const SignResult& r : pdfWindow->viewer()->results())
        QVERIFY(r.stampImage.isNull());
    QVERIFY(pdfWindow->isButtonEnabled(PdfWindow::EventBeginSign));
    QVERIFY(!pdfWindow->isButtonEnabled(PdfWindow::EventBeginFinger));
    QVERIFY(!pdfWindow->isButtonEnabled(PdfWindow::EventConfirm));
    QTRY_VERIFY(canvas->ranges.contains(PdfWindow::EventBeginSign));
    sign(0, false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(mainViewer->results().value(1).stampImage.isNull());  // the first run's are gone
    tapButton(pdfWindow, "btnCancel");
    QTRY_VERIFY(!pdfWindow->isVisible());
    QTest::qWait(100);
    QCOMPARE(answerer.seen.size(), boxesBefore + 1);  // cancelling asks nothing
    QCOMPARE(mainViewer->results().size(), 3);
    QVERIFY(!mainViewer->results().value(0).stampImage.isNull());
    QVERIFY(save->isEnabled());
    QVERIFY(!answerer.stuck);
}

void tst_SigningRun::endingARunClosesTheSignerDialogs_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("finger");
    for (const char* how : {"the operator's 取消", "关闭文档", "Escape on the signer window", "opening a document",
                            "starting a new run"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 while signing").arg(QString::fromUtf8(how))))
            << QString::fromUtf8(how) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 while giving a fingerprint").arg(QString::fromUtf8(how))))
            << QString::fromUtf8(how) << true;
    }
}

// However a run ends, the dialog the signer had open goes with it, the scan stops, ink and
// print are dropped, and a tap where the old dialog's "确定" was signs nothing in the next run.
void tst_SigningRun::endingARunClosesTheSignerDialogs()
{
    QFETCH(QString, how);
    QFETCH(bool, finger);
    const QVector<Mark> marks{{1, QRect(600, 500, 320, 160), finger ? 2 : 1}, {2, QRect(700, 1300, 320, 160), 1}};
    openStation(marks);
    startRun();
    QWidget* dialog = finger ? static_cast<QWidget*>(fingerWindow) : signWindow;
    if (finger)
        openFingerAndScan();
    else
        openPadAndWrite();
    if (QTest::currentTestFailed())
        return;
    auto* oldConfirm = dialog->findChild<QPushButton*>(QStringLiteral("btnConfirm"));
    const QPoint staleConfirm = centreOf(oldConfirm);
    QVERIFY(finger ? fingerWindow->hasCaptureThread() : !transparent(canvas->canvasImage()));

    if (how == QStringLiteral("the operator's 取消")) {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    } else if (how == QStringLiteral("关闭文档")) {
        for (QToolButton* b : window->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("CloseDoc"))
                b->defaultAction()->trigger();
    } else if (how == QStringLiteral("Escape on the signer window")) {
        QTest::keyClick(pdfWindow, Qt::Key_Escape);
    } else if (how == QStringLiteral("opening a document")) {
        bool cancelled = false;
        QVERIFY(window->openDocument(documentPath, cancelled));
    } else {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    }
    const bool runGoesOn = how == QStringLiteral("starting a new run");
    QTRY_COMPARE(pdfWindow->isVisible(), runGoesOn);
    QTRY_VERIFY(!signWindow->isVisible());
    QVERIFY(!fingerWindow->isVisible());
    QVERIFY(!fingerWindow->hasCaptureThread());
    QImage print;
    QVERIFY(!fingerWindow->capturedImage(print));
    QVERIFY(transparent(canvas->canvasImage()));
    QVERIFY(!canvas->hasInk());

    // The next run starts clean: the first tag's step is up, nothing is signed, and the pen
    // where the old "确定" was does not sign for the new signer.
    if (!runGoesOn) {
        if (mainViewer->markCount() == 0)
            openWithMarks(marks);
        startRun();
    }
    QTRY_VERIFY(canvas->ranges.contains(PdfWindow::EventBeginSign));
    QVERIFY(pdfWindow->isButtonEnabled(finger ? PdfWindow::EventBeginFinger : PdfWindow::EventBeginSign));
    tap(staleConfirm);
    QTest::qWait(300);
    QVERIFY(!signWindow->isVisible() && !fingerWindow->isVisible());
    for (const SignResult& r : pdfWindow->viewer()->results())
        QVERIFY(r.stampImage.isNull());
    for (const SignResult& r : mainViewer->results())
        QVERIFY(r.stampImage.isNull());
    QVERIFY(pdfWindow->isButtonEnabled(finger ? PdfWindow::EventBeginFinger : PdfWindow::EventBeginSign));
    // And the new signer finds a fresh dialog.
    if (finger) {
        tapButton(pdfWindow, "btnBeginFinger");
        QTRY_VERIFY(fingerWindow->isVisible());
        QVERIFY(!fingerWindow->findChild<QPushButton*>(QStringLiteral("btnConfirm"))->isEnabled());
    } else {
        tapButton(pdfWindow, "btnBeginSign");
        QTRY_VERIFY(signWindow->isVisible());
        QVERIFY(transparent(canvas->canvasImage()));
    }
    closeStation();
}

void tst_SigningRun::emptyPadIsNotASignature_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("hint");
    QTest::newRow("Chinese") << false << QString::fromUtf8("请先签名");
    QTest::newRow("English") << true << QStringLiteral("Please sign first");
}

// "确定" on an empty pad, or after a mere touch of the pen, is refused with a hint on the pad;
// "取消" still works, and writing then confirms.
void tst_SigningRun::emptyPadIsNotASignature()
{
    QFETCH(bool, english);
    QFETCH(QString, hint);
    openStation({{1, QRect(600, 500, 320, 160), 1}});
    QTest::mouseClick(window->findChild<QPushButton*>(english ? QStringLiteral("btnEN") : QStringLiteral("btnCN")),
                      Qt::LeftButton);
    startRun();
    tapButton(pdfWindow, "btnBeginSign");
    QTRY_VERIFY(signWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(signWindow));
    QTRY_VERIFY(canvas->ranges.contains(SignWindow::EventConfirm));

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1)
            tap(centreOf(canvas));  // a touch of the pen is no signature either
        tapButton(signWindow, "btnConfirm");
        QTRY_VERIFY(signWindow->isHintShown());
        QCOMPARE(signWindow->hintText(), hint);
        QVERIFY(signWindow->isVisible());
        QVERIFY(pdfWindow->viewer()->results().value(0).stampImage.isNull());
        QVERIFY(mainViewer->results().isEmpty() || mainViewer->results().value(0).stampImage.isNull());
        QVERIFY(!pdfWindow->isButtonEnabled(PdfWindow::EventConfirm));
    }
    // What the signer sees: the note in the middle of the pad.
    QTest::qWait(100);
    const QImage screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
    QVERIFY(saveShot(screen, QStringLiteral("signer-empty-pad-%1.png").arg(english ? "en" : "zh")));
    auto* note = signWindow->findChild<QLabel*>(QStringLiteral("labHint"));
    QVERIFY(note && note->isVisible());
    const QRect shown(note->mapToGlobal(QPoint(0, 0)) - kTabletScreen.topLeft(), note->size());
    int dark = 0, light = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const int g = qGray(screen.pixel(x, y));
            dark += g < 130 ? 1 : 0;
            light += g > 220 ? 1 : 0;
        }
    QVERIFY2(dark > shown.width() * shown.height() / 2 && light > 50,
             qPrintable(QStringLiteral("dark %1, light %2").arg(dark).arg(light)));
    // The note goes by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!signWindow->isHintShown(), 5000);

    // "取消" is never blocked; signing for real then confirms.
    tapButton(signWindow, "btnCancel");
    QTRY_VERIFY(!signWindow->isVisible());
    QVERIFY(pdfWindow->isButtonEnabled(PdfWindow::EventBeginSign));
    openPadAndWrite();
    tapButton(signWindow, "btnConfirm");
    QTRY_VERIFY(!signWindow->isVisible());
    QTRY_VERIFY(!mainViewer->results().value(0).stampImage.isNull());
    QVERIFY(pdfWindow->isButtonEnabled(PdfWindow::EventConfirm));
    closeStation();
}

void tst_SigningRun::tapsWithinThePressFeedback_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("handwriting: 确定, then 取消 within its feedback") << "sign:btnConfirm" << "sign:btnCancel";
    QTest::newRow("fingerprint: 重按, then 取消 within its feedback") << "finger:btnRescan" << "finger:btnCancel";
    QTest::newRow("document: 签名, then 取消 within its feedback") << "pdf:btnBeginSign" << "pdf:btnCancel";
}

// A second tap lands while the first button is still in its press feedback and closes the
// window: the first button's action, coming after, finds its window gone and does nothing.
void tst_SigningRun::tapsWithinThePressFeedback()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString where = first.section(QLatin1Char(':'), 0, 0);
    openStation({{1, QRect(600, 500, 320, 160), where == QLatin1String("finger") ? 2 : 1}});
    startRun();
    QWidget* target = pdfWindow;
    if (where == QLatin1String("sign")) {
        openPadAndWrite();
        target = signWindow;
    } else if (where == QLatin1String("finger")) {
        openFingerAndScan();
        target = fingerWindow;
    }
    if (QTest::currentTestFailed())
        return;
    auto* firstButton = target->findChild<QPushButton*>(first.section(QLatin1Char(':'), 1));
    auto* secondButton = target->findChild<QPushButton*>(second.section(QLatin1Char(':'), 1));
    QVERIFY(firstButton && secondButton);
    const QPoint secondAt = centreOf(secondButton);
    tapButton(target, qPrintable(first.section(QLatin1Char(':'), 1)));
    duringFeedback(firstButton, [&] {
        tap(secondAt);
        QTRY_VERIFY(!target->isVisible());
    });

    QVERIFY(!target->isVisible());
    QVERIFY(!signWindow->isVisible());
    QVERIFY(!fingerWindow->isVisible());
    QVERIFY(!fingerWindow->hasCaptureThread());
    for (const SignResult& r : pdfWindow->viewer()->results())
        QVERIFY(r.stampImage.isNull());
    for (const SignResult& r : mainViewer->results())
        QVERIFY(r.stampImage.isNull());
    if (target != pdfWindow)
        QVERIFY(pdfWindow->isVisible());
    closeStation();
}

// In English the fingerprint dialog asks in English for the confirmation, too.
void tst_SigningRun::fingerprintPromptInEnglish()
{
    openStation({{1, QRect(600, 500, 320, 160), 2}});
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnEN")), Qt::LeftButton);
    startRun();
    openFingerAndScan();
    if (QTest::currentTestFailed())
        return;
    auto* title = fingerWindow->findChild<QLabel*>(QStringLiteral("labTitle"));
    QTRY_COMPARE(title->text(), QStringLiteral("Please click Confirm to submit the fingerprint"));
    QTest::qWait(100);
    QVERIFY(saveShot(QGuiApplication::screens().at(1)->grabWindow(0).toImage(),
                     QStringLiteral("signer-fingerprint-english.png")));
    // The prompt's line on screen is the dialog's own rendering of that text.
    const QImage own = fingerWindow->grab().toImage();
    const QRect line(title->mapTo(fingerWindow, QPoint(0, 0)), title->size());
    int ink = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            ink += qGray(own.pixel(x, y)) < 100 ? 1 : 0;
    QVERIFY2(ink > 200, qPrintable(QString::number(ink)));
    tapButton(fingerWindow, "btnConfirm");
    QTRY_VERIFY(!fingerWindow->isVisible());
    QTRY_VERIFY(!mainViewer->results().value(0).fingerImage.isNull());
    closeStation();
}

void tst_SigningRun::unsavedResultsAskFirst_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("english");
    for (const char* action : {"close", "open another", "quit", "new run"})
        for (const char* answer : {"取消", "保存", "不保存"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(action), QString::fromUtf8(answer))))
                << QString::fromLatin1(action) << QString::fromUtf8(answer) << false;
    // The same question in the English window, with Qt's English buttons.
    QTest::newRow("close, Cancel, in English") << "close" << "Cancel" << true;
    QTest::newRow("quit, Don't Save, in English") << "quit" << "Don't Save" << true;
}

// The signer signs and finishes; then the operator closes the document, opens another, quits
// or starts a new run. The question comes first: "取消" keeps everything, "保存" saves and
// goes on, "不保存" goes on without a copy.
void tst_SigningRun::unsavedResultsAskFirst()
{
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(bool, english);
    QTranslator* translator = nullptr;
    if (english) {
        translator = new QTranslator(qApp);
        QVERIFY(translator->load(QStringLiteral(":/translations/penvora_en.qm")));
        QCoreApplication::installTranslator(translator);
    }
    const auto dropTranslator = qScopeGuard([&translator] {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    });
    openStation({{1, QRect(600, 500, 320, 160), 1}});
    QDir(saveDir).removeRecursively();
    QVERIFY(QDir().mkpath(saveDir));
    SettingConfig settings = window->currentSettings();
    settings.defaultSaveDir = saveDir;
    window->applySettings(settings);
    startRun();
    openPadAndWrite();
    tapButton(signWindow, "btnConfirm");
    QTRY_VERIFY(!signWindow->isVisible());
    QTRY_VERIFY(!mainViewer->results().value(0).stampImage.isNull());
    QTRY_VERIFY(pdfWindow->findChild<QPushButton*>(QStringLiteral("btnConfirm"))->isEnabled());
    tapButton(pdfWindow, "btnConfirm");
    QTRY_VERIFY(!pdfWindow->isVisible());

    const QString question = english ? QStringLiteral("The signatures have not been saved. Save the signed document?")
                                     : QStringLiteral("签名结果尚未保存，是否保存签名文档?");
    const QString saveAnswer = english ? QStringLiteral("Save") : QStringLiteral("保存");
    const QString keepAnswer = english ? QStringLiteral("Cancel") : QStringLiteral("取消");
    QStringList asked;
    answerer = std::make_unique<ModalAnswerer>([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        if (box && box->text() == question) {
            asked << box->text();
            if (asked.size() == 1 && action == QLatin1String("close") && answer == keepAnswer)
                QVERIFY(saveShot(box->grab().toImage(),
                                 QStringLiteral("unsaved-question-%1.png").arg(english ? "en" : "zh")));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer) {
                    b->click();
                    return;
                }
        }
        if (box)
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("否") || b->text() == QStringLiteral("No")) {
                    b->click();
                    return;
                }
        ModalAnswerer::dismiss(m);
    });
    QSignalSpy closed(window.get(), &MainWindow::closed);
    if (action == QLatin1String("close")) {
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("toolBtnClose")), Qt::LeftButton);
    } else if (action == QLatin1String("open another")) {
        bool cancelled = false;
        window->openDocument(documentPath, cancelled);
    } else if (action == QLatin1String("quit")) {
        window->close();
    } else {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    }
    QTRY_COMPARE(asked.size(), 1);
    const int copies = QDir(saveDir).entryList({QStringLiteral("contract_signed_*.pdf")}, QDir::Files).size();
    QCOMPARE(copies, answer == saveAnswer ? 1 : 0);
    if (answer == keepAnswer) {
        QVERIFY(window->isVisible());
        QCOMPARE(mainViewer->pageImageCount(), 2);
        QVERIFY(!mainViewer->results().value(0).stampImage.isNull());
        QVERIFY(!pdfWindow->isVisible());
        QCOMPARE(closed.count(), 0);
    } else if (action == QLatin1String("close")) {
        QCOMPARE(mainViewer->pageImageCount(), 0);
    } else if (action == QLatin1String("open another")) {
        QCOMPARE(mainViewer->pageImageCount(), 2);
        QVERIFY(mainViewer->results().isEmpty());
    } else if (action == QLatin1String("quit")) {
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(closed.count(), 1);
    } else {
        QTRY_VERIFY(pdfWindow->isVisible());
        QVERIFY(pdfWindow->viewer()->results().value(0).stampImage.isNull());
    }
    QVERIFY(!answerer->stuck);
    closeStation();
}

void tst_SigningRun::signerIsGuided_data()
{
    QTest::addColumn<QRect>("mark");
    QTest::newRow("a wide signature line low on page 2") << QRect(200, 1300, 600, 200);
    QTest::newRow("a tall signature box low on page 2") << QRect(400, 1150, 200, 320);
}

// The signer's window opens on the tag, not on the top of the document: the tag is framed
// and says what to do; the pad takes its shape.
void tst_SigningRun::signerIsGuided()
{
    QFETCH(QRect, mark);
    openStation({{2, mark, 1}});
    startRun();
    QWidget* frame = nullptr;
    QTRY_VERIFY((frame = pdfWindow->currentTagHighlight()) != nullptr);
    QCOMPARE(pdfWindow->currentTagPrompt(), QStringLiteral("请在此签名"));
    QTest::qWait(200);
    const QImage screen = QGuiApplication::screens().at(1)->grabWindow(0).toImage();
    QVERIFY(saveShot(screen, QStringLiteral("signer-guided-%1.png").arg(QTest::currentDataTag()[2] == 'w' ? "wide" : "tall")));
    // The frame lies wholly in what the signer sees of the document, above the toolbar.
    const QRect onScreen(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    const QRect seen(pdfWindow->mapToGlobal(QPoint(0, 0)), QSize(pdfWindow->width(), pdfWindow->height() - 100));
    QVERIFY2(seen.contains(onScreen), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height())));
    // And it is drawn there: orange along its left edge.
    const QRect local = onScreen.translated(-kTabletScreen.topLeft());
    int orange = 0;
    for (int y = local.top() + 8; y < local.bottom() - 8; ++y)
        for (int x = local.left(); x < local.left() + 6; ++x) {
            const QColor c(screen.pixel(x, y));
            orange += c.red() > 220 && c.green() > 100 && c.green() < 170 && c.blue() < 60 ? 1 : 0;
        }
    QVERIFY2(orange > (local.height() - 16) * 2, qPrintable(QString::number(orange)));

    // The pad has the mark's shape (within a few per cent) and is at least as tall as before.
    tapButton(pdfWindow, "btnBeginSign");
    QTRY_VERIFY(signWindow->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(signWindow));
    QTest::qWait(100);
    QVERIFY(saveShot(QGuiApplication::screens().at(1)->grabWindow(0).toImage(),
                     QStringLiteral("signer-pad-%1.png").arg(QTest::currentDataTag()[2] == 'w' ? "wide" : "tall")));
    const double markAspect = double(mark.width()) / mark.height();
    const double padAspect = double(canvas->width()) / canvas->height();
    QVERIFY2(qAbs(padAspect - markAspect) / markAspect < 0.05, qPrintable(QString::number(padAspect)));
    QVERIFY(canvas->height() >= 350);
    QVERIFY(kTabletScreen.contains(QRect(signWindow->mapToGlobal(QPoint(0, 0)), signWindow->size())));
    closeStation();
}

// Without any signing device "开始签名" says so in the operator's window; no signer window
// comes up anywhere.
void tst_SigningRun::noDeviceNoSignerWindow()
{
    openStation({{1, QRect(600, 500, 320, 160), 1}});
    auto* devState = window->findChild<QToolButton*>(QStringLiteral("toolBtnDevState"));
    sim::unplug(kTabletPath, true);
    QTRY_COMPARE_WITH_TIMEOUT(devState->text(), QStringLiteral("未连接"), 5000);
    QStringList texts;
    answerer = std::make_unique<ModalAnswerer>([&](QWidget* m) {
        if (auto* box = qobject_cast<QMessageBox*>(m)) {
            texts << box->text();
            QVERIFY(saveShot(box->grab().toImage(), QStringLiteral("no-device-zh.png")));
            QCOMPARE(box->parentWidget(), window.get());
            QVERIFY(box->informativeText().contains(QStringLiteral("--simulated-pen-display")));
        }
        ModalAnswerer::dismiss(m);
    });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnSign")), Qt::LeftButton);
    QTRY_COMPARE(texts, QStringList{QStringLiteral("未检测到签名设备，无法开始签名。")});
    QTest::qWait(100);
    QVERIFY(!pdfWindow->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == window.get(), w->metaObject()->className());
    closeStation();
    sim::plug(sim::standardTablet(kTabletPath), true);
}

QTEST_MAIN(tst_SigningRun)
#include "tst_SigningRun.moc"
