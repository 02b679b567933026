// The page viewer on a real X server: a wide scanned page in a window narrower than the page,
// scrolled with the scroll bar to its left edge and then to its right edge. The screenshots
// are checked for the page's edges and kept for a look.
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

namespace {
QImage screenshot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Share of the pixels in the column strip x0 ... x0 + 20, rows top ... bottom, close to colour.
double shareOf(const QImage& image, int x0, int top, int bottom, QColor colour)
{
    int hits = 0;
    int all = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = x0; x < x0 + 20; ++x) {
            const QColor c = image.pixelColor(x, y);
            hits += qAbs(c.red() - colour.red()) < 30 && qAbs(c.green() - colour.green()) < 30 &&
                    qAbs(c.blue() - colour.blue()) < 30;
            ++all;
        }
    }
    return all ? double(hits) / all : 0.0;
}
}  // namespace

class tst_PdfViewerScreen : public QObject {
    Q_OBJECT

private slots:
    void wideScannedPageScrolledToBothEdges()
    {
        QVERIFY(QDir().mkpath(SCREENSHOT_DIR));
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: rgb(225,225,225);"));
        window.setGeometry(0, 0, 1280, 800);
        PdfViewer viewer(&window);
        viewer.resize(1000, 784);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(viewer.openData(TestPdfs::wideScan(), {}, 144));
        QVERIFY(TestPdfs::waitRendered(&viewer, 1, 1));
        QScrollBar* bar = viewer.horizontalScrollBar();
        QVERIFY(bar->isVisible());
        const QPoint topLeft = viewer.mapToGlobal(QPoint(0, 0));
        const int rowsTop = topLeft.y() + 100;
        const int rowsBottom = topLeft.y() + 500;

        bar->setValue(bar->minimum());
        QTest::qWait(200);
        const QImage left = screenshot();
        QVERIFY(left.save(SCREENSHOT_DIR "/pdfviewer_wide_scan_left_edge.png"));
        // The page's red left column begins at the window's left edge.
        QVERIFY(shareOf(left, topLeft.x() + 2, rowsTop, rowsBottom, Qt::red) > 0.95);
        QVERIFY(shareOf(left, topLeft.x() + viewer.width() - 30, rowsTop, rowsBottom, Qt::blue) < 0.05);

        bar->setValue(bar->maximum());
        QTest::qWait(200);
        const QImage right = screenshot();
        QVERIFY(right.save(SCREENSHOT_DIR "/pdfviewer_wide_scan_right_edge.png"));
        // The blue right column ends at the window's right edge.
        QVERIFY(shareOf(right, topLeft.x() + viewer.width() - 22, rowsTop, rowsBottom, Qt::blue) > 0.95);
        QVERIFY(shareOf(right, topLeft.x() + 2, rowsTop, rowsBottom, Qt::red) < 0.05);
        qInfo("screenshots in %s", SCREENSHOT_DIR);
    }
};

QTEST_MAIN(tst_PdfViewerScreen)
#include "tst_PdfViewerScreen.moc"
