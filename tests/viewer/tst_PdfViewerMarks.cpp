// Mark areas in the page viewer: adding, placing from records, collecting, counting,
// clearing, deleting with renumbering, and showing the k-th mark.
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

#include "common/SignerLanguage.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

namespace {
// Copies the values to the heap because the mark list holds raw pointers. addMarkAreas() leaves
// the list with its caller, so a test that builds one here has to dispose of it itself, with
// clearMarkList() once the areas exist.
MarkList records(const QList<MarkRecord>& values)
{
    MarkList list;
    for (const MarkRecord& v : values)
        list.append(new MarkRecord(v));
    return list;
}

// Reads the labels in mark order: by page, then by position within the page. Comparing the result
// with an ordered list relies on markAreas() iterating its pages from low to high.
QStringList labelsOf(PdfViewer* viewer)
{
    QStringList labels;
    for (const QList<STMarkArea*>& areas : viewer->markAreas())
        for (const STMarkArea* a : areas)
            labels << a->label();
    return labels;
}

// The area's top-left corner in viewer coordinates.
QPoint inViewer(PdfViewer* viewer, const STMarkArea* area)
{
    return area->mapTo(viewer, QPoint(0, 0));
}
}  // namespace

// Each test gets a fresh host and viewer from init() and starts by calling open(), since marks can
// be added only to pages of an open document. Tests compare geometry to the pixel, so the sizes
// set in init() and the page size in open() belong together: changing one shifts the expected
// rectangles.
class tst_PdfViewerMarks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;

    // Pages of 400 x 300 points: 800 x 600 viewer pixels at 144 dpi. The viewer is 824 x 600
    // inside a 1000 x 616 parent, so each page label sits at x = 12.
    bool open(int pages)
    {
        // The directory lives as long as the test object, so a later test overwrites the file of
        // an earlier one.
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        if (!TestPdfs::writeUniform(path, pages, QSizeF(400, 300)))
            return false;
        // The result list is empty on purpose: signing results hide marks, and these tests check
        // that marks are visible.
        return viewer->openFile(path, QVector<SignResult>(), 144);
    }

private slots:
    void init()
    {
        // The language query is global state that outlives a viewer. With none set, new numbers
        // come out as "签名区1", which several tests here expect.
        setEnglishSelectedQuery(nullptr);
        host = new QWidget;
        host->resize(1000, 616);
        viewer = new PdfViewer(host);
        viewer->resize(824, 600);
        host->show();
        // isVisible() is true for a mark only when all its ancestors are shown, so the host has to
        // be on screen before a test looks at a mark.
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }
    void cleanup()
    {
        // The viewer is a child of the host and is deleted with it, along with its page labels and
        // marks.
        delete host;
        setEnglishSelectedQuery(nullptr);
    }

    void addMarkAtCenterRefusesPagesNotShown_data();
    void addMarkAtCenterRefusesPagesNotShown();
    void addMarkAtCenterCentresOnTheViewer_data();
    void addMarkAtCenterCentresOnTheViewer();
    void addMarkAreasSkipsPagesNotShownWithoutUsingANumber_data();
    void addMarkAreasSkipsPagesNotShownWithoutUsingANumber();
    void aMarkOnALatePageOfALongDocument();
    void collectMarksInMarkOrder();
    void deletingTheMiddleOfThreeRenumbersAndEmitsOnce_data();
    void deletingTheMiddleOfThreeRenumbersAndEmitsOnce();
    void unknownUuidRenumbersWithoutSignal();
    void clearMarksAndClosingDeleteTheAreas();
    void gotoMarkBringsTheMarksTopToTheViewersTop_data();
    void gotoMarkBringsTheMarksTopToTheViewersTop();
    void dragAndWheelOverAMarkDoNotScrollThePages();
};

void tst_PdfViewerMarks::addMarkAtCenterRefusesPagesNotShown_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("page 0") << 0;
    QTest::newRow("negative page") << -1;
    // The test opens three pages, so 4 is the first number past the end.
    QTest::newRow("one past the last page") << 4;
}

void tst_PdfViewerMarks::addMarkAtCenterRefusesPagesNotShown()
{
    QFETCH(int, page);
    QVERIFY(open(3));
    QVERIFY(!viewer->addMarkAtCenter(page, QStringLiteral("签名区1"), 1, 200, 100));
    QCOMPARE(viewer->markCount(), 0);
    QVERIFY(viewer->markAreas().isEmpty());
    // Looks at the widgets as well as at the viewer's own lists: an area created before the
    // refusal and then forgotten would still hang on the page label.
    QVERIFY(viewer->pageLabel(1)->findChildren<STMarkArea*>().isEmpty());
}

void tst_PdfViewerMarks::addMarkAtCenterCentresOnTheViewer_data()
{
    QTest::addColumn<int>("shownPage");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("geometry");  // on its page label
    QTest::addColumn<int>("resultKind");

    // The viewer's centre (411, 299) lies at (399, 299) on the page shown at the top.
    QTest::newRow("first page, 200 x 100, kind 1")
        << 1 << 1 << 1 << QSize(200, 100) << QRect(300, 250, 200, 100) << 1;
    // Page 2 at the top of the view gives the same rectangle as page 1 did, because geometry is
    // relative to the mark's own page label. A 200 x 100 area at (300, 250) has its QRect centre
    // at 300 + 99 = 399 and 250 + 49 = 299.
    QTest::newRow("second page shown, mark on it")
        << 2 << 2 << 2 << QSize(200, 100) << QRect(300, 250, 200, 100) << 2;
    // With page 2 at the top, page 1 starts 608 pixels higher: its 600 pixels and a gap of 8. The
    // same viewer centre is therefore 608 lower on page 1, and 250 + 608 = 858, beyond the page's
    // own height.
    QTest::newRow("second page shown, mark on the first: below it, not clamped")
        << 2 << 1 << 3 << QSize(200, 100) << QRect(300, 858, 200, 100) << 3;
    // The size grows to 128 x 64 before centring, so the centre still falls on (399, 299): 336 +
    // 63 and 268 + 31.
    QTest::newRow("below the minimum size, kind 0 keeps 3")
        << 1 << 1 << 0 << QSize(50, 20) << QRect(336, 268, 128, 64) << 3;
    QTest::newRow("kind 4 keeps 3") << 1 << 1 << 4 << QSize(128, 64) << QRect(336, 268, 128, 64) << 3;
}

void tst_PdfViewerMarks::addMarkAtCenterCentresOnTheViewer()
{
    QFETCH(int, shownPage);
    QFETCH(int, page);
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(QRect, geometry);
    QFETCH(int, resultKind);
    QVERIFY(open(3));
    // Must come before the mark is added, since the centre of the view is translated to the page
    // at the current scroll position.
    QVERIFY(viewer->gotoPage(shownPage));
    QVERIFY(viewer->addMarkAtCenter(page, QStringLiteral("签名区1"), kind, size.width(), size.height()));
    QCOMPARE(viewer->markCount(), 1);
    // value() yields an empty list or a null pointer when nothing is there, so a missing mark ends
    // in a failed check and not in an invalid index.
    STMarkArea* area = viewer->markAreas().value(page).value(0);
    QVERIFY(area);
    QCOMPARE(area->parentWidget(), viewer->pageLabel(page));
    QCOMPARE(area->geometry(), geometry);
    QCOMPARE(area->kind(), resultKind);
    QCOMPARE(area->label(), QStringLiteral("签名区1"));
    QVERIFY(area->isVisible());
}

void tst_PdfViewerMarks::addMarkAreasSkipsPagesNotShownWithoutUsingANumber_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("label");
    QTest::newRow("Chinese") << false << "签名区1";
    QTest::newRow("English") << true << "Tag1";
}

void tst_PdfViewerMarks::addMarkAreasSkipsPagesNotShownWithoutUsingANumber()
{
    QFETCH(bool, english);
    QFETCH(QString, label);
    QVERIFY(open(3));
    // The valid record stands between two that are skipped, and it must still get number 1. Its
    // kind 7 lies outside 1 to 3, and the area ends up with kind 3.
    MarkList marks = records(
        {{0, QRect(10, 10, 130, 70), 1}, {2, QRect(100, 200, 300, 150), 7}, {99, QRect(5, 5, 128, 64), 2}});
    QVERIFY(viewer->addMarkAreas(marks, english));
    QCOMPARE(marks.size(), 3);  // still the caller's
    clearMarkList(marks);
    QCOMPARE(viewer->markCount(), 1);
    QCOMPARE(viewer->markAreas().keys(), QList<int>{2});
    STMarkArea* area = viewer->markAreas().value(2).value(0);
    QCOMPARE(area->parentWidget(), viewer->pageLabel(2));
    QCOMPARE(area->geometry(), QRect(100, 200, 300, 150));
    QCOMPARE(area->kind(), 3);
    QCOMPARE(area->label(), label);
}

// A template mark far into a long document lands on its page, and going to it shows it there.
void tst_PdfViewerMarks::aMarkOnALatePageOfALongDocument()
{
    QVERIFY(open(196));
    // The second record sits on the very last page, so both an inner page and the upper limit of
    // the range are covered.
    MarkList marks = records({{150, QRect(100, 200, 200, 100), 1}, {196, QRect(300, 400, 200, 100), 2}});
    QVERIFY(viewer->addMarkAreas(marks, false));
    clearMarkList(marks);
    QCOMPARE(viewer->markAreas().keys(), (QList<int>{150, 196}));
    STMarkArea* area = viewer->markAreas().value(150).value(0);
    QCOMPARE(area->parentWidget(), viewer->pageLabel(150));
    // gotoMark() counts from 1 in mark order, so 1 is the mark on page 150 and 2 the one on page
    // 196.
    viewer->gotoMark(1);
    QCOMPARE(viewer->currentPage(), 150);
    QVERIFY(area->isVisible());
    QCOMPARE(inViewer(viewer, area).y(), 0);
    QVERIFY(TestPdfs::waitRendered(viewer, 150, 150));
    viewer->gotoMark(2);
    QCOMPARE(viewer->currentPage(), 196);
    QVERIFY(viewer->markAreas().value(196).value(0)->isVisible());
    const QList<MarkRecord*> collected = viewer->collectMarks();
    QCOMPARE(collected.size(), 2);
    QCOMPARE(collected.at(0)->page, 150);
    QCOMPARE(collected.at(1)->page, 196);
    // collectMarks() hands over newly made records that belong to the caller. The areas themselves
    // stay with the viewer.
    qDeleteAll(collected);
}

void tst_PdfViewerMarks::collectMarksInMarkOrder()
{
    QVERIFY(open(3));
    // The page 3 record comes first here but must be collected last. The two records of page 1
    // keep the order in which they were added.
    MarkList marks = records(
        {{3, QRect(10, 20, 200, 100), 2}, {1, QRect(30, 40, 128, 64), 1}, {1, QRect(300, 400, 150, 80), 3}});
    QVERIFY(viewer->addMarkAreas(marks, false));
    clearMarkList(marks);
    // The lists hold pointers, so these calls change the viewer's own areas. Collecting must
    // report the present state of an area, not the record it was made from: kind 3 becomes 2, and
    // the position (10, 20) becomes (50, 60).
    viewer->markAreas()[1][1]->setKind(2);
    viewer->markAreas()[3][0]->move(50, 60);

    MarkList collected = viewer->collectMarks();
    QCOMPARE(collected.size(), 3);
    const QList<MarkRecord> expected = {
        {1, QRect(30, 40, 128, 64), 1}, {1, QRect(300, 400, 150, 80), 2}, {3, QRect(50, 60, 200, 100), 2}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(collected[i]->page, expected[i].page);
        QCOMPARE(collected[i]->area, expected[i].area);
        QCOMPARE(collected[i]->kind, expected[i].kind);
    }
    clearMarkList(collected);
    // Collecting is a read: the three marks are still there afterwards.
    QCOMPARE(viewer->markCount(), 3);
}

void tst_PdfViewerMarks::deletingTheMiddleOfThreeRenumbersAndEmitsOnce_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("labels");
    // The marks left are those of pages 1 and 3, so the second label here belongs to the mark that
    // was number 3 before.
    QTest::newRow("Chinese") << false << QStringList({"签名区1", "签名区2"});
    QTest::newRow("English chosen meanwhile") << true << QStringList({"Tag1", "Tag2"});
}

void tst_PdfViewerMarks::deletingTheMiddleOfThreeRenumbersAndEmitsOnce()
{
    QFETCH(bool, english);
    QFETCH(QStringList, labels);
    QVERIFY(open(3));
    MarkList marks = records(
        {{1, QRect(10, 20, 200, 100), 1}, {2, QRect(30, 40, 200, 100), 2}, {3, QRect(50, 60, 200, 100), 3}});
    QVERIFY(viewer->addMarkAreas(marks, false));
    clearMarkList(marks);
    // Set after the marks were added with Chinese labels. Renumbering asks for the language again
    // and rewrites all remaining labels, so in the English row the first mark changes too,
    // although its number stays 1.
    setEnglishSelectedQuery([english] { return english; });
    QSignalSpy changed(viewer, &PdfViewer::markAreaIdChanged);
    QPointer<STMarkArea> middle = viewer->markAreas().value(2).value(0);

    // The menu entry is found by its position, so adding or moving entries in the mark's context
    // menu affects this line. trigger() runs the deletion before it returns, which is why the
    // checks can follow directly.
    middle->contextMenu()->actions().at(3)->trigger();  // "删除签名区"
    QCOMPARE(changed.count(), 1);
    QCOMPARE(viewer->markCount(), 2);
    QCOMPARE(labelsOf(viewer), labels);
    QVERIFY(!middle.isNull() && !middle->isVisible());  // deleted once its signal has returned
    // No event loop runs between these lines, so the pending deletion has to be delivered by hand
    // for the QPointer to become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(middle.isNull());
}

void tst_PdfViewerMarks::unknownUuidRenumbersWithoutSignal()
{
    QVERIFY(open(2));
    QVERIFY(viewer->addMarkAtCenter(1, QStringLiteral("x"), 1, 128, 64));
    QVERIFY(viewer->addMarkAtCenter(2, QStringLiteral("y"), 1, 128, 64));
    QSignalSpy changed(viewer, &PdfViewer::markAreaIdChanged);
    // Calls the slot by name through the meta-object, with an id that belongs to no mark. Nothing
    // is removed and nothing is emitted, yet the labels "x" and "y" are still replaced by running
    // numbers.
    QMetaObject::invokeMethod(viewer, "onMarkAreaDeleted", Q_ARG(QString, QStringLiteral("{not-a-mark}")));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(viewer->markCount(), 2);
    QCOMPARE(labelsOf(viewer), QStringList({"签名区1", "签名区2"}));
}

void tst_PdfViewerMarks::clearMarksAndClosingDeleteTheAreas()
{
    QVERIFY(open(2));
    QVERIFY(viewer->addMarkAtCenter(1, QStringLiteral("a"), 1, 128, 64));
    QPointer<STMarkArea> first = viewer->markAreas().value(1).value(0);
    viewer->clearMarks();
    // Null without any event processing: clearMarks() deletes at once, unlike deletion from a
    // mark's own menu. closePdf() below does the same.
    QVERIFY(first.isNull());
    QCOMPARE(viewer->markCount(), 0);
    QVERIFY(viewer->markAreas().isEmpty());

    QVERIFY(viewer->addMarkAtCenter(2, QStringLiteral("b"), 1, 128, 64));
    QPointer<STMarkArea> second = viewer->markAreas().value(2).value(0);
    viewer->closePdf();
    QVERIFY(second.isNull());
    QCOMPARE(viewer->markCount(), 0);
    // After closing there are no pages, so even page 1 is refused.
    QVERIFY(!viewer->addMarkAtCenter(1, QStringLiteral("c"), 1, 128, 64));
}

void tst_PdfViewerMarks::gotoMarkBringsTheMarksTopToTheViewersTop_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("top");  // the mark's top in viewer coordinates afterwards

    QTest::newRow("first mark, page 1") << 1 << 1 << 0;
    QTest::newRow("second mark, page 2") << 2 << 2 << 0;
    // Scrolling stops with the page's lower edge 100 pixels above the last row, 599. The page's
    // top is then at 599 - 100 - 600 = -101, and the mark 500 below it shows at 399 and not at 0.
    QTest::newRow("last mark low on the last page: the strip stops at its end, above the bottom room")
        << 3 << 3 << 599 - 100 - 600 + 500;
}

void tst_PdfViewerMarks::gotoMarkBringsTheMarksTopToTheViewersTop()
{
    QFETCH(int, k);
    QFETCH(int, page);
    QFETCH(int, top);
    QVERIFY(open(3));
    // Listed in the order 3, 1, 2 so that k must follow the pages and not the order of the
    // records.
    MarkList marks = records({{3, QRect(100, 500, 128, 64), 1},
                              {1, QRect(100, 120, 128, 64), 1},
                              {2, QRect(100, 300, 128, 64), 1}});
    QVERIFY(viewer->addMarkAreas(marks, false));
    clearMarkList(marks);
    viewer->gotoMark(k);
    QCOMPARE(viewer->currentPage(), page);
    QCOMPARE(inViewer(viewer, viewer->markAreas().value(page).value(0)).y(), top);
}

void tst_PdfViewerMarks::dragAndWheelOverAMarkDoNotScrollThePages()
{
    QVERIFY(open(3));
    QVERIFY(viewer->addMarkAtCenter(1, QStringLiteral("签名区1"), 3, 200, 100));
    STMarkArea* area = viewer->markAreas().value(1).value(0);
    const int offset = viewer->scrollOffset();

    // One wheel notch downwards in the middle of the 200 x 100 mark. Qt passes a wheel event that
    // a widget doesn't accept on to its parent, so an unchanged offset shows that the mark keeps
    // it.
    QWheelEvent wheel(QPointF(100, 50), QPointF(area->mapToGlobal(QPoint(100, 50))), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);  // as the window system delivers it
    qApp->notify(area, &wheel);
    QCOMPARE(viewer->scrollOffset(), offset);

    // The same wheel over the bare page scrolls.
    QWheelEvent onPage(QPointF(5, 5), QPointF(viewer->pageLabel(1)->mapToGlobal(QPoint(5, 5))), QPoint(),
                       QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&onPage);
    qApp->notify(viewer->pageLabel(1), &onPage);
    // The offset falls as the pages move up, here by 120 for one notch. This also proves that the
    // event built above is one that can scroll.
    QCOMPARE(viewer->scrollOffset(), offset - 120);

    // Dragging the mark moves the mark, not the pages.
    const int before = viewer->scrollOffset();
    // Taken after the wheel step, because the mark has moved up with its page.
    const QPoint from = area->mapToGlobal(QPoint(100, 50));
    QTest::mouseMove(area, QPoint(100, 50));
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(100, 50));
    for (int step = 1; step <= 3; ++step) {
        // The pointer follows a fixed path on the screen, 20, 40 and 60 pixels below the start.
        // The local position is worked out anew at each step, since the mark may have moved under
        // the pointer in the meantime.
        QMouseEvent move(QEvent::MouseMove, QPointF(area->mapFromGlobal(from + QPoint(0, 20 * step))),
                         QPointF(from + QPoint(0, 20 * step)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&move);
        qApp->notify(area, &move);
    }
    QCOMPARE(viewer->scrollOffset(), before);
    // No release has been sent, so the drag begun by the press is still going on when the mode is
    // read.
    QCOMPARE(area->mode(), STMarkArea::DragMode::Move);
}

// Creates the QApplication that the widgets need and runs the private slots as tests, feeding a
// test from the function of the same name ending in _data where there is one.
QTEST_MAIN(tst_PdfViewerMarks)
#include "tst_PdfViewerMarks.moc"
