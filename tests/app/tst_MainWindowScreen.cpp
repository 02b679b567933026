// What the operator sees: the main window with a document open, grabbed as pixels and saved
// as "mainwindow.png" in the build directory (run under a real X server for a screenshot).
#include "app/MainWindow.h"

#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

namespace {
int darkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return n;
}
}  // namespace

class tst_MainWindowScreen : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The empty window shows the start page in its middle, over the grey viewer frame.
    void startPage()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        shot.save(QStringLiteral(PENVORA_BINARY_DIR "/mainwindow-start.png"));
        auto* page = window.findChild<QWidget*>(QStringLiteral("STQuickMenuPage"));
        const QRect r(page->mapTo(&window, QPoint(0, 0)), page->size());
        QCOMPARE(r.center(), window.rect().center());
        QCOMPARE(QColor(shot.pixel(r.left() + 300, r.bottom() - 20)), QColor(255, 255, 255));
        // The blue "打开PDF文件" button with its light text.
        const QColor button(shot.pixel(r.left() + 340, r.top() + 85));
        QCOMPARE(button, QColor(68, 170, 250));
        QVERIFY(darkPixels(shot, QRect(r.left() + 340, r.top() + 210, 121, 16)) > 20);  // "从模板打开"
    }

    void documentOpen()
    {
        QVERIFY(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty());
        const QString path = dir.filePath(QStringLiteral("合同.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 3, QSizeF(595, 842)));
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool cancelled = false;
        QVERIFY(window.openDocument(path, cancelled));
        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        shot.save(QStringLiteral(PENVORA_BINARY_DIR "/mainwindow.png"));
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            window.screen()->grabWindow(0).save(QStringLiteral(PENVORA_BINARY_DIR "/mainwindow-screen.png"));

        // The toolbar's light background right of its last button, the grey frame beside the page.
        QCOMPARE(QColor(shot.pixel(1300, 70)), QColor(240, 240, 240));
        auto* viewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
        const QPoint viewerTopLeft = viewer->mapTo(&window, QPoint(0, 0));
        QCOMPARE(QColor(shot.pixel(viewerTopLeft.x() - 20, 300)), QColor(210, 210, 210));
        // The first page is white with its own black square (10..30 points -> 20..60 px).
        QLabel* page = viewer->pageLabel(1);
        const QPoint pageTopLeft = page->mapTo(&window, QPoint(0, 0));
        QCOMPARE(QColor(shot.pixel(pageTopLeft + QPoint(40, 40))), QColor(Qt::black));
        QCOMPARE(QColor(shot.pixel(pageTopLeft + QPoint(200, 200))), QColor(Qt::white));
        // The control bar lies over the page, darkened by its translucent background.
        const int controlTop = window.height() - 71;
        QVERIFY(qGray(shot.pixel(pageTopLeft.x() + 5, controlTop + 3)) < 250);
        // Button texts are drawn (glyphs, in dark ink) and the tool buttons show their icons.
        auto* sign = window.findChild<QPushButton*>(QStringLiteral("btnSign"));
        const QRect signRect(sign->mapTo(&window, QPoint(0, 0)), sign->size());
        QVERIFY(darkPixels(shot, signRect) > 50);
        auto* open = window.findChild<QToolButton*>(QStringLiteral("toolBtnOpen"));
        const QRect openRect(open->mapTo(&window, QPoint(0, 0)), open->size());
        bool coloured = false;
        for (int y = openRect.top(); y < openRect.top() + 30 && !coloured; ++y)
            for (int x = openRect.left(); x <= openRect.right() && !coloured; ++x) {
                const QColor c(shot.pixel(x, y));
                coloured = c.saturation() > 100;
            }
        QVERIFY(coloured);
    }
};

QTEST_MAIN(tst_MainWindowScreen)
#include "tst_MainWindowScreen.moc"
