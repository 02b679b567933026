// Mark areas on a page: hover zones and drags, the context menu, the wheel, painting.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

#include "common/SignerLanguage.h"
#include "viewer/STMarkArea.h"

using Mode = STMarkArea::DragMode;
// The drag table keeps its hover path and pointer moves in QTest columns of this type, so the meta
// type system has to know it.
Q_DECLARE_METATYPE(QList<QPoint>)

namespace {
// The viewer stands above the page label; it counts the wheel events that reach it.
class WheelCounter : public QWidget {
public:
    // Wheel events that got as far as the viewer; it only goes up, so a test compares it before
    // and after.
    int wheels = 0;

protected:
    // Accepting the event ends its travel here, so each wheel turn that arrives is counted once.
    void wheelEvent(QWheelEvent* e) override
    {
        ++wheels;
        e->accept();
    }
};

// A white page of the given size inside a wheel-counting viewer stand-in.
struct Page {
    // Held by value and parent of the label, which in turn is parent of the areas: when a Page
    // goes out of scope, Qt deletes the whole tree.
    WheelCounter viewer;
    QLabel* label;
    explicit Page(QSize size = QSize(600, 800))
    {
        // Leaves 20 pixels of bare viewer on each side of the label: a 600 x 800 page sits at
        // 20,20 in a 640 x 840 viewer.
        viewer.resize(size + QSize(40, 40));
        label = new QLabel(&viewer);
        label->move(20, 20);
        // An opaque white page gives the colour checks a known background, both inside an area and
        // just outside it.
        QPixmap white(size);
        white.fill(Qt::white);
        label->setPixmap(white);
        label->resize(size);
        viewer.show();
    }
    // Geometry is in the label's coordinates, that is in page pixels. The label owns the area, so
    // callers must not delete it.
    STMarkArea* addArea(const QRect& geometry, int kind = 3, const QString& text = QString())
    {
        auto* area = new STMarkArea(label);
        area->setGeometry(geometry);
        area->setKind(kind);
        area->setLabel(text);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        area->show();
        return area;
    }
};

// Mouse events with explicit global positions, as a real pointer delivers them: the local
// position always follows from where the area is now.
void sendMouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Local and window positions are worked out at the moment of sending. If the area has moved 10
    // to the right since the last event, the same global point lands 10 further left inside it.
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(w->window()->mapFromGlobal(global)),
                  QPointF(global), button, buttons, Qt::NoModifier);
    // sendEvent returns only when the area has handled the event, so a test can check the result
    // on its next line.
    QApplication::sendEvent(w, &e);
}
// Moves the pointer with no button held, which makes the area choose its mode and cursor without
// starting a drag.
void hover(QWidget* w, const QPoint& local)
{
    sendMouse(w, QEvent::MouseMove, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton);
}

// Compares each channel on its own, limits included, and ignores alpha. With the default tolerance
// a red of 160 matches 148 to 172.
bool near(QRgb a, const QColor& b, int tolerance = 12)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// Badge colours: purple stands for the signature (kind 1), blue for the fingerprint (kind 2), and
// kind 3 shows both, purple first.
const QColor kPurple(160, 67, 150);
const QColor kBlue(70, 160, 240);

// Clicks the menu entry with the given text as soon as the area's context menu is up.
void clickMenuEntryWhenShown(const QString& text, QStringList* seenEntries = nullptr)
{
    // Call this before the right button's release: that call does not return until the menu has
    // closed, so the timer has to be waiting already and fires inside the menu's own event loop.
    // The lambda copies the pointer, not the list, so seenEntries must outlive the release.
    QTimer::singleShot(0, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failed check in here leaves the lambda only; the test function that armed the timer
        // carries on.
        QVERIFY(menu);
        QAction* wanted = nullptr;
        for (QAction* a : menu->actions()) {
            // The loop does not stop at a match, so the list ends up with all the entries in menu
            // order.
            if (seenEntries)
                seenEntries->append(a->text());
            // text() gives the raw string, in which Qt writes a literal ampersand as two; callers
            // must pass 签名&&指纹 and not the form seen on screen.
            if (a->text() == text)
                wanted = a;
        }
        QVERIFY(wanted);
        // A real click in the middle of the entry both triggers it and closes the menu, which lets
        // the waiting release return.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(wanted).center());
    });
}
}  // namespace

class tst_STMarkArea : public QObject {
    Q_OBJECT

private slots:
    // The language query lives outside the areas and lasts from one test to the next. A test whose
    // check fails returns before any reset of its own, so each test starts by clearing it; with no
    // query the areas paint in Chinese.
    void init() { setEnglishSelectedQuery(nullptr); }
    void cleanupTestCase() { setEnglishSelectedQuery(nullptr); }

    void newAreaDefaults();
    void drag_data();
    void drag();
    void releaseEndsTheDragAndHoverChoosesAgain();
    void otherButtonsDoNotDrag();
    void keysMoveAndDelete_data();
    void keysMoveAndDelete();
    void contextMenuChangesKindAndBadges_data();
    void contextMenuChangesKindAndBadges();
    void deleteEntryEmitsOwnUuid();
    void wheelDoesNotScrollTheViewer();
    void paintsHatchingFrameAndBadges();
    void blankLabelShowsMarkWordInEitherLanguage_data();
    void blankLabelShowsMarkWordInEitherLanguage();
    void englishChangesBadgesNotMenu();
    void screenshotOfAllKindsInBothLanguages();
};

void tst_STMarkArea::newAreaDefaults()
{
    Page page;
    auto* area = new STMarkArea(page.label);
    // Asks for less than the minimum on purpose: 50 x 20 has to come out as 128 x 64.
    area->resize(50, 20);
    QCOMPARE(area->size(), QSize(128, 64));
    QCOMPARE(area->minimumSize(), QSize(128, 64));
    QCOMPARE(area->kind(), 3);
    QVERIFY(area->label().isEmpty());
    // Without mouse tracking Qt sends move events only while a button is held, and hovering could
    // not choose a mode.
    QVERIFY(area->hasMouseTracking());
    QCOMPARE(area->mode(), Mode::None);
    QVERIFY(area->uuid().startsWith('{') && area->uuid().endsWith('}'));
    // QUuid gives a null value for text it cannot parse, so this checks the form of the whole
    // string and not just its braces.
    QVERIFY(!QUuid(area->uuid()).isNull());
    // The second area is a temporary that is gone at the end of this statement, so it does not
    // stay on the page.
    QVERIFY(area->uuid() != STMarkArea(page.label).uuid());
    QCOMPARE(area->property("uuid").toString(), area->uuid());
    // setProperty on a name the class does not declare would only add a dynamic property and leave
    // kind() at 3, so the getters below prove that these properties are real ones.
    area->setProperty("kind", 1);
    area->setProperty("label", QStringLiteral("签名区7"));
    QCOMPARE(area->kind(), 1);
    QCOMPARE(area->label(), QStringLiteral("签名区7"));

    QMenu* menu = area->contextMenu();
    // As a child of the area the menu is deleted along with it.
    QCOMPARE(menu->parent(), area);
    QVERIFY(menu->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(menu->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    QVERIFY(menu->testAttribute(Qt::WA_TranslucentBackground));
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    QCOMPARE(texts, QStringList({"仅签名", "仅指纹", "签名&&指纹", "删除签名区"}));
}

// Each row: the area's geometry on a 600 x 800 page, the hover path (local points; the press
// happens at the last one), the pointer's moves while pressed (global offsets from the press
// point), then the cursor hovering left, the mode the press froze and the geometry after the
// moves.
void tst_STMarkArea::drag_data()
{
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QList<QPoint>>("hovers");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QRect>("end");

    // Left edge at 100, right edge at 100 + 300 = 400, top at 100, bottom at 100 + 150 = 250. The
    // expected rectangles below follow from these four numbers.
    const QRect r(100, 100, 300, 150);
    using L = QList<QPoint>;
    // The left edge goes to 150 and the right one stays at 400, so the width is 250.
    QTest::newRow("left edge moves right, right edge stays")
        << r << L{{2, 75}} << L{{50, 0}} << int(Qt::SizeHorCursor) << Mode::LeftEdge
        << QRect(150, 100, 250, 150);
    // The 5 pixels downwards have no effect: an edge follows the pointer along its own axis only.
    QTest::newRow("left edge moves left and grows")
        << r << L{{0, 75}} << L{{-30, 5}} << int(Qt::SizeHorCursor) << Mode::LeftEdge
        << QRect(70, 100, 330, 150);
    // The left edge would reach 300 and leave a width of 100, so it stops at 400 - 128 = 272.
    // Limiting the width alone would push the right edge along.
    QTest::newRow("left edge 200 right stops at minimum width, right edge stays")
        << r << L{{2, 75}} << L{{200, 0}} << int(Qt::SizeHorCursor) << Mode::LeftEdge
        << QRect(272, 100, 128, 150);
    // Offsets count from the press point and do not add up: the width is 300 + 40 = 340, not 360.
    QTest::newRow("right edge grows in two steps")
        << r << L{{296, 75}} << L{{20, 0}, {40, 9}} << int(Qt::SizeHorCursor) << Mode::RightEdge
        << QRect(100, 100, 340, 150);
    QTest::newRow("right edge stops at minimum width")
        << r << L{{299, 75}} << L{{-250, 0}} << int(Qt::SizeHorCursor) << Mode::RightEdge
        << QRect(100, 100, 128, 150);
    QTest::newRow("top edge moves down, bottom edge stays")
        << r << L{{150, 2}} << L{{0, 20}} << int(Qt::SizeVerCursor) << Mode::TopEdge
        << QRect(100, 120, 300, 130);
    // The top would pass the bottom edge; it stops at 250 - 64 = 186.
    QTest::newRow("top edge stops at minimum height, bottom edge stays")
        << r << L{{150, 4}} << L{{7, 200}} << int(Qt::SizeVerCursor) << Mode::TopEdge
        << QRect(100, 186, 300, 64);
    QTest::newRow("bottom edge grows") << r << L{{150, 148}} << L{{0, 30}} << int(Qt::SizeVerCursor)
                                       << Mode::BottomEdge << QRect(100, 100, 300, 180);
    QTest::newRow("bottom edge stops at minimum height")
        << r << L{{150, 146}} << L{{0, -200}} << int(Qt::SizeVerCursor) << Mode::BottomEdge
        << QRect(100, 100, 300, 64);
    QTest::newRow("bottom-right corner moves both edges")
        << r << L{{298, 148}} << L{{50, 40}} << int(Qt::SizeFDiagCursor) << Mode::BottomRightCorner
        << QRect(100, 100, 350, 190);
    QTest::newRow("bottom-right corner stops at minimum size")
        << r << L{{296, 146}} << L{{-300, -300}} << int(Qt::SizeFDiagCursor) << Mode::BottomRightCorner
        << QRect(100, 100, 128, 64);
    // The second offset replaces the first: both edges end at 100 - 60 = 40, and the size grows by
    // 60 to 360 x 210.
    QTest::newRow("top-left corner moves the left and top edges in two steps")
        << r << L{{2, 2}} << L{{30, 30}, {-60, -60}} << int(Qt::SizeFDiagCursor) << Mode::TopLeftCorner
        << QRect(40, 40, 360, 210);
    // Both limits hold at once: 400 - 128 = 272 across and 250 - 64 = 186 down.
    QTest::newRow("top-left corner stops at minimum size, bottom-right corner stays")
        << r << L{{2, 2}} << L{{400, 400}} << int(Qt::SizeFDiagCursor) << Mode::TopLeftCorner
        << QRect(272, 186, 128, 64);
    QTest::newRow("top-right corner moves the right and top edges")
        << r << L{{298, 2}} << L{{30, 30}} << int(Qt::SizeBDiagCursor) << Mode::TopRightCorner
        << QRect(100, 130, 330, 120);
    // Each axis has its own fixed side: the right edge stays at 400 (width 270) and the top stays
    // at 100 (height 120).
    QTest::newRow("bottom-left corner moves the left and bottom edges")
        << r << L{{2, 148}} << L{{30, -30}} << int(Qt::SizeBDiagCursor) << Mode::BottomLeftCorner
        << QRect(130, 100, 270, 120);
    QTest::newRow("inside moves the whole area in two steps")
        << r << L{{150, 75}} << L{{10, 10}, {20, 30}} << int(Qt::SizeAllCursor) << Mode::Move
        << QRect(120, 130, 300, 150);
    QTest::newRow("moving towards the top-left stops at the page's corner")
        << r << L{{150, 75}} << L{{-500, -500}} << int(Qt::SizeAllCursor) << Mode::Move
        << QRect(0, 0, 300, 150);
    // The furthest position that keeps the whole area on the page is 600 - 300 = 300 across and
    // 800 - 150 = 650 down. The size must not change.
    QTest::newRow("moving towards the bottom-right stops at the page's right and bottom edges")
        << r << L{{150, 75}} << L{{1000, 1000}} << int(Qt::SizeAllCursor) << Mode::Move
        << QRect(300, 650, 300, 150);
    // Column 295 belongs to neither zone, while 296 already counts as the right edge. The first
    // hover therefore decides the mode, and the row would say nothing without it.
    QTest::newRow("column x = w - 5 keeps the hovered mode, the press freezes it")
        << r << L{{150, 75}, {295, 75}} << L{{20, 20}} << int(Qt::SizeAllCursor) << Mode::Move
        << QRect(120, 120, 300, 150);
    // Row 145 is the same kind of gap above the bottom zone, which starts at 146. The press is far
    // from the left edge and still drags it, to 100 + 40 = 140.
    QTest::newRow("row y = h - 5 keeps the left edge mode from before")
        << r << L{{2, 75}, {150, 145}} << L{{40, 0}} << int(Qt::SizeHorCursor) << Mode::LeftEdge
        << QRect(140, 100, 260, 150);
    // The pointer ends at 298 - 150 = 148, well inside the area. Choosing the mode again during
    // the drag would turn the resize into a move.
    QTest::newRow("press on the edge, pointer runs inside: still resizing")
        << r << L{{298, 75}} << L{{-100, 0}, {-150, 0}} << int(Qt::SizeHorCursor) << Mode::RightEdge
        << QRect(100, 100, 150, 150);
    // The right edge ends at 850 on a page 600 wide and the bottom at 1000 on one 800 high; only
    // moving keeps to the page.
    QTest::newRow("resizing is not clamped to the page")
        << QRect(400, 600, 150, 100) << L{{148, 98}} << L{{300, 300}} << int(Qt::SizeFDiagCursor)
        << Mode::BottomRightCorner << QRect(400, 600, 450, 400);
}

void tst_STMarkArea::drag()
{
    QFETCH(QRect, start);
    QFETCH(QList<QPoint>, hovers);
    QFETCH(QList<QPoint>, moves);
    QFETCH(int, cursor);
    QFETCH(Mode, mode);
    QFETCH(QRect, end);

    Page page;
    STMarkArea* area = page.addArea(start);
    // The points are visited in order, because in the gaps between zones the mode left by the
    // previous point counts.
    for (const QPoint& p : hovers)
        hover(area, p);
    QCOMPARE(int(area->cursor().shape()), cursor);
    QCOMPARE(area->mode(), mode);

    // Taken once, before the area moves. Working it out again later would shift the offsets by the
    // distance already dragged.
    const QPoint pressAt = area->mapToGlobal(hovers.last());
    sendMouse(area, QEvent::MouseButtonPress, pressAt, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(area->isPressed());
    QVERIFY(area->isModeLocked());
    for (const QPoint& offset : moves) {
        // As Qt reports a move: no button caused the event, but the left one is held down.
        sendMouse(area, QEvent::MouseMove, pressAt + offset, Qt::NoButton, Qt::LeftButton);
        // Checked after each step, so a mode that changes for a moment and comes back is caught
        // too.
        QCOMPARE(area->mode(), mode);
        QCOMPARE(int(area->cursor().shape()), cursor);
    }
    QCOMPARE(area->geometry(), end);
    sendMouse(area, QEvent::MouseButtonRelease, pressAt + moves.last(), Qt::LeftButton, Qt::NoButton);
    // The release must not apply one more move or snap the area back.
    QCOMPARE(area->geometry(), end);
}

void tst_STMarkArea::releaseEndsTheDragAndHoverChoosesAgain()
{
    Page page;
    STMarkArea* area = page.addArea(QRect(100, 100, 300, 150));
    hover(area, {150, 75});
    const QPoint at = area->mapToGlobal(QPoint(150, 75));
    sendMouse(area, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(area, QEvent::MouseMove, at + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(area, QEvent::MouseButtonRelease, at + QPoint(10, 0), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!area->isPressed());
    QVERIFY(!area->isModeLocked());
    // The press had frozen the mode; the release clears it, and it stays None until the next
    // hover.
    QCOMPARE(area->mode(), Mode::None);
    QCOMPARE(area->pos(), QPoint(110, 100));

    // Moving without a button moves nothing but chooses the mode again.
    sendMouse(area, QEvent::MouseMove, at + QPoint(60, 40), Qt::NoButton, Qt::NoButton);
    QCOMPARE(area->pos(), QPoint(110, 100));
    // The pointer is now at 150 + 60 - 10 = 200 across, the 10 being what the area moved, and 75 +
    // 40 = 115 down: inside the 300 x 150 area and clear of its edges.
    QCOMPARE(area->mode(), Mode::Move);
    hover(area, {1, 60});
    QCOMPARE(area->mode(), Mode::LeftEdge);
}

// Arrow keys move the selected area one point (two pixels of the 144 dpi page), ten with
// Shift, never off the page; Delete asks for its deletion like the menu entry.
void tst_STMarkArea::keysMoveAndDelete_data()
{
    QTest::addColumn<QRect>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("end");
    const QRect r(100, 100, 300, 150);
    QTest::newRow("left: one point") << r << int(Qt::Key_Left) << int(Qt::NoModifier) << QPoint(98, 100);
    QTest::newRow("right: one point") << r << int(Qt::Key_Right) << int(Qt::NoModifier) << QPoint(102, 100);
    QTest::newRow("up with Shift: ten points") << r << int(Qt::Key_Up) << int(Qt::ShiftModifier) << QPoint(100, 80);
    QTest::newRow("down with Shift: ten points") << r << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QPoint(100, 120);
    // 10 - 20 would be -10, so the area stops at 0 and does not refuse the step.
    QTest::newRow("left at the page's edge stays on the page")
        << QRect(10, 100, 300, 150) << int(Qt::Key_Left) << int(Qt::ShiftModifier) << QPoint(0, 100);
    // 645 + 20 = 665 is past the last position that fits, 800 - 150 = 650.
    QTest::newRow("down at the page's bottom stays on the page")
        << QRect(100, 645, 300, 150) << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QPoint(100, 650);
}

void tst_STMarkArea::keysMoveAndDelete()
{
    QFETCH(QRect, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPoint, end);
    Page page;
    STMarkArea* area = page.addArea(start);
    // A click has to give the area the keyboard focus, or in use the keys would go to another
    // widget.
    QVERIFY(area->focusPolicy() & Qt::ClickFocus);
    QVERIFY(area->toolTip().contains(QStringLiteral("Delete")));
    QTest::keyClick(area, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(area->pos(), end);
    QCOMPARE(area->size(), start.size());

    // The spy starts after the arrow key, so it counts only what Delete causes.
    QSignalSpy deleted(area, &STMarkArea::deleteSelf);
    QTest::keyClick(area, Qt::Key_Delete);
    QCOMPARE(deleted.count(), 1);
    // The signal carries the area's own id, by which a receiver can tell which area asked. The
    // area still exists here: the key only asks for the deletion.
    QCOMPARE(deleted.first().first().toString(), area->uuid());
}

void tst_STMarkArea::otherButtonsDoNotDrag()
{
    Page page;
    STMarkArea* area = page.addArea(QRect(100, 100, 300, 150));
    // Puts the area in Move mode first; otherwise it might stay put for lack of a mode and the
    // test would prove nothing about the button.
    hover(area, {150, 75});
    const QPoint at = area->mapToGlobal(QPoint(150, 75));
    sendMouse(area, QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(area, QEvent::MouseMove, at + QPoint(30, 30), Qt::NoButton, Qt::MiddleButton);
    QVERIFY(!area->isPressed());
    QCOMPARE(area->pos(), QPoint(100, 100));
}

void tst_STMarkArea::contextMenuChangesKindAndBadges_data()
{
    QTest::addColumn<int>("startKind");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("firstBadge");
    QTest::addColumn<QColor>("secondBadge");  // invalid: no second badge

    // Each row starts from a kind other than the one it chooses, so an entry that does nothing
    // fails.
    QTest::newRow("仅指纹 leaves one blue badge") << 3 << "仅指纹" << 2 << kBlue << QColor();
    QTest::newRow("仅签名 leaves one purple badge") << 2 << "仅签名" << 1 << kPurple << QColor();
    QTest::newRow("签名&指纹 shows both badges") << 1 << "签名&&指纹" << 3 << kPurple << kBlue;
}

void tst_STMarkArea::contextMenuChangesKindAndBadges()
{
    QFETCH(int, startKind);
    QFETCH(QString, entry);
    QFETCH(int, kind);
    QFETCH(QColor, firstBadge);
    QFETCH(QColor, secondBadge);

    Page page;
    STMarkArea* area = page.addArea(QRect(100, 100, 200, 100), startKind);
    QSignalSpy deleted(area, &STMarkArea::deleteSelf);
    // Has to come before the right button's release, which blocks until an entry is clicked.
    clickMenuEntryWhenShown(entry);
    const QPoint at = area->mapToGlobal(QPoint(100, 50));
    sendMouse(area, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    // The right button must not start a drag, or the area would follow the pointer on its way to
    // the menu.
    QVERIFY(!area->isPressed());
    sendMouse(area, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);  // runs the menu
    QCOMPARE(area->kind(), kind);
    QCOMPARE(deleted.count(), 0);

    // The badges change at once; corners of the badges are clear of their words.
    const QImage shot = page.label->grab().toImage();
    // Grabbing the label paints its child areas too, in the label's coordinates, so the area's
    // position is the offset of its pixels in the picture.
    const QPoint origin = area->pos();
    // The two probes lie near opposite corners of the first badge, so its width and height are
    // covered as well as its colour.
    QVERIFY(near(shot.pixel(origin + QPoint(2, 21)), firstBadge));
    QVERIFY(near(shot.pixel(origin + QPoint(37, 3)), firstBadge));
    if (secondBadge.isValid()) {
        QVERIFY(near(shot.pixel(origin + QPoint(42, 21)), secondBadge));
    } else {
        // Here a wider tolerance makes the check stricter: shades up to 40 away from either badge
        // colour count as a badge too.
        for (const QPoint p : {QPoint(42, 21), QPoint(60, 12), QPoint(77, 3)})
            QVERIFY2(!near(shot.pixel(origin + p), kBlue, 40) && !near(shot.pixel(origin + p), kPurple, 40),
                     "no second badge");
    }
}

void tst_STMarkArea::deleteEntryEmitsOwnUuid()
{
    Page page;
    // A second area on the same page shows that the request comes from the clicked area alone.
    STMarkArea* other = page.addArea(QRect(300, 300, 128, 64));
    STMarkArea* area = page.addArea(QRect(100, 100, 200, 100));
    QSignalSpy deleted(area, &STMarkArea::deleteSelf);
    QSignalSpy otherDeleted(other, &STMarkArea::deleteSelf);
    QStringList entries;
    clickMenuEntryWhenShown(QStringLiteral("删除签名区"), &entries);
    // No press is sent: the release by itself opens the menu.
    sendMouse(area, QEvent::MouseButtonRelease, area->mapToGlobal(QPoint(50, 50)), Qt::RightButton,
              Qt::NoButton);
    QCOMPARE(entries, QStringList({"仅签名", "仅指纹", "签名&&指纹", "删除签名区"}));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toString(), area->uuid());
    QCOMPARE(otherDeleted.count(), 0);
    QCOMPARE(area->kind(), 3);
}

void tst_STMarkArea::wheelDoesNotScrollTheViewer()
{
    Page page;
    STMarkArea* area = page.addArea(QRect(100, 100, 200, 100));
    auto wheelAt = [](QWidget* w, const QPoint& local) {
        // A turn of -120 is one notch of an ordinary wheel towards the user.
        QWheelEvent e(QPointF(local), QPointF(w->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered as the window system delivers it (sendEvent would make it synthetic, and
        // synthetic wheel events never travel to the parent).
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(w, &e);
    };
    // On the bare page the wheel reaches the viewer; over the area it stops there.
    wheelAt(page.label, QPoint(10, 10));
    // Proves that the event can travel from the label to the viewer. Without this the unchanged
    // count below could just mean that wheel events get lost.
    QCOMPARE(page.viewer.wheels, 1);
    wheelAt(area, QPoint(50, 50));
    QCOMPARE(page.viewer.wheels, 1);
    QCOMPARE(area->pos(), QPoint(100, 100));
}

void tst_STMarkArea::paintsHatchingFrameAndBadges()
{
    Page page;
    STMarkArea* area = page.addArea(QRect(100, 100, 300, 150), 3, QStringLiteral("签名区1"));
    const QImage shot = page.label->grab().toImage();
    const QPoint o = area->pos();

    // The frame, 2 pixels wide, all round.
    const QColor frame(210, 0, 0);
    // Two points for each side, one per pixel of the frame's thickness: 0 and 1 at the left and
    // top, 298 and 299 at the right, 148 and 149 at the bottom.
    for (const QPoint p : {QPoint(0, 100), QPoint(1, 100), QPoint(150, 0), QPoint(150, 1), QPoint(298, 100),
                           QPoint(299, 100), QPoint(150, 148), QPoint(150, 149)})
        QVERIFY2(near(shot.pixel(o + p), frame),
                 qPrintable(QStringLiteral("frame at %1,%2").arg(p.x()).arg(p.y())));
    // Outside, the page is untouched.
    QVERIFY(near(shot.pixel(o + QPoint(-1, 100)), Qt::white));
    // Row 150 is the first one below the area, whose rows run from 0 to 149.
    QVERIFY(near(shot.pixel(o + QPoint(150, 150)), Qt::white));

    // Inside, red hatching over the white page: a strip away from badges and label holds both.
    int red = 0, white = 0;
    // Fifty pixels along one row, below the badges and to the left of the label. Pixels blended
    // between red and white may count as neither, so the limits are well under fifty.
    for (int x = 10; x < 60; ++x) {
        const QRgb p = shot.pixel(o + QPoint(x, 130));
        red += near(p, Qt::red);
        white += near(p, Qt::white);
    }
    QVERIFY2(red > 3 && white > 20, qPrintable(QStringLiteral("red %1 white %2").arg(red).arg(white)));

    // The two badges side by side.
    QVERIFY(near(shot.pixel(o + QPoint(2, 21)), kPurple));
    QVERIFY(near(shot.pixel(o + QPoint(42, 21)), kBlue));
    // Past the second badge, so the pair has to end before column 82.
    QVERIFY(!near(shot.pixel(o + QPoint(82, 21)), kBlue));

    // The label in black in the middle.
    int black = 0;
    // A window of 180 x 40 around the area's middle at 150,75. The tolerance of 60 lets the
    // softened edges of the letters count as black.
    for (int y = 55; y < 95; ++y)
        for (int x = 60; x < 240; ++x)
            black += near(shot.pixel(o + QPoint(x, y)), Qt::black, 60);
    QVERIFY(black > 50);
}

void tst_STMarkArea::blankLabelShowsMarkWordInEitherLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("blank");
    QTest::addColumn<QString>("word");
    QTest::newRow("Chinese, empty label") << false << ""
                                          << "签名区";
    QTest::newRow("Chinese, blank label") << false << "   "
                                          << "签名区";
    QTest::newRow("English, empty label") << true << ""
                                          << "Tag";
    QTest::newRow("English, blank label") << true << " \t"
                                          << "Tag";
}

void tst_STMarkArea::blankLabelShowsMarkWordInEitherLanguage()
{
    QFETCH(bool, english);
    QFETCH(QString, blank);
    QFETCH(QString, word);
    // The language is captured by value, so the query does not depend on this function's
    // variables.
    setEnglishSelectedQuery([english] { return english; });
    Page page;
    STMarkArea* area = page.addArea(QRect(10, 10, 300, 150), 3, blank);
    const QImage withBlank = area->grab().toImage();
    area->setLabel(word);
    // Setting the word explicitly must give the same picture, pixel for pixel, as leaving the
    // label blank. That ties the fallback to the exact word without reading any text from the
    // image.
    QCOMPARE(area->grab().toImage(), withBlank);
    area->setLabel(QStringLiteral("X"));
    // Guards the comparison above, which would also hold if labels were not painted at all.
    QVERIFY(area->grab().toImage() != withBlank);
}

void tst_STMarkArea::englishChangesBadgesNotMenu()
{
    Page page;
    STMarkArea* area = page.addArea(QRect(10, 10, 300, 150), 3, QStringLiteral("Tag1"));
    // Only the strip with the two badges is kept, so nothing else in the area can cause the
    // difference.
    const QImage chinese = area->grab().toImage().copy(0, 0, 80, 24);
    setEnglishSelectedQuery([] { return true; });
    const QImage english = area->grab().toImage().copy(0, 0, 80, 24);
    QVERIFY(english != chinese);
    // The words change, not the badge colours.
    QVERIFY(near(english.pixel(2, 21), kPurple));
    QVERIFY(near(english.pixel(42, 21), kBlue));
    // The entries are read while English is still chosen and must be the Chinese ones.
    QStringList texts;
    for (QAction* a : area->contextMenu()->actions())
        texts << a->text();
    QCOMPARE(texts, QStringList({"仅签名", "仅指纹", "签名&&指纹", "删除签名区"}));
}

// A page with marks of all three kinds, Chinese on the left, English on the right. On a real
// X server the screen is saved to <build>/screenshots/mark_areas.png for a look.
void tst_STMarkArea::screenshotOfAllKindsInBothLanguages()
{
    QWidget window;
    window.resize(1300, 700);
    window.setStyleSheet(QStringLiteral("background: #808080;"));
    // The query reads this variable by reference, so changing it switches the language of all the
    // areas the next time they paint.
    bool english = false;
    setEnglishSelectedQuery([&english] { return english; });
    for (int side = 0; side < 2; ++side) {
        auto* label = new QLabel(&window);
        // The pages start at x = 20 and x = 660, which leaves 40 pixels between them.
        label->setGeometry(20 + side * 640, 20, 600, 660);
        QPixmap white(600, 660);
        white.fill(Qt::white);
        {
            // The painter has its own block so that it has finished with the pixmap before the
            // label takes it.
            QPainter p(&white);
            p.setPen(QColor(60, 60, 60));
            for (int y = 60; y < 620; y += 28)
                p.drawLine(50, y, 550, y);
        }
        label->setPixmap(white);
        const QString word = side == 0 ? QStringLiteral("签名区") : QStringLiteral("Tag");
        int n = 1;
        for (int kind : {1, 2, 3}) {
            auto* area = new STMarkArea(label);
            // Steps down and to the right: kind 1 at 60,60, kind 2 at 100,250 and kind 3 at
            // 140,440, the last 400 wide and the others 300. The probes further down depend on
            // these positions.
            area->setGeometry(60 + (kind - 1) * 40, 60 + (kind - 1) * 190, 300 + (kind == 3) * 100, 150);
            area->setKind(kind);
            area->setLabel(QStringLiteral("%1%2").arg(word).arg(n++));
        }
        // No label, the default kind and the minimum size: the fallback word in the smallest space
        // an area can have.
        auto* blank = new STMarkArea(label);
        blank->setGeometry(420, 80, 128, 64);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Paint each half in its language by grabbing it while that language is chosen.
    QImage halves[2];
    const auto labels = window.findChildren<QLabel*>();
    // The areas must not be found as labels themselves, because the index is used as the side
    // below, in the order the pages were made.
    QCOMPARE(labels.size(), 2);
    for (int side = 0; side < 2; ++side) {
        // The language is looked up while painting, so the flag has to be set before the grab.
        english = side == 1;
        halves[side] = labels[side]->grab().toImage();
    }
    QVERIFY(halves[0] != halves[1]);
    // The area's corner at 60,60 plus 2 across and 22 down, near the bottom-left corner of its
    // first badge.
    QVERIFY(near(halves[0].pixel(62, 62 + 20), kPurple));    // kind 1: purple
    QVERIFY(near(halves[0].pixel(102, 252 + 20), kBlue));    // kind 2: blue
    QVERIFY(near(halves[0].pixel(142, 442 + 20), kPurple));  // kind 3: both
    // 140 + 42 = 182 falls in the second badge, which only kind 3 has.
    QVERIFY(near(halves[0].pixel(182, 442 + 20), kBlue));

    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QString dir = QStringLiteral(PENVORA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        // One flag serves both pages, so the picture with the two languages side by side is put
        // together from the grabs, at the places the labels have in the window.
        QImage composed(1300, 700, QImage::Format_RGB32);
        composed.fill(QColor(128, 128, 128));
        QPainter p(&composed);
        p.drawImage(20, 20, halves[0]);
        p.drawImage(660, 20, halves[1]);
        // The painter has to be finished before the image it draws on is saved.
        p.end();
        QVERIFY(composed.save(dir + "/mark_areas.png"));
        english = false;
        // Lets the event loop run, so that pending painting reaches the screen before it is
        // grabbed.
        QTest::qWait(300);
        QVERIFY(window.screen()->grabWindow(0).save(dir + "/mark_areas_screen.png"));
    }
    // The query refers to a local variable of this function and must not outlive it.
    setEnglishSelectedQuery(nullptr);
}

// Creates the application object that widgets need before the tests run. The .moc is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_STMarkArea)
#include "tst_STMarkArea.moc"
