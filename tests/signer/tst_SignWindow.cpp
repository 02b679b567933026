// The handwriting dialog: its form, the layout every ink area preset gives, pen ranges that
// follow the dialog (also while the buttons are hidden and after a drag by the title band),
// button events, texts, press feedback and the keyboard.
#include "common/StyleSheet.h"
#include "config/SettingConfig.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Drives real dialogs with configurations, synthetic mouse and key events and pen packets, then
// reads back geometry, texts, signals and ink pixels. A typical test makes a new SignWindow,
// applies a configuration from config() and, where events or ink matter, shows it and waits for
// exposure before acting. Buttons go by event id: id n is kButtons[n - 1], and the same number
// keys the button's pen range on the viewer and is the argument of windowRCEvent and rangeClicked.
// Stroke state is static in SignViewer and outlives a dialog, so init() resets it before a test
// runs.
const char* const kButtons[] = {"btnCancel", "btnClean", "btnConfirm"};

// The search has to be recursive, as it is by default, because the buttons are children of the
// frame and not of the dialog. An unknown name gives null, and most callers dereference the result
// at once, so a renamed widget crashes the test here.
QPushButton* button(SignWindow& w, const char* name)
{
    return w.findChild<QPushButton*>(name);
}
QLabel* title(SignWindow& w)
{
    return w.findChild<QLabel*>("labTitle");
}

// Fields not named here keep the SettingConfig defaults, but the title is written even when no
// text is given, so it is then empty. The two flags hide when true: config(1, true) is mode 1
// without its title and with its buttons.
SettingConfig config(int mode, bool titleHidden = false, bool buttonsHidden = false, const QString& text = {})
{
    SettingConfig c;
    c.signAreaMode = mode;
    c.signTitleHidden = titleHidden;
    c.signButtonsHidden = buttonsHidden;
    c.signTitle = text;
    return c;
}

// Adds the widget's screen position to its own size. This works for nested widgets and before the
// dialog is shown, which makes the result directly comparable with the pen ranges, themselves in
// screen coordinates.
QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// A mouse event at a point of the dialog, delivered as the window system would: to the
// widget under the point, from where unused events travel up to the dialog.
void mouse(SignWindow& w, QEvent::Type type, QPoint atDialog, QPoint globalOffset = {})
{
    // childAt gives null for a point outside the dialog, and the event then goes to the dialog
    // itself. A drag gets there: pressed at (0, 0), once the dialog has moved by (30, 20) the same
    // screen point is (-30, -20) in it.
    QWidget* target = w.childAt(atDialog);
    if (!target)
        target = &w;
    // Follows Qt's convention: a release no longer counts its button as held, and a move names no
    // changed button. A move made here therefore claims the left button is down, even one sent
    // after a release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The local position stays at atDialog while globalOffset shifts the screen position alone.
    // The receiver has to work from the global position to see how far the mouse went.
    QMouseEvent event(type, target->mapFrom(&w, atDialog), w.mapToGlobal(atDialog) + globalOffset, changed,
                      held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at `at`, moves the mouse by `by` (in two steps) and releases.
void drag(SignWindow& w, QPoint at, QPoint by)
{
    // Taken before the press, since the dialog may move during the drag and would carry a local
    // point along with it. For a drag by (60, 40) the moves report the start plus (30, 20) and
    // then the start plus (60, 40), both measured from the start and not from each other.
    const QPoint startGlobal = w.mapToGlobal(at);
    mouse(w, QEvent::MouseButtonPress, at);
    for (const QPoint& step : {by / 2, by}) {
        // The dialog may have moved under the mouse: aim at the same screen point plus step.
        mouse(w, QEvent::MouseMove, w.mapFromGlobal(startGlobal), step);
    }
    mouse(w, QEvent::MouseButtonRelease, w.mapFromGlobal(startGlobal), by);
}

std::shared_ptr<SSPenDataPacket> pen(int status, uint32_t x, uint32_t y, uint16_t pressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->status = status;
    p->x = x;
    p->y = y;
    p->pressure = pressure;
    return p;
}

// A tablet whose own screen is the whole 800 x 600 offscreen desktop, ten device units to
// the pixel, so a screen point (x, y) is the pen position (10x, 10y).
SSDeviceContext tabletWithScreen()
{
    SSDeviceContext c;
    c.maxX = 8000;
    c.maxY = 6000;
    c.maxPressure = 1023;
    c.hasScreen = true;
    c.screenRect = QRect(0, 0, 800, 600);
    return c;
}

// Contact and lift at one point, which is what the viewer takes as a tap. It needs the context
// from tabletWithScreen() set beforehand, and a point on the desktop, because a negative
// coordinate would wrap when turned into the packet's unsigned type. Screen point (641, 519) goes
// out as (6410, 5190).
void tap(SignViewer* viewer, QPoint screen)
{
    viewer->handlePenPacket(pen(SSPenDataPacket::TipDown, 10 * screen.x(), 10 * screen.y(), 500));
    viewer->handlePenPacket(pen(SSPenDataPacket::InRange, 10 * screen.x(), 10 * screen.y(), 0));
}

// A diagonal stroke across the shown canvas, from a tablet without a screen.
void drawInk(SignViewer* viewer)
{
    // Without a screen the tablet's surface maps onto the canvas wherever the dialog stands, so
    // tests can draw without placing the window. On a 620 x 350 canvas the stroke runs from about
    // (62, 35) to (558, 315). The viewer keeps this context afterwards, in place of any set
    // before.
    SSDeviceContext c;
    c.maxX = 1000;
    c.maxY = 1000;
    c.maxPressure = 1023;
    viewer->setDeviceContext(c);
    SignViewer::resetStrokeState();
    viewer->handlePenPacket(pen(SSPenDataPacket::TipDown, 100, 100, 1023));
    viewer->handlePenPacket(pen(SSPenDataPacket::TipDown, 900, 900, 1023));
    viewer->handlePenPacket(pen(SSPenDataPacket::InRange, 900, 900, 0));
}

// Counts pixels that are not fully transparent, faint edges of a line included. Tests compare the
// count before and after an action to see that the ink was left alone.
int inkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}
}  // namespace

// Qt Test finds the tests through the private slots and feeds a slot from the one of the same name
// ending in _data. A new test must therefore be declared in this section, and a table must keep
// the name of its test.
class tst_SignWindow : public QObject {
    Q_OBJECT

private slots:
    // The pad for a mark takes the mark's shape at the preset's height; a very wide mark is
    // held to the screen, a tall one gets the buttons' width and its height from its shape.
    void padForAMark_data()
    {
        QTest::addColumn<QSize>("mark");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("pad");
        const QSize tablet(1280, 1024);
        // The preset's height of 350 stays and the width follows from the shape: 350 x 240 / 120 =
        // 700.
        QTest::newRow("a 2:1 mark: 700 x 350") << QSize(240, 120) << tablet << QSize(700, 350);
        QTest::newRow("a wide 3:1 mark: 1050 x 350") << QSize(300, 100) << tablet << QSize(1050, 350);
        // The shape alone would ask for 350 x 8 = 2800. The pad stops at 1220, where the dialog is
        // 1240 wide and 40 pixels of the screen remain; the height is not reduced to keep the
        // shape.
        QTest::newRow("a signature line 8:1: the screen's width, never lower") << QSize(800, 100) << tablet
                                                                             << QSize(1220, 350);
        // 428 is the narrowest pad: the dialog is then 448 wide, three buttons of 128 with four
        // gaps of 16. The height comes from the shape at that width, 428 x 320 / 200 = 684.8,
        // rounded to 685.
        QTest::newRow("a tall mark: the buttons' width, its shape's height") << QSize(200, 320) << tablet
                                                                            << QSize(428, 685);
        // The shape would give 428 x 8 = 3424. With 834 the dialog is 984 high, again 40 less than
        // the screen.
        QTest::newRow("a very tall mark: held to the screen's height") << QSize(50, 400) << tablet
                                                                       << QSize(428, 834);
        // A default QSize is invalid, which stands for no mark, and the preset handed in as the
        // last argument comes back unchanged.
        QTest::newRow("no mark: the preset") << QSize() << tablet << QSize(620, 350);
    }
    void padForAMark()
    {
        QFETCH(QSize, mark);
        QFETCH(QSize, screen);
        QFETCH(QSize, pad);
        QCOMPARE(padSizeForMark(mark, screen, QSize(620, 350)), pad);
        // The dialog lays itself out round it, buttons spread across.
        SignWindow w;
        w.applyConfig(SettingConfig());
        // Comes after applyConfig, which sets the canvas by its own preset and would otherwise
        // have the last word on the size.
        w.setInkSize(pad);
        QCOMPARE(w.viewer()->size(), pad);
        // The margins are the same as for the presets: 10 on either side, 50 above for the title
        // and 100 below for the buttons.
        QCOMPARE(w.size(), QSize(pad.width() + 20, pad.height() + 150));
        QVERIFY(button(w, "btnConfirm")->geometry().right() < w.width());
        QVERIFY(button(w, "btnClean")->geometry().left() > button(w, "btnCancel")->geometry().right());
    }

    void init();

    void form();
    void layoutByConfig_data();
    void layoutByConfig();
    void titleFlagsAndStyle();
    void reapplyingKeepsTheShownDialogAndItsInk();
    void buttonsReportEventIds_data();
    void buttonsReportEventIds();
    void rangesReplaceOnlyTheirOwnIds();
    void rangesFollowMoves();
    void dragOnlyFromTitleBand_data();
    void dragOnlyFromTitleBand();
    void penTapHitsButtonsAfterDrag();
    void setLanguage_data();
    void setLanguage();
    void flashButtonDisablesBriefly_data();
    void flashButtonDisablesBriefly();
    void flashButtonIgnores_data();
    void flashButtonIgnores();
    void escapeClosesOtherKeysDoNothing();
    void signFirstHint_data();
    void signFirstHint();
};

// Qt Test calls this before each test function and again before each row of its table. Without it
// a stroke left unfinished by one test could continue into the next, although that one has a new
// dialog.
void tst_SignWindow::init()
{
    SignViewer::resetStrokeState();
}

// Checks the dialog as constructed, before any applyConfig. These numbers matter later too: a mode
// without a preset keeps this canvas, and buttons hidden from the start stay at these places.
void tst_SignWindow::form()
{
    SignWindow w;
    QCOMPARE(w.objectName(), QString("SignWindow"));
    QCOMPARE(w.windowTitle(), QString());
    // The whole set is compared, so an additional flag fails the test as much as a missing one.
    QCOMPARE(w.windowFlags(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::BypassWindowManagerHint |
                                  Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QCOMPARE(w.size(), QSize(640, 460));

    auto* frame = w.findChild<QFrame*>("frame");
    QVERIFY(frame);
    QCOMPARE(frame->parentWidget(), &w);
    QCOMPARE(frame->geometry(), QRect(0, 0, 640, 460));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);

    const struct {
        const char* name;
        QRect geometry;
        QString text;
        QString family;
        int pointSize;
    } widgets[] = {
        {"labTitle", QRect(10, 10, 620, 30), QString::fromUtf8("请在下方区域签名"), "Arial", 20},
        {"viewer", QRect(10, 50, 620, 310), QString(), QString(), 0},
        {"btnCancel", QRect(80, 385, 128, 64), QString::fromUtf8("取消"), "ADMUI3Lg", 9},
        {"btnClean", QRect(260, 385, 128, 64), QString::fromUtf8("清除"), "Arial", 9},
        {"btnConfirm", QRect(430, 385, 128, 64), QString::fromUtf8("确定"), "Arial", 9},
    };
    for (const auto& expected : widgets) {
        auto* widget = w.findChild<QWidget*>(expected.name);
        QVERIFY2(widget, expected.name);
        QCOMPARE(widget->parentWidget(), frame);
        QCOMPARE(widget->geometry(), expected.geometry);
        // Read as a dynamic property so that one loop serves labels, buttons and the canvas. For a
        // widget without a text property the value is invalid and converts to an empty string,
        // which is what the canvas row expects.
        QCOMPARE(widget->property("text").toString(), expected.text);
        // A point size of 0 marks the canvas row, whose font is not checked.
        if (expected.pointSize) {
            QCOMPARE(widget->font().family(), expected.family);
            QCOMPARE(widget->font().pointSize(), expected.pointSize);
        }
    }
    QCOMPARE(title(w)->alignment(), Qt::AlignCenter);
    QCOMPARE(title(w)->lineWidth(), 1);
    QVERIFY(!button(w, "btnCancel")->font().bold());

    // The canvas is the form's "viewer", and that is what viewer() hands out.
    QVERIFY(qobject_cast<SignViewer*>(w.findChild<QWidget*>("viewer")));
    QCOMPARE(static_cast<QWidget*>(w.viewer()), w.findChild<QWidget*>("viewer"));
    // Style sheet and translucency wait for the configuration.
    QVERIFY(w.styleSheet().isEmpty());
    QVERIFY(!w.testAttribute(Qt::WA_TranslucentBackground));
}

void tst_SignWindow::layoutByConfig_data()
{
    // The marker lies far outside the modes because -1 is itself one of the modes tried below.
    QTest::addColumn<int>("earlierMode");  // applied (title and buttons shown) first; -100: none
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("titleHidden");
    QTest::addColumn<bool>("buttonsHidden");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QRect>("canvas");
    QTest::addColumn<QList<QPoint>>("buttons");

    using P = QList<QPoint>;
    const int none = -100;
    // How the places come about: the dialog is 480 + 20 wide, the three buttons leave 500 - 384 =
    // 116, and four equal gaps make 29 each, hence x = 29, 186 and 343. The buttons stand 18 below
    // the canvas: 50 + 270 + 18 = 338. The other rows with shown buttons follow the same sums.
    QTest::newRow("mode 0: 480 x 270") << none << 0 << false << false << QSize(500, 420)
                                       << QRect(10, 50, 480, 270) << P{{29, 338}, {186, 338}, {343, 338}};
    QTest::newRow("mode 1 (the default): 640 x 500, canvas 620 x 350, buttons at 64, 256, 448")
        << none << 1 << false << false << QSize(640, 500) << QRect(10, 50, 620, 350)
        << P{{64, 418}, {256, 418}, {448, 418}};
    QTest::newRow("mode 2: 800 x 450") << none << 2 << false << false << QSize(820, 600)
                                       << QRect(10, 50, 800, 450) << P{{109, 518}, {346, 518}, {583, 518}};
    QTest::newRow("mode 3: 480 x 240") << none << 3 << false << false << QSize(500, 390)
                                       << QRect(10, 50, 480, 240) << P{{29, 308}, {186, 308}, {343, 308}};
    QTest::newRow("mode 4: 620 x 310, the form's own size")
        << none << 4 << false << false << QSize(640, 460) << QRect(10, 50, 620, 310)
        << P{{64, 378}, {256, 378}, {448, 378}};
    QTest::newRow("mode 5: 820 x 550 with an 800 x 400 canvas")
        << none << 5 << false << false << QSize(820, 550) << QRect(10, 50, 800, 400)
        << P{{109, 468}, {346, 468}, {583, 468}};
    // A mode without a preset changes no canvas size but still lays the dialog out anew: the
    // buttons move from the form's 80, 260 and 430 to even gaps of 64.
    QTest::newRow("mode 6 on a new dialog keeps the form's canvas")
        << none << 6 << false << false << QSize(640, 460) << QRect(10, 50, 620, 310)
        << P{{64, 378}, {256, 378}, {448, 378}};
    QTest::newRow("mode 7 after mode 5 keeps 800 x 400")
        << 5 << 7 << false << false << QSize(820, 550) << QRect(10, 50, 800, 400)
        << P{{109, 468}, {346, 468}, {583, 468}};
    QTest::newRow("mode -1 after mode 2 keeps 800 x 450")
        << 2 << -1 << false << false << QSize(820, 600) << QRect(10, 50, 800, 450)
        << P{{109, 518}, {346, 518}, {583, 518}};
    QTest::newRow("mode 1, title hidden: 10-pixel top band")
        << none << 1 << true << false << QSize(640, 460) << QRect(10, 10, 620, 350)
        << P{{64, 378}, {256, 378}, {448, 378}};
    // The height is 50 + 350 + 10 = 410. Hidden buttons are not laid out, so they keep y = 385,
    // and their lower part reaches past the dialog's bottom edge.
    QTest::newRow("mode 1, buttons hidden: 10-pixel bottom band, buttons where the form put them")
        << none << 1 << false << true << QSize(640, 410) << QRect(10, 50, 620, 350)
        << P{{80, 385}, {260, 385}, {430, 385}};
    QTest::newRow("mode 1, title and buttons hidden")
        << none << 1 << true << true << QSize(640, 370) << QRect(10, 10, 620, 350)
        << P{{80, 385}, {260, 385}, {430, 385}};
    QTest::newRow("mode 5 with buttons hidden after mode 1: buttons stay at their last places")
        << 1 << 5 << false << true << QSize(820, 460) << QRect(10, 50, 800, 400)
        << P{{64, 418}, {256, 418}, {448, 418}};
    QTest::newRow("mode 0, title hidden") << none << 0 << true << false << QSize(500, 380)
                                          << QRect(10, 10, 480, 270) << P{{29, 298}, {186, 298}, {343, 298}};
}

void tst_SignWindow::layoutByConfig()
{
    QFETCH(int, earlierMode);
    QFETCH(int, mode);
    QFETCH(bool, titleHidden);
    QFETCH(bool, buttonsHidden);
    QFETCH(QSize, dialog);
    QFETCH(QRect, canvas);
    QFETCH(QList<QPoint>, buttons);

    SignWindow w;
    // Applied to the same dialog, so that the second configuration starts from the canvas and
    // button places the first one left behind.
    if (earlierMode != -100)
        w.applyConfig(config(earlierMode));
    w.applyConfig(config(mode, titleHidden, buttonsHidden));

    QCOMPARE(w.size(), dialog);
    QCOMPARE(w.findChild<QFrame*>("frame")->geometry(), QRect(QPoint(0, 0), dialog));
    QCOMPARE(w.viewer()->geometry(), canvas);
    // isHidden tells whether the widget itself was hidden. isVisible would be false for everything
    // here, because the dialog is not shown in this test.
    QCOMPARE(title(w)->isHidden(), titleHidden);
    if (!titleHidden)
        QCOMPARE(title(w)->geometry(), QRect(10, 10, canvas.width(), 30));
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = button(w, kButtons[i]);
        QCOMPARE(b->isHidden(), buttonsHidden);
        QCOMPARE(b->geometry(), QRect(buttons[i], QSize(128, 64)));
    }

    // The pen ranges sit on the buttons, shown or hidden, before the dialog is ever shown.
    w.move(37, 21);
    // Called by hand because the dialog is not on screen. The ranges are the dialog's position
    // plus the button's place in the frame, which sits at (0, 0): in mode 1 the cancel range
    // starts at (37 + 64, 21 + 418) = (101, 439).
    w.registerButtonRanges();
    QCOMPARE(w.viewer()->ranges.keys(), (QList<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(w.viewer()->ranges.value(i + 1).id, i + 1);
        QCOMPARE(w.viewer()->ranges.value(i + 1).rect, QRect(QPoint(37, 21) + buttons[i], QSize(128, 64)));
    }
}

void tst_SignWindow::titleFlagsAndStyle()
{
    SignWindow w;
    w.applyConfig(SettingConfig());
    // The program's settings carry no title: the band is blank, the window title one space.
    QCOMPARE(w.windowTitle(), QString(" "));
    QCOMPARE(title(w)->text(), QString());
    QVERIFY(!title(w)->isHidden());

    w.applyConfig(config(1, false, false, QString::fromUtf8("请签名")));
    QCOMPARE(w.windowTitle(), QString::fromUtf8("请签名 "));
    QCOMPARE(title(w)->text(), QString::fromUtf8("请签名"));

    QCOMPARE(w.windowFlags(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::BypassWindowManagerHint |
                                  Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
    const QString sheet = loadStyleSheet(":/res/qss/SignWindow-2.qss");
    // Makes sure the resource was really loaded. If loading gave an empty string, the comparison
    // below would hold for a dialog without any style.
    QVERIFY(sheet.contains("#btnConfirm"));
    QCOMPARE(w.styleSheet(), sheet);
    // The style sheet decides the buttons' font.
    w.ensurePolished();
    // Qt applies style sheet fonts when a widget is polished, normally as it is first shown. This
    // dialog stays unshown, so each button is polished by hand before its font is read.
    for (const char* name : kButtons) {
        button(w, name)->ensurePolished();
        QCOMPARE(button(w, name)->font().family(), QString("SimHei"));
        QCOMPARE(button(w, name)->font().pixelSize(), 24);
        QVERIFY(button(w, name)->font().bold());
    }
}

// Guards against two side effects of applying a configuration again: setting window flags makes Qt
// hide a window, and resizing the canvas discards its ink. With unchanged settings neither may
// happen to a dialog in use.
void tst_SignWindow::reapplyingKeepsTheShownDialogAndItsInk()
{
    SignWindow w;
    w.applyConfig(SettingConfig());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    drawInk(w.viewer());
    const int ink = inkPixels(w.viewer()->canvasImage());
    // A floor well above zero, as two empty canvases would also compare equal below.
    QVERIFY(ink > 1000);

    // The main window applies the configuration each time it shows the dialog.
    w.applyConfig(SettingConfig());
    QVERIFY(w.isVisible());
    QCOMPARE(inkPixels(w.viewer()->canvasImage()), ink);

    // The main window makes the signer document window the owner with the flags kept.
    QWidget owner;
    // The flags have to be passed along: setParent with a parent alone clears the window flags and
    // would turn the dialog into a child widget inside its owner.
    w.setParent(&owner, w.windowFlags());
    w.applyConfig(SettingConfig());
    QVERIFY(w.isWindow());
    QCOMPARE(w.parentWidget(), &owner);
    // The owner is declared after the dialog and so is destroyed first, and a QWidget deletes its
    // children. Without this detaching it would delete the dialog, which lives on the stack.
    w.setParent(nullptr, w.windowFlags());
}

void tst_SignWindow::buttonsReportEventIds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("cancel is 1") << "btnCancel" << 1;
    QTest::newRow("clear is 2") << "btnClean" << 2;
    QTest::newRow("confirm is 3") << "btnConfirm" << 3;
}

void tst_SignWindow::buttonsReportEventIds()
{
    // The click goes to the real button, so the connection from button to signal is tested as
    // well. Exactly one event must come out: two connections to the same button would give a count
    // of 2.
    QFETCH(QString, name);
    QFETCH(int, id);
    SignWindow w;
    w.applyConfig(SettingConfig());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    drawInk(w.viewer());
    const int ink = inkPixels(w.viewer()->canvasImage());
    QSignalSpy events(&w, &SignWindow::windowRCEvent);
    QTest::mouseClick(button(w, qPrintable(name)), Qt::LeftButton);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), id);
    // The dialog reports and leaves the acting to the main window.
    QVERIFY(w.isVisible());
    QCOMPARE(inkPixels(w.viewer()->canvasImage()), ink);
}

void tst_SignWindow::rangesReplaceOnlyTheirOwnIds()
{
    SignWindow w;
    SignViewer* viewer = w.viewer();
    viewer->addRange(2, QRect(0, 0, 1, 1));  // stale entry from an earlier place
    viewer->addRange(14, QRect(5, 6, 7, 8));
    viewer->addRange(21, QRect(9, 9, 9, 9));
    w.applyConfig(SettingConfig());
    w.registerButtonRanges();
    // Registering replaces the old entry for 2 and leaves 14 and 21 alone, so the result is five
    // ids. Clearing the viewer's ranges first would lose the entries that other windows put there.
    QCOMPARE(viewer->ranges.keys(), (QList<int>{1, 2, 3, 14, 21}));
    QCOMPARE(viewer->ranges.value(2).rect, globalRect(button(w, "btnClean")));
    QCOMPARE(viewer->ranges.value(14).rect, QRect(5, 6, 7, 8));
    QCOMPARE(viewer->ranges.value(21).rect, QRect(9, 9, 9, 9));
}

// Nothing here calls registerButtonRanges: the dialog must do so itself when it moves. Two
// positions show that it follows a second move too, and not just the first.
void tst_SignWindow::rangesFollowMoves()
{
    SignWindow w;
    w.applyConfig(config(1, false, true));  // buttons hidden: their ranges follow all the same
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const QPoint& pos : {QPoint(100, 60), QPoint(150, 90)}) {
        w.move(pos);
        // Waits, since the move may reach the dialog through the event loop. At (100, 60) the
        // cancel range is expected at (180, 445). The other two are read without waiting because
        // the three are registered together.
        QTRY_COMPARE(w.viewer()->ranges.value(1).rect, QRect(pos + QPoint(80, 385), QSize(128, 64)));
        QCOMPARE(w.viewer()->ranges.value(2).rect, QRect(pos + QPoint(260, 385), QSize(128, 64)));
        QCOMPARE(w.viewer()->ranges.value(3).rect, QRect(pos + QPoint(430, 385), QSize(128, 64)));
    }
}

// The band is whatever lies above the canvas: rows 0 to 49 with the title, 0 to 9 without it. The
// press at (230, 450) falls between cancel, which ends at 191, and clear, which starts at 256, so
// it tests the background of the lower band.
void tst_SignWindow::dragOnlyFromTitleBand_data()
{
    QTest::addColumn<bool>("titleHidden");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("moves");
    QTest::newRow("on the title") << false << QPoint(300, 20) << true;
    QTest::newRow("band's top-left corner") << false << QPoint(0, 0) << true;
    QTest::newRow("band's last row") << false << QPoint(300, 49) << true;
    QTest::newRow("on the canvas") << false << QPoint(300, 60) << false;
    QTest::newRow("bottom band between the buttons") << false << QPoint(230, 450) << false;
    QTest::newRow("title hidden: the 10-pixel band still drags") << true << QPoint(300, 5) << true;
    QTest::newRow("title hidden: the canvas starts at 10") << true << QPoint(300, 15) << false;
    QTest::newRow("title hidden: where the title was is canvas") << true << QPoint(300, 30) << false;
}

void tst_SignWindow::dragOnlyFromTitleBand()
{
    QFETCH(bool, titleHidden);
    QFETCH(QPoint, press);
    QFETCH(bool, moves);
    SignWindow w;
    w.applyConfig(config(1, titleHidden));
    w.move(100, 50);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The drag is measured from this position, so the dialog must have arrived before the press.
    QTRY_COMPARE(w.pos(), QPoint(100, 50));

    QSignalSpy events(&w, &SignWindow::windowRCEvent);
    drag(w, press, QPoint(60, 40));
    QTRY_COMPARE(w.pos(), moves ? QPoint(160, 90) : QPoint(100, 50));
    // Once released, moving the mouse no longer drags.
    mouse(w, QEvent::MouseMove, press, QPoint(80, 80));
    // An unwanted move could arrive late, and its absence cannot be polled for, so the test gives
    // it time. The move just sent still reports the left button as held: the dialog has to
    // remember the release itself.
    QTest::qWait(20);
    QCOMPARE(w.pos(), moves ? QPoint(160, 90) : QPoint(100, 50));
    QCOMPARE(events.count(), 0);
}

void tst_SignWindow::penTapHitsButtonsAfterDrag()
{
    SignWindow w;
    w.applyConfig(SettingConfig());
    w.viewer()->setDeviceContext(tabletWithScreen());
    w.move(60, 40);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.registerButtonRanges();
    QSignalSpy taps(w.viewer(), &SignViewer::rangeClicked);

    // Taken before the drag, which shifts the buttons by (70, 30). The old centre is (571, 489),
    // just left of the confirm button's new left edge at 578.
    const QPoint oldConfirm = globalRect(button(w, "btnConfirm")).center();
    drag(w, QPoint(200, 25), QPoint(70, 30));
    QTRY_COMPARE(w.pos(), QPoint(130, 70));
    // Taps are matched against the registered ranges, not the widgets, so the new range has to be
    // in place before the first tap.
    QTRY_COMPARE(w.viewer()->ranges.value(3).rect, globalRect(button(w, "btnConfirm")));

    for (int id = 1; id <= 3; ++id) {
        tap(w.viewer(), globalRect(button(w, kButtons[id - 1])).center());
        QCOMPARE(taps.count(), 1);
        // takeFirst also empties the spy, so the count for the next button starts from zero again.
        QCOMPARE(taps.takeFirst().at(0).toInt(), id);
    }
    // The confirm button's old place is now the clear button's right part: no confirm there.
    tap(w.viewer(), oldConfirm);
    // Either no button or one other than confirm may answer, so the id is read when there is one.
    QVERIFY(taps.count() <= 1);
    if (!taps.isEmpty())
        QVERIFY(taps.takeFirst().at(0).toInt() != 3);
    // A tap on the canvas is ink, not a button.
    tap(w.viewer(), globalRect(w.viewer()).center());
    QCOMPARE(taps.count(), 0);
}

void tst_SignWindow::setLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("English") << true << QStringList{"Cancel", "Reset", "Confirm"};
    QTest::newRow("Chinese") << false
                             << QStringList{QString::fromUtf8("取消"), QString::fromUtf8("清除"),
                                            QString::fromUtf8("确定")};
}

void tst_SignWindow::setLanguage()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    SignWindow w;
    w.applyConfig(config(1, false, false, QString::fromUtf8("请签名")));
    // Switches to the other language first. A new dialog already has Chinese texts, and the
    // Chinese row would otherwise pass even if setLanguage did nothing.
    w.setLanguage(!english);
    w.setLanguage(english);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(button(w, kButtons[i])->text(), texts[i]);
    // The title line is not translated.
    QCOMPARE(title(w)->text(), QString::fromUtf8("请签名"));
}

void tst_SignWindow::flashButtonDisablesBriefly_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("1 flashes cancel") << 1;
    QTest::newRow("2 flashes clear") << 2;
    QTest::newRow("3 flashes confirm") << 3;
}

// flashButton returns after its pause but keeps the event loop running in between. The state
// inside the pause can thus be observed from a timer alone, not by code after the call.
void tst_SignWindow::flashButtonDisablesBriefly()
{
    QFETCH(int, id);
    SignWindow w;
    w.show();
    QPushButton* pressed = button(w, kButtons[id - 1]);
    // The starting values are the failing ones: if the timer did not run, the checks after the
    // call would fail instead of passing unnoticed.
    bool ran = false, enabledMeanwhile = true, othersEnabled = false;
    // Events go on inside the pause: this timer fires while the button is disabled.
    QTimer::singleShot(10, [&] {
        ran = true;
        enabledMeanwhile = pressed->isEnabled();
        othersEnabled = true;
        for (const char* other : kButtons) {
            if (button(w, other) != pressed)
                othersEnabled = othersEnabled && button(w, other)->isEnabled();
        }
    });
    w.flashButton(id);
    QVERIFY(ran);
    QVERIFY(!enabledMeanwhile);
    QVERIFY(othersEnabled);
    QVERIFY(pressed->isEnabled());
}

void tst_SignWindow::flashButtonIgnores_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("disabled");  // index of a button disabled beforehand, -1 none
    QTest::newRow("0 has no button") << 0 << -1;
    QTest::newRow("4 has no button") << 4 << -1;
    QTest::newRow("14 belongs to the document window") << 14 << -1;
    QTest::newRow("23 belongs to the fingerprint dialog") << 23 << -1;
    // The two columns count differently: id 3 and index 2 are both the confirm button. A flash
    // that ended by enabling its button would wrongly bring it back to life.
    QTest::newRow("a disabled confirm stays disabled") << 3 << 2;
}

void tst_SignWindow::flashButtonIgnores()
{
    QFETCH(int, id);
    QFETCH(int, disabled);
    SignWindow w;
    w.show();
    if (disabled >= 0)
        button(w, kButtons[disabled])->setEnabled(false);
    // No pause: a queued call would run inside one.
    bool ranInside = false;
    // A timer of zero fires at the first turn of any event loop, so it would catch even a very
    // short pause inside flashButton.
    QTimer::singleShot(0, [&] { ranInside = true; });
    w.flashButton(id);
    QVERIFY(!ranInside);
    // With disabled at -1 the comparison is true for each index, so the three buttons must be
    // enabled; otherwise the one named must still be disabled.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(button(w, kButtons[i])->isEnabled(), i != disabled);
    // Runs the timer now. This proves it was waiting all along, so the false above really meant
    // that no event loop ran inside the call.
    QCoreApplication::processEvents();
    QVERIFY(ranInside);
}

void tst_SignWindow::escapeClosesOtherKeysDoNothing()
{
    SignWindow w;
    w.applyConfig(SettingConfig());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    drawInk(w.viewer());
    const int ink = inkPixels(w.viewer()->canvasImage());
    QVERIFY(ink > 0);
    QSignalSpy events(&w, &SignWindow::windowRCEvent);

    // A Qt dialog answers Return and Enter by pressing its default button, which could confirm a
    // signature by accident. The dialog must stay open and report nothing for these keys.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A, Qt::Key_Backspace})
        QTest::keyClick(&w, key);
    QVERIFY(w.isVisible());
    QCOMPARE(events.count(), 0);

    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    // Escape closes without reporting cancel: whoever listens to windowRCEvent does not learn of
    // the closing from it.
    QCOMPARE(events.count(), 0);
    // Closing keeps the ink; the main window clears it when it shows the dialog again.
    QCOMPARE(inkPixels(w.viewer()->canvasImage()), ink);
}

void tst_SignWindow::signFirstHint_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << false << QString::fromUtf8("请先签名");
    QTest::newRow("English") << true << QStringLiteral("Please sign first");
}

// The note that there is nothing to confirm: in the signer's language, over the middle of the
// pad, drawn on the dialog, gone with the dialog; the buttons stay usable meanwhile.
void tst_SignWindow::signFirstHint()
{
    QFETCH(bool, english);
    QFETCH(QString, text);
    SignWindow w;
    w.applyConfig(config(1));
    w.setLanguage(english);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.isHintShown());
    w.showSignFirstHint();
    QVERIFY(w.isHintShown());
    QCOMPARE(w.hintText(), text);
    auto* note = w.findChild<QLabel*>(QStringLiteral("labHint"));
    QVERIFY(note);
    QCOMPARE(note->text(), text);
    const QRect pad = w.viewer()->geometry();
    // Mapped to the dialog so that it does not matter which widget holds the note. The pad's own
    // geometry serves as dialog coordinates because the frame starts at (0, 0).
    const QRect shown(note->mapTo(&w, QPoint(0, 0)), note->size());
    QVERIFY(pad.contains(shown));
    // One pixel of tolerance, as the centre of an even-sized rectangle is rounded to whole pixels.
    QVERIFY(qAbs(shown.center().x() - pad.center().x()) <= 1 && qAbs(shown.center().y() - pad.center().y()) <= 1);
    const QImage image = w.grab().toImage();
    // Looks at the rendered picture and not at widget state: a dark pixel just inside the note's
    // left edge shows that it is painted over the canvas and not hidden beneath it.
    QVERIFY(qGray(image.pixel(shown.left() + 3, shown.center().y())) < 120);
    for (const char* name : {"btnCancel", "btnClean", "btnConfirm"})
        QVERIFY(w.findChild<QPushButton*>(QLatin1String(name))->isEnabled());

    // Hiding must end the note for good, so showing the dialog again may not bring it back. The
    // second request then checks that it can be shown anew and goes away by itself within five
    // seconds.
    w.hide();
    QVERIFY(!w.isHintShown());
    w.show();
    QVERIFY(!w.isHintShown());
    w.showSignFirstHint();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isHintShown(), 5000);
}

// Supplies main() with the application object that widgets need. The moc output is included
// afterwards because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_SignWindow)
#include "tst_SignWindow.moc"
