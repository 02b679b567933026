// Page viewer: opening, rendering, layout, scrolling, page navigation, mouse and wheel.
#include "viewer/PdfViewer.h"

#include "document/folvex.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/RenderPool.h"
#include "viewer/RenderWorker.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <atomic>

// A stand-in in front of the library's GetPageInfo, so that a test can make one page's size
// fail here; every other call goes through to the library. Pages render in worker processes,
// where the pool's test faults make a page fail.
namespace {
std::atomic<int> g_failInfoIndex{-1};
}  // namespace

extern "C" FOLVEX_API bool GetPageInfo(PdfHandle* handle, int pageIndex, double dpi, PageInfo* info)
{
    using Fn = bool (*)(PdfHandle*, int, double, PageInfo*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "GetPageInfo"));
    if (pageIndex == g_failInfoIndex)
        return false;
    return real(handle, pageIndex, dpi, info);
}

Q_DECLARE_METATYPE(QList<QSizeF>)

class tst_PdfViewer : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;

    // A document of count pages of size points; the viewer's parent is parentSize.
    QString makeDoc(const QString& name, const QList<QSizeF>& sizes)
    {
        const QString path = dir.filePath(name);
        if (!TestPdfs::writePages(path, sizes))
            return QString();
        return path;
    }
    QList<QSizeF> pages(int count, QSizeF size)
    {
        QList<QSizeF> list;
        for (int i = 0; i < count; ++i)
            list.append(size);
        return list;
    }
    // Opens sizes in a fresh viewer of 824 x (parent height - 16) inside a parent of the size.
    bool openInHost(const QList<QSizeF>& sizes, QSize parentSize = QSize(1000, 616))
    {
        host->resize(parentSize);
        viewer->resize(824, parentSize.height() - 16);
        const QString path = makeDoc(QStringLiteral("doc.pdf"), sizes);
        return !path.isEmpty() && viewer->openFile(path, QVector<SignResult>(), 144);
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        host = new QWidget;
        viewer = new PdfViewer(host);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
        g_failInfoIndex = -1;
        RenderPool::setTestFaults({});
    }
    void cleanup()
    {
        RenderPool::setTestFaults({});
        delete host;
        host = nullptr;
        viewer = nullptr;
    }

    void opensAndRendersEveryPageAt144Dpi()
    {
        QSignalSpy opened(viewer, &PdfViewer::pdfOpen);
        QVERIFY(openInHost({QSizeF(200, 100), QSizeF(300, 150)}));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(viewer->pageImageCount(), 2);
        QCOMPARE(viewer->currentPage(), 1);
        // Laid out from the page sizes at once; the images follow from the workers.
        QCOMPARE(viewer->pageSize(2), QSize(600, 300));
        QCOMPARE(viewer->pageLabel(2)->size(), QSize(600, 300));
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 2));
        QCOMPARE(viewer->pageImages().at(0).size(), QSize(400, 200));
        QCOMPARE(viewer->pageImages().at(1).size(), QSize(600, 300));
        QCOMPARE(viewer->pageImages().at(0).format(), QImage::Format_ARGB32);
        QCOMPARE(viewer->pageLabel(2)->size(), QSize(600, 300));
        double sx = 0, sy = 0;
        QVERIFY(viewer->pageScale(2, &sx, &sy));
        QCOMPARE(sx, 1.0);
        QCOMPARE(sy, 1.0);
        QVERIFY(!viewer->pageScale(3, &sx, &sy));
        QVERIFY(!viewer->pageScale(0, &sx, &sy));
        QVERIFY(!viewer->pageScale(1, nullptr, &sy));
    }

    // What the operator sees: page 2's own black square, at 2 x its point position.
    void showsThePagesPixels()
    {
        QVERIFY(openInHost(pages(3, QSizeF(200, 200))));
        QVERIFY(viewer->gotoPage(2));
        QVERIFY(TestPdfs::waitRendered(viewer, 2, 2));
        const QImage shot = host->grab().toImage();
        const QPoint origin = viewer->geometry().topLeft() + viewer->pageLabel(2)->geometry().topLeft();
        // Page 2's square spans x 40..80, y 20..60 in page pixels; page 1's would be 20..60.
        QCOMPARE(QColor(shot.pixel(origin + QPoint(70, 40))), QColor(Qt::black));
        QCOMPARE(QColor(shot.pixel(origin + QPoint(30, 40))), QColor(Qt::white));
        QCOMPARE(QColor(shot.pixel(origin + QPoint(100, 40))), QColor(Qt::white));
    }

    void layout_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<QSize>("parentSize");
        QTest::addColumn<QRect>("viewerGeometry");
        QTest::addColumn<QList<QPoint>>("labelPositions");
        QTest::newRow("narrow pages are centred in a viewer that keeps its width")
            << pages(3, QSizeF(200, 100)) << QSize(1000, 616) << QRect(88, 8, 824, 600)
            << QList<QPoint>{QPoint(212, 0), QPoint(212, 208), QPoint(212, 416)};
        QTest::newRow("a page wider than the viewer widens it up to the parent's width")
            << QList<QSizeF>{QSizeF(200, 100), QSizeF(450, 100)} << QSize(1000, 516)
            << QRect(50, 8, 900, 500) << QList<QPoint>{QPoint(250, 0), QPoint(0, 208)};
        // Wider than the parent: the viewer fills the parent and the view starts centred on
        // the pages, 100 px in from their left edge.
        QTest::newRow("a page wider than the parent scrolls sideways, centred at first")
            << QList<QSizeF>{QSizeF(200, 100), QSizeF(600, 100)} << QSize(1000, 516)
            << QRect(0, 8, 1000, 500) << QList<QPoint>{QPoint(300, 0), QPoint(-100, 208)};
        QTest::newRow("odd differences truncate") << pages(1, QSizeF(100.5, 50)) << QSize(901, 316)
                                                  << QRect(38, 8, 824, 300) << QList<QPoint>{QPoint(311, 0)};
    }
    void layout()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(QSize, parentSize);
        QFETCH(QRect, viewerGeometry);
        QFETCH(QList<QPoint>, labelPositions);
        QVERIFY(openInHost(sizes, parentSize));
        QCOMPARE(viewer->geometry(), viewerGeometry);
        QCOMPARE(viewer->pageImageCount(), labelPositions.size());
        for (int i = 0; i < labelPositions.size(); ++i)
            QCOMPARE(viewer->pageLabel(i + 1)->pos(), labelPositions.at(i));
    }

    // Three pages 400 px high in a viewer 600 px high: the strip is 1216 px, so the deepest
    // offset is 599 - 100 - 1216 = -717: the last page's bottom 100 px above the viewer's
    // bottom row, room enough to bring it above a bar that covers the viewer's lowest rows.
    void scrollBy_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("page");
        QTest::newRow("a small step down the strip") << 3 << QList<int>{100} << -100 << 1;
        QTest::newRow("far down stops with the last page above the bottom room")
            << 3 << QList<int>{100000} << -717 << 3;
        QTest::newRow("far back up comes to 0") << 3 << QList<int>{100000, -100000} << 0 << 1;
        QTest::newRow("past the top by less than the spacing stays") << 3 << QList<int>{-5} << 5 << 1;
        QTest::newRow("past the top by the spacing becomes 0") << 3 << QList<int>{-8} << 0 << 1;
        QTest::newRow("half-way line in page 2") << 3 << QList<int>{300} << -300 << 2;
        QTest::newRow("a strip shorter than the viewer is pushed down to the bottom room")
            << 1 << QList<int>{0} << 99 << 1;
        QTest::newRow("a shorter strip stays there when scrolled up") << 1 << QList<int>{-50} << 99 << 1;
    }
    void scrollBy()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, deltas);
        QFETCH(int, offset);
        QFETCH(int, page);
        QVERIFY(openInHost(pages(count, QSizeF(200, 200))));
        QCOMPARE(viewer->height(), 600);
        QSignalSpy changed(viewer, &PdfViewer::pageNumberChanged);
        for (int delta : deltas)
            viewer->scrollBy(delta);
        QCOMPARE(viewer->scrollOffset(), offset);
        QCOMPARE(viewer->currentPage(), page);
        QCOMPARE(viewer->pageLabel(count)->geometry().bottom() + 1, offset + count * 400 + (count - 1) * 8);
        if (page != 1)
            QCOMPARE(changed.last().at(0).toInt(), page);
    }

    void pageAtOffset_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("stored");
        QTest::newRow("top") << 0 << 1 << 0;
        QTest::newRow("page 1 still covers the middle line") << -107 << 1 << -107;
        QTest::newRow("page 2 reaches the middle line") << -108 << 2 << -108;
        QTest::newRow("last offset of page 2") << -515 << 2 << -515;
        QTest::newRow("page 3") << -516 << 3 << -516;
        QTest::newRow("beyond the bottom is clamped") << -5000 << 3 << -717;
        QTest::newRow("a positive offset below the spacing is kept") << 7 << 1 << 7;
        QTest::newRow("an offset at the spacing becomes 0") << 8 << 1 << 0;
    }
    void pageAtOffset()
    {
        QFETCH(int, offset);
        QFETCH(int, page);
        QFETCH(int, stored);
        QVERIFY(openInHost(pages(3, QSizeF(200, 200))));
        viewer->setScrollOffset(offset);
        QCOMPARE(viewer->scrollOffset(), stored);
        QCOMPARE(viewer->currentPage(), page);
        QCOMPARE(viewer->pageLabel(1)->y(), stored);
    }

    void gotoPage_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("offset");
        QTest::newRow("0 is refused") << 0 << false << -100;
        QTest::newRow("negative is refused") << -1 << false << -100;
        QTest::newRow("one past the last is refused") << 4 << false << -100;
        QTest::newRow("first") << 1 << true << 0;
        QTest::newRow("last page's top on the viewer's top") << 3 << true << -816;
    }
    void gotoPage()
    {
        QFETCH(int, n);
        QFETCH(bool, ok);
        QFETCH(int, offset);
        QVERIFY(openInHost(pages(3, QSizeF(200, 200))));
        viewer->scrollBy(100);
        QSignalSpy changed(viewer, &PdfViewer::pageNumberChanged);
        QCOMPARE(viewer->gotoPage(n), ok);
        QCOMPARE(viewer->scrollOffset(), offset);
        QCOMPARE(viewer->currentPage(), ok ? n : 1);
        QCOMPARE(changed.count(), ok ? 1 : 0);
        if (ok)
            QCOMPARE(viewer->pageLabel(n)->y(), 0);
    }

    void nextAndPrevStopAtTheEnds()
    {
        QVERIFY(openInHost(pages(2, QSizeF(200, 200))));
        QSignalSpy changed(viewer, &PdfViewer::pageNumberChanged);
        viewer->prevPage();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewer->currentPage(), 1);
        viewer->nextPage();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toInt(), 2);
        QCOMPARE(viewer->scrollOffset(), -408);
        // On the last page: no signal, but the page's top is aligned again.
        viewer->scrollBy(-50);
        QCOMPARE(viewer->currentPage(), 2);
        viewer->nextPage();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(viewer->scrollOffset(), -408);
        viewer->prevPage();
        QCOMPARE(viewer->currentPage(), 1);
        QCOMPARE(viewer->scrollOffset(), 0);
        QCOMPARE(changed.count(), 2);
    }

    void mouseDragAndWheelScroll()
    {
        QVERIFY(openInHost(pages(3, QSizeF(200, 200))));
        // A drag upwards over a page label moves the pages up with the pointer.
        QWidget* label = viewer->pageLabel(1);
        QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
        QMouseEvent move1(QEvent::MouseMove, QPointF(100, 300), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &move1);
        QMouseEvent move2(QEvent::MouseMove, QPointF(100, 180), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &move2);
        QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(100, 180));
        QCOMPARE(viewer->scrollOffset(), -120);
        // One wheel step back towards the top moves the strip 120 px down.
        QWheelEvent wheel(QPointF(50, 50), viewer->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer, &wheel);
        QCOMPARE(viewer->scrollOffset(), 0);
        // Moving without the left button does nothing.
        QMouseEvent hover(QEvent::MouseMove, QPointF(100, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer, &hover);
        QCOMPARE(viewer->scrollOffset(), 0);
    }

    void noRoomBelowTheLastPageWhenNoneIsAsked()
    {
        QVERIFY(openInHost(pages(3, QSizeF(200, 200))));
        viewer->setBottomRoom(0);
        viewer->scrollBy(100000);
        QCOMPARE(viewer->scrollOffset(), -617);
        QCOMPARE(viewer->pageLabel(3)->geometry().bottom() + 1, viewer->rect().bottom());
    }

    // Every page of a long document is laid out, reachable and rendered when shown.
    void pagesPastTheHundredth()
    {
        QVERIFY(openInHost(pages(250, QSizeF(36, 36))));
        QCOMPARE(viewer->pageImageCount(), 250);
        QVERIFY(viewer->gotoPage(250));
        QCOMPARE(viewer->currentPage(), 250);
        QVERIFY(!viewer->gotoPage(251));
        QVERIFY(TestPdfs::waitRendered(viewer, 250, 250));
        QCOMPARE(viewer->pageImages().at(249).size(), QSize(72, 72));
        // Only what is near the view was rendered, not the whole document.
        QVERIFY(!viewer->isPageRendered(100));
    }

    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a PDF") << QByteArray("Hello, this is plain text.\n");
        QTest::newRow("locked") << TestPdfs::locked();
        QTest::newRow("zero pages") << TestPdfs::zeroPages();
        QTest::newRow("broken") << TestPdfs::broken();
        QTest::newRow("empty") << QByteArray();
    }
    void openFailures()
    {
        QFETCH(QByteArray, bytes);
        // A document is open first: a failed open leaves the viewer empty.
        QVERIFY(openInHost(pages(2, QSizeF(100, 100))));
        QSignalSpy closed(viewer, &PdfViewer::pdfClosed);
        QSignalSpy opened(viewer, &PdfViewer::pdfOpen);
        const QString path = dir.filePath(QStringLiteral("bad.pdf"));
        QVERIFY(TestPdfs::writeBytes(path, bytes));
        QVERIFY(!viewer->openFile(path, QVector<SignResult>(), 144));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(viewer->pageImageCount(), 0);
        QVERIFY(!viewer->pageLabel(1));
        QVERIFY(viewer->findChildren<QLabel*>().isEmpty());
        QVERIFY(!viewer->gotoPage(1));
        QVERIFY(!viewer->openFile(dir.filePath(QStringLiteral("missing.pdf")), QVector<SignResult>(), 144));
    }

    void openDataKeepsOnlyResultsOfExistingPages()
    {
        const QString path = makeDoc(QStringLiteral("r.pdf"), pages(2, QSizeF(100, 100)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        SignResult onPage2;
        onPage2.page = 2;
        SignResult onPage3;
        onPage3.page = 3;
        SignResult onPage0;
        QVERIFY(viewer->openData(file.readAll(), {onPage2, onPage3, onPage0}, 144));
        QCOMPARE(viewer->pageImageCount(), 2);
    }

    void closeDropsEverything()
    {
        QVERIFY(openInHost(pages(3, QSizeF(200, 200))));
        viewer->gotoPage(3);
        QSignalSpy closed(viewer, &PdfViewer::pdfClosed);
        viewer->closePdf();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(viewer->pageImageCount(), 0);
        QCOMPARE(viewer->scrollOffset(), 0);
        QVERIFY(viewer->findChildren<QLabel*>().isEmpty());
        QCOMPARE(viewer->currentPage(), 3);  // kept until the next open
        viewer->closePdf();
        QCOMPARE(closed.count(), 1);  // nothing open, no signal
        viewer->scrollBy(100);
        viewer->nextPage();
        QCOMPARE(viewer->scrollOffset(), 0);
    }

    // A page that cannot be rendered, or not even sized, keeps its place as a placeholder
    // with a short message, so later pages keep their numbers and the viewer is never empty.
    void failedPageRender_data()
    {
        QTest::addColumn<bool>("sizeFails");
        QTest::addColumn<QSize>("placeholderSize");
        QTest::newRow("rendering fails: a placeholder of the page's size") << false << QSize(300, 100);
        QTest::newRow("sizing fails: a placeholder of the page before's size") << true << QSize(200, 200);
    }
    void failedPageRender()
    {
        QFETCH(bool, sizeFails);
        QFETCH(QSize, placeholderSize);
        if (sizeFails)
            g_failInfoIndex = 1;
        else
            RenderPool::setTestFaults({{1, renderworker::kFail}});
        const bool opened = openInHost({QSizeF(100, 100), QSizeF(150, 50), QSizeF(100, 100)});
        QVERIFY(opened);
        QCOMPARE(viewer->pageImageCount(), 3);
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 3));
        RenderPool::setTestFaults({});
        g_failInfoIndex = -1;
        QVERIFY(viewer->hasPageFailed(2));
        QVERIFY(viewer->pageImages().at(1).isNull());
        QCOMPARE(viewer->pageLabel(2)->size(), placeholderSize);
        QCOMPARE(viewer->pageLabel(2)->text(), QStringLiteral("此页无法显示"));
        // What the operator sees: a white page with the message, and page 3 still page 3
        // (its square at x 60..100).
        const QImage shot = host->grab().toImage();
        const QPoint p2 = viewer->geometry().topLeft() + viewer->pageLabel(2)->geometry().topLeft();
        const QPoint p3 = viewer->geometry().topLeft() + viewer->pageLabel(3)->geometry().topLeft();
        QCOMPARE(QColor(shot.pixel(p2 + QPoint(5, 5))), QColor(Qt::white));
        int dark = 0;
        for (int y = 0; y < placeholderSize.height(); ++y)
            for (int x = 0; x < placeholderSize.width(); ++x)
                dark += qGray(shot.pixel(p2 + QPoint(x, y))) < 128;
        QVERIFY2(dark > 20, "the message is written on the placeholder");
        QCOMPARE(QColor(shot.pixel(p3 + QPoint(90, 40))), QColor(Qt::black));
    }

    // A scanned landscape page wider than the parent: the scroll bar, a drag and the wheel
    // bring both its left and its right edge into view.
    void widePagesScrollSideways()
    {
        host->resize(1000, 716);
        viewer->resize(824, 700);
        QVERIFY(viewer->openData(TestPdfs::wideScan(), {}, 144));
        QCOMPARE(viewer->pageSize(1), QSize(2016, 1224));
        QCOMPARE(viewer->width(), 1000);
        QCOMPARE(viewer->horizontalRange(), 1016);
        QCOMPARE(viewer->horizontalOffset(), 508);  // centred at first
        QVERIFY(viewer->horizontalScrollBar()->isVisible());
        QCOMPARE(viewer->horizontalScrollBar()->maximum(), 1016);
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        auto edges = [this] {
            const QImage shot = host->grab().toImage();
            return qMakePair(QColor(shot.pixel(viewer->x() + 5, viewer->y() + 200)),
                             QColor(shot.pixel(viewer->x() + viewer->width() - 6, viewer->y() + 200)));
        };

        viewer->horizontalScrollBar()->setValue(0);
        QCOMPARE(viewer->horizontalOffset(), 0);
        QCOMPARE(viewer->pageLabel(1)->x(), 0);
        QCOMPARE(edges().first, QColor(Qt::red));

        // Dragging the page to the left shows its right part.
        QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(900, 300));
        for (int x : {900, 600, 300, 0}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 300), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &move);
        }
        QCOMPARE(viewer->horizontalOffset(), 900);
        QCOMPARE(viewer->horizontalScrollBar()->value(), 900);
        QWheelEvent wheel(QPointF(50, 50), viewer->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(-240, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer, &wheel);
        QCOMPARE(viewer->horizontalOffset(), 1016);
        QCOMPARE(viewer->pageLabel(1)->geometry().right(), viewer->width() - 1);
        QCOMPARE(edges().second, QColor(Qt::blue));
        QCOMPARE(viewer->scrollOffset(), 0);  // sideways moves do not scroll the strip
    }

    void hiddenViewerLaysOutWhenShown()
    {
        viewer->hide();
        QVERIFY(openInHost(pages(2, QSizeF(100, 100))));
        viewer->show();
        QCOMPARE(viewer->pageLabel(2)->pos(), QPoint((824 - 200) / 2, 208));
    }
};

QTEST_MAIN(tst_PdfViewer)
#include "tst_PdfViewer.moc"
