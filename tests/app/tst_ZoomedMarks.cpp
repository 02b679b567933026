// Marks drawn at any zoom stamp where they were drawn on the page: a mark drawn over the same
// page point at 50 %, 100 % and 200 % lands on the same place of the saved copy, as a renderer
// independent of the program draws it.
#include "app/SigningRun.h"
#include "tests/support/PageRaster.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/MarkDrawing.h"
#include "viewer/MarkPlacement.h"
#include "viewer/PdfViewer.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

class tst_ZoomedMarks : public QObject {
    Q_OBJECT

private slots:
    void sameStampAtEveryZoom()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 1, QSizeF(400, 300)));
        fixtures::PixelRect first;
        for (double zoom : {0.5, 1.0, 2.0}) {
            QWidget host;
            host.resize(1000, 700);
            auto* viewer = new PdfViewer(&host);
            viewer->resize(824, 680);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            QVERIFY(viewer->openFile(path, QVector<SignResult>(), 144));
            viewer->setZoom(zoom);
            QCOMPARE(viewer->zoom(), zoom);
            QCOMPARE(viewer->pageLabel(1)->size(), QSize(qRound(800 * zoom), qRound(600 * zoom)));

            // The operator drags from page point (100, 80) to (250, 155) points, on the page as shown.
            MarkDrawing drawing(viewer);
            drawing.arm(QSize(128, 64));
            QLabel* page = viewer->pageLabel(1);
            auto at = [&](double xPoints, double yPoints) {
                return page->mapTo(viewer, QPoint(qRound(xPoints * 2 * zoom), qRound(yPoints * 2 * zoom)));
            };
            QObject::connect(&drawing, &MarkDrawing::drawn, viewer, [viewer](int n, const QRect& r) {
                addDrawnMark(viewer, n, r, 1, false);
            });
            QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, at(100, 80));
            QMouseEvent move(QEvent::MouseMove, at(250, 155), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &move);
            QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, at(250, 155));
            QCOMPARE(viewer->markCount(), 1);

            // The run's results and a red signature over the whole area, saved and rendered.
            QVector<SignResult> results = SigningRun::resultsFromMarks(*viewer);
            QCOMPARE(results.size(), 1);
            viewer->setResults(results);
            QImage ink(results.first().area.size(), QImage::Format_ARGB32);
            ink.fill(QColor(230, 0, 0));
            QVERIFY(viewer->setSignImage(0, ink));
            const QString saved = dir.filePath(QStringLiteral("signed-%1.pdf").arg(zoom));
            QVERIFY(viewer->saveSigned(saved));
            const fixtures::Raster raster = fixtures::renderFile(saved.toStdString(), 0, 72.0);
            QVERIFY(raster.valid());
            // Red ink, laid on the white page with the stamp's opacity.
            const fixtures::PixelRect red = fixtures::boundsOf(raster, [](uint32_t p) {
                const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                return r > 200 && r - g > 60 && qAbs(g - b) < 20;
            });
            QVERIFY2(!red.empty(), "no stamp on the saved page");
            // Where it was drawn, within a point or two (whole page units).
            QVERIFY2(qAbs(red.x0 - 100) <= 2 && qAbs(red.y0 - 80) <= 2 && qAbs(red.x1 - 250) <= 2 && qAbs(red.y1 - 155) <= 2,
                     qPrintable(QStringLiteral("zoom %1: (%2, %3) - (%4, %5)").arg(zoom).arg(red.x0).arg(red.y0).arg(red.x1).arg(red.y1)));
            if (zoom == 0.5)
                first = red;
            else
                QVERIFY(qAbs(red.x0 - first.x0) <= 1 && qAbs(red.y0 - first.y0) <= 1 && qAbs(red.x1 - first.x1) <= 1 &&
                        qAbs(red.y1 - first.y1) <= 1);
        }
    }

    // Zooming back and forth leaves marks where they were on the page, to the pixel.
    void zoomingKeepsMarksInPlace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 2, QSizeF(400, 300)));
        QWidget host;
        host.resize(1000, 700);
        auto* viewer = new PdfViewer(&host);
        viewer->resize(824, 680);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(viewer->openFile(path, QVector<SignResult>(), 144));
        MarkRecord mark(2, QRect(101, 203, 257, 131), 3);
        QVERIFY(viewer->addMarkAreas({&mark}, false));
        for (double z : {0.25, 1.0 / 3.0, 2.0 / 3.0, 4.0, 1.25, 1.0}) {
            viewer->setZoom(z);
            const STMarkArea* area = viewer->markAreas().value(2).first();
            QCOMPARE(viewer->markPageRect(area), mark.area);
        }
        QList<MarkRecord*> collected = viewer->collectMarks();
        QCOMPARE(collected.first()->area, mark.area);
        qDeleteAll(collected);
        viewer->zoomIn();
        QCOMPARE(viewer->zoom(), 1.25);
        viewer->zoomOut();
        viewer->zoomOut();
        QCOMPARE(viewer->zoom(), 0.75);
        viewer->setZoom(10);
        QCOMPARE(viewer->zoom(), PdfViewer::kMaxZoom);
    }
};

QTEST_MAIN(tst_ZoomedMarks)
#include "tst_ZoomedMarks.moc"
