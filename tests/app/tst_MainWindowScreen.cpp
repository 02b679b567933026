// What the operator sees: the main window with a document open, grabbed as pixels and saved
// as "mainwindow.png" in the build directory (run under a real X server for a screenshot).
#include "app/MainWindow.h"

#include "common/MarkRecord.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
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
        // Pages are rendered in the background: wait for the first one, not for a fixed time.
        QTRY_VERIFY(window.findChild<PdfViewer*>(QStringLiteral("Viewer"))->isPageRendered(1));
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

    void threeDigitPageCount();
    void marksFollowTheLanguage();
};

// The part of a widget's area, in window coordinates, where the text's dark strokes lie.
static QRect inkBounds(const QImage& shot, const QRect& area)
{
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 100)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Pixels that differ clearly (not by antialiasing) between two images of the same size.
static int differing(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y)
        for (int x = 0; x < qMin(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            n += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 120 ? 1 : 0;
        }
    return n;
}

void tst_MainWindowScreen::threeDigitPageCount()
{
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    QVERIFY(TestPdfs::writeUniform(path, 100, QSizeF(60, 80)));
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool cancelled = false;
    QVERIFY(window.openDocument(path, cancelled));
    auto* pages = window.findChild<QLabel*>(QStringLiteral("labelPages"));
    auto* edit = window.findChild<QWidget*>(QStringLiteral("editCurPage"));
    QCOMPARE(pages->text(), QStringLiteral("100"));
    QVERIFY(window.findChild<PdfViewer*>(QStringLiteral("Viewer"))->gotoPage(100));
    QTRY_COMPARE(window.findChild<QLineEdit*>(QStringLiteral("editCurPage"))->text(), QStringLiteral("100"));
    QTest::qWait(50);
    const QImage shot = window.grab().toImage();
    shot.save(QStringLiteral(PENVORA_BINARY_DIR "/mainwindow-100-pages.png"));
    // "100" keeps clear of its field's edges, in the page count and in the current page.
    for (QWidget* field : {static_cast<QWidget*>(pages), edit}) {
        const QRect area(field->mapTo(&window, QPoint(0, 0)), field->size());
        const QRect ink = inkBounds(shot, area);
        QVERIFY2(!ink.isEmpty(), qPrintable(field->objectName()));
        const int left = ink.left() - area.left();
        const int right = area.right() - ink.right();
        qInfo("%s: ink %d px wide in %d, %d px left, %d px right", qPrintable(field->objectName()), ink.width(),
              area.width(), left, right);
        QVERIFY2(left >= 10 && right >= 10, qPrintable(field->objectName()));
    }
}

// Switching the signer's language changes every mark's badges on screen at once, not only
// those that happen to be repainted.
void tst_MainWindowScreen::marksFollowTheLanguage()
{
    const QString path = dir.filePath(QStringLiteral("marks.pdf"));
    QVERIFY(TestPdfs::writeUniform(path, 2, QSizeF(595, 842)));
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool cancelled = false;
    QVERIFY(window.openDocument(path, cancelled));
    auto* viewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
    MarkList records;
    records.append(new MarkRecord{1, QRect(100, 300, 300, 150), 1});
    records.append(new MarkRecord{1, QRect(500, 300, 300, 150), 3});
    records.append(new MarkRecord{1, QRect(300, 600, 300, 150), 2});
    QVERIFY(viewer->addMarkAreas(records, false));
    clearMarkList(records);
    const QList<STMarkArea*> marks = viewer->markAreas().value(1);
    QCOMPARE(marks.size(), 3);
    QTest::qWait(50);

    // The badge strip of a mark as the screen shows it, and as the mark paints it now.
    auto onScreen = [&](STMarkArea* m) {
        const QPoint at = m->mapTo(&window, QPoint(0, 0));
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), 80, 24)
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    auto painted = [](STMarkArea* m) {
        return m->grab(QRect(0, 0, 80, 24)).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QVector<QImage> chinese;
    for (STMarkArea* m : marks) {
        chinese << painted(m);
        QTRY_VERIFY(differing(onScreen(m), chinese.last()) < 40);
    }

    for (const char* button : {"btnEN", "btnCN"}) {
        QTest::mouseClick(window.findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
        for (int i = 0; i < marks.size(); ++i) {
            const QImage now = painted(marks[i]);
            QCOMPARE(differing(now, chinese[i]) > 40, QByteArray(button) == "btnEN");
            QTRY_VERIFY2(differing(onScreen(marks[i]), now) < 40,
                         qPrintable(QStringLiteral("mark %1 after %2").arg(i + 1).arg(button)));
        }
        window.screen()->grabWindow(window.winId()).save(
            QStringLiteral(PENVORA_BINARY_DIR "/mainwindow-marks-%1.png").arg(button));
    }
}

QTEST_MAIN(tst_MainWindowScreen)
#include "tst_MainWindowScreen.moc"
