// Drawing a mark with the mouse on a page of the viewer: the dragged rectangle, a click's
// default size centred at the click, the page's edges, Escape and presses beside the pages.
#include "tests/viewer/TestPdfs.h"
#include "viewer/MarkDrawing.h"
#include "viewer/PdfViewer.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Sends mouse and key events to a viewer with an armed MarkDrawing and checks the signals that
// come out. init() builds a new window, document, viewer and drawing before each test function and
// each data row, so no armed state carries over. Tests arm the drawing with a default size, turn
// page pixels into viewer coordinates with onPage(), and then look at drawn, cancelled and
// isArmed(). One drag or one cancellation uses up the arming.
class tst_MarkDrawing : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;
    MarkDrawing* drawing = nullptr;

    // A point of page 1 (its own pixels) in the viewer's coordinates.
    QPoint onPage(int x, int y) const { return viewer->pageLabel(1)->mapTo(viewer, QPoint(x, y)); }

private slots:
    // One page of 400 x 300 points: 800 x 600 pixels at 144 dpi.
    void init()
    {
        host = new QWidget;
        host->resize(1000, 700);
        viewer = new PdfViewer(host);
        viewer->resize(824, 680);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 1, QSizeF(400, 300)));
        QVERIFY(viewer->openFile(path, QVector<SignResult>(), 144));
        drawing = new MarkDrawing(viewer);
    }
    void cleanup() { delete host; }

    void drawnRectangle_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QRect>("drawn");
        // QRect built from two points includes both of them, so this rectangle is 301 x 121
        // pixels, not 300 x 120.
        QTest::newRow("dragged down and right") << QPoint(100, 200) << QList<QPoint>{{200, 260}, {400, 320}}
                                                << QRect(QPoint(100, 200), QPoint(400, 320));
        QTest::newRow("dragged up and left: the same rectangle")
            << QPoint(400, 320) << QList<QPoint>{{300, 250}, {100, 200}} << QRect(QPoint(100, 200), QPoint(400, 320));
        // The page is 800 x 600 pixels, so its last pixel is (799, 599) and the drag to (900, 700)
        // is cut there.
        QTest::newRow("dragged past the page's edge stops there")
            << QPoint(600, 400) << QList<QPoint>{{900, 700}} << QRect(QPoint(600, 400), QPoint(799, 599));
        // A move of (2, 1) still counts as a click. The centre is the press, not the release: 300
        // - 64 = 236 and 300 - 32 = 268.
        QTest::newRow("a click: the default size centred at the click")
            << QPoint(300, 300) << QList<QPoint>{{302, 301}} << QRect(236, 268, 128, 64);
        // Centred, the mark would start at (726, 563) and leave the page; it is pushed back to 800
        // - 128 = 672 and 600 - 64 = 536.
        QTest::newRow("a click near the corner: the default size, on the page")
            << QPoint(790, 595) << QList<QPoint>{} << QRect(672, 536, 128, 64);
    }

    void drawnRectangle()
    {
        QFETCH(QPoint, press);
        QFETCH(QList<QPoint>, moves);
        QFETCH(QRect, drawn);
        QSignalSpy spy(drawing, &MarkDrawing::drawn);
        drawing->arm(QSize(128, 64));
        QVERIFY(drawing->isArmed());
        QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, onPage(press.x(), press.y()));
        QPoint last = press;
        for (const QPoint& p : moves) {
            // The event names the left button as held, which is what makes the move part of a
            // drag.
            QMouseEvent move(QEvent::MouseMove, onPage(p.x(), p.y()), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &move);
            last = p;
        }
        const int scrolled = viewer->scrollOffset();
        QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, onPage(last.x(), last.y()));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toInt(), 1);
        QCOMPARE(spy.first().at(1).toRect(), drawn);
        // Drawing does not drag the pages along.
        QCOMPARE(viewer->scrollOffset(), scrolled);
        QVERIFY(!drawing->isArmed());
    }

    void escapeAndPressesBesideThePagesGiveUp()
    {
        QSignalSpy drawn(drawing, &MarkDrawing::drawn);
        QSignalSpy cancelled(drawing, &MarkDrawing::cancelled);
        drawing->arm(QSize(128, 64));
        QTest::keyClick(host, Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!drawing->isArmed());
        // Disarmed, a click is the viewer's own again.
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, onPage(100, 100));
        QCOMPARE(drawn.count(), 0);

        drawing->arm(QSize(128, 64));
        // Three pixels outside the page's corner. The next check makes sure that the point misses
        // the page yet still lies in the viewer, so that the viewer gets the press.
        const QPoint beside = viewer->pageLabel(1)->geometry().bottomRight() + QPoint(3, 3);
        QVERIFY(!viewer->pageLabel(1)->geometry().contains(beside) && viewer->rect().contains(beside));
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, beside);
        // The spy has been counting since the Escape above, so this second cancellation makes two.
        QCOMPARE(cancelled.count(), 2);
        QCOMPARE(drawn.count(), 0);
    }
};

QTEST_MAIN(tst_MarkDrawing)
#include "tst_MarkDrawing.moc"
