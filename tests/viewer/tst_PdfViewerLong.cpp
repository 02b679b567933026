// Long documents in the page viewer: page keys that keep up with a held key, jumps that show
// their target first, page sizes that arrive after opening without moving what is in view.
#include "viewer/PdfViewer.h"

#include "viewer/PdfDocument.h"
#include "viewer/RenderPool.h"

#include "tests/viewer/TestPdfs.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_PdfViewerLong : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;
    QPushButton* next = nullptr;

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        host = new QWidget;
        host->resize(1000, 716);
        viewer = new PdfViewer(host);
        viewer->resize(824, 700);
        // A window binds Page Down to its own button as well, as the operator's window does.
        next = new QPushButton(QStringLiteral("next"), host);
        next->setShortcut(QKeySequence(Qt::Key_PageDown));
        connect(next, &QPushButton::clicked, viewer, &PdfViewer::nextPage);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }
    void cleanup()
    {
        PdfDocument::setSyncSizingBudget(4 * 1000 * 1000);
        delete host;
        host = nullptr;
    }

    // Presses quicker than a button's press animation, the key's auto-repeat included: one page
    // each.
    void fiftyPageDownPressesEightMsApartMoveFiftyPages()
    {
        const QString path = dir.filePath(QStringLiteral("long.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 120, QSizeF(300, 400)));
        QVERIFY(viewer->openFile(path, {}, 144));
        viewer->setFocus();
        QTRY_VERIFY(viewer->hasFocus());
        for (int i = 0; i < 50; ++i) {
            QTest::sendKeyEvent(QTest::Press, viewer, Qt::Key_PageDown, QString(), Qt::NoModifier);
            QTest::qWait(8);
        }
        QCOMPARE(viewer->currentPage(), 51);
        QCOMPARE(viewer->pageLabel(51)->y(), 0);
        for (int i = 0; i < 20; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(viewer, &repeat);
        }
        QCOMPARE(viewer->currentPage(), 31);
        // The picture catches up with the page the keys stopped on.
        QVERIFY(TestPdfs::waitRendered(viewer, 31, 31));
    }

    void homeAndEnd_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("page");
        QTest::newRow("End goes to the last page") << int(Qt::Key_End) << int(Qt::NoModifier) << 30;
        QTest::newRow("Ctrl+End too") << int(Qt::Key_End) << int(Qt::ControlModifier) << 30;
        QTest::newRow("Home goes to the first page") << int(Qt::Key_Home) << int(Qt::NoModifier) << 1;
        QTest::newRow("Ctrl+Home too") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1;
    }
    void homeAndEnd()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, page);
        const QString path = dir.filePath(QStringLiteral("thirty.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 30, QSizeF(300, 400)));
        QVERIFY(viewer->openFile(path, {}, 144));
        viewer->gotoPage(12);
        viewer->setFocus();
        QTRY_VERIFY(viewer->hasFocus());
        QTest::keyClick(viewer, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(viewer->currentPage(), page);
        QVERIFY(TestPdfs::waitRendered(viewer, page, page));
    }

    // After a jump, the page jumped to is the first page of the document's end to arrive,
    // and nothing between the start and the end is rendered on the way.
    void aJumpToTheLastPageShowsThatPageFirst()
    {
        const QString path = dir.filePath(QStringLiteral("jump.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 600, QSizeF(300, 400)));
        QVERIFY(viewer->openFile(path, {}, 144));
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        QVector<int> arrived;
        connect(viewer->document(), &PdfDocument::pageReady, this, [&arrived](int index) { arrived.append(index); });
        viewer->setFocus();
        QTRY_VERIFY(viewer->hasFocus());
        QTest::keyClick(viewer, Qt::Key_End);
        QCOMPARE(viewer->currentPage(), 600);
        QVERIFY(TestPdfs::waitRendered(viewer, 600, 600));
        QTest::qWait(100);  // whatever else comes
        QVERIFY(!arrived.isEmpty());
        int firstAtTheEnd = -1;
        for (int index : arrived) {
            // Only pages already in work at the start, or pages at the end.
            QVERIFY2(index < 8 || index >= 590, qPrintable(QString::number(index + 1)));
            if (firstAtTheEnd < 0 && index >= 590)
                firstAtTheEnd = index;
        }
        QCOMPARE(firstAtTheEnd, 599);
    }

    // Someone reading page after page has more pages rendered ahead than after a jump, where
    // what follows the target is not known to be read next.
    void readingPageAfterPageRendersFurtherAheadThanAJump()
    {
        const QString path = dir.filePath(QStringLiteral("reading.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 60, QSizeF(300, 400)));
        QVERIFY(viewer->openFile(path, {}, 144));
        QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
        for (int page = 2; page <= 3; ++page) {
            viewer->nextPage();
            QCOMPARE(viewer->currentPage(), page);
            QVERIFY(TestPdfs::waitRendered(viewer, page, page));
        }
        // Five pages past page 3 on their way before they are reached.
        QTRY_VERIFY(viewer->isPageRendered(8));

        viewer->gotoPage(30);
        QVERIFY(TestPdfs::waitRendered(viewer, 30, 33));
        QTest::qWait(300);  // whatever else comes
        QVERIFY(!viewer->isPageRendered(34));
        QVERIFY(!viewer->isPageRendered(35));
        // Reading on from the jump's target deepens it again.
        viewer->nextPage();
        viewer->nextPage();
        QTRY_VERIFY(viewer->isPageRendered(37));
    }

    // Sizes measured after opening replace the estimates; the page in view stays where it is,
    // at the top of the view or scrolled partly into it.
    void lateSizesKeepThePageInViewStill_data()
    {
        QTest::addColumn<int>("into");
        QTest::newRow("page at the top of the view") << 0;
        QTest::newRow("view 150 px into the page") << 150;
    }
    void lateSizesKeepThePageInViewStill()
    {
        QFETCH(int, into);
        PdfDocument::setSyncSizingBudget(0);  // only the first page is measured at opening
        QList<QSizeF> sizes{QSizeF(200, 100)};
        for (int i = 1; i < 40; ++i)
            sizes.append(QSizeF(300, 500));
        const QString path = dir.filePath(QStringLiteral("mixed.pdf"));
        QVERIFY(TestPdfs::writePages(path, sizes));
        QVERIFY(viewer->openFile(path, {}, 144));
        QCOMPARE(viewer->document()->sizesKnown(), 1);
        QCOMPARE(viewer->pageSize(20), QSize(400, 200));  // the estimate
        viewer->gotoPage(20);
        viewer->scrollBy(into);
        QCOMPARE(viewer->pageLabel(20)->y(), -into);
        QTRY_COMPARE(viewer->document()->sizesKnown(), 40);
        QCOMPARE(viewer->pageSize(20), QSize(600, 1000));
        QCOMPARE(viewer->pageLabel(20)->size(), QSize(600, 1000));
        QCOMPARE(viewer->pageLabel(20)->y(), -into);
        QCOMPARE(viewer->currentPage(), 20);
        // Page 20 is shown, with its own square (200 ... 220 points from the left).
        QVERIFY(TestPdfs::waitRendered(viewer, 20, 20));
        const QImage shot = host->grab().toImage();
        const QPoint page = viewer->geometry().topLeft() + viewer->pageLabel(20)->geometry().topLeft();
        if (into == 0) {
            QCOMPARE(QColor(shot.pixel(page + QPoint(420, 40))), QColor(Qt::black));
            QCOMPARE(QColor(shot.pixel(page + QPoint(380, 40))), QColor(Qt::white));
        }
    }
};

QTEST_MAIN(tst_PdfViewerLong)
#include "tst_PdfViewerLong.moc"
