// Marks that place themselves when the operator opens a document: over its empty signature
// fields and its tags, with the count said, each source switched off by its setting; and marks
// the operator draws, of the kind chosen beside the button.
#include "app/MainWindow.h"

#include "config/DataDir.h"
#include "config/SettingFile.h"
#include "tests/viewer/MarkPdfs.h"
#include "viewer/MarkPlacement.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QSignalSpy>
#include <QtTest>

class tst_MainWindowAutoMarks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    MainWindow* window = nullptr;

    PdfViewer* viewer() const { return window->findChild<PdfViewer*>(QStringLiteral("Viewer")); }
    QString counter() const { return window->findChild<QLabel*>(QStringLiteral("labelMarkCount"))->text(); }
    QString notice() const
    {
        const QLabel* label = window->findChild<QLabel*>(QStringLiteral("labelMarksNotice"));
        return label && label->isVisible() ? label->text() : QString();
    }
    // Opens the file and waits until the document's own marks have been looked for.
    bool openAndSearch(const QString& path)
    {
        MarkSearch* search = window->findChild<MarkSearch*>();
        if (!search)
            return false;
        QSignalSpy done(search, &MarkSearch::finished);
        bool cancelled = false;
        if (!window->openDocument(path, cancelled))
            return false;
        return done.wait(30000);
    }
    QList<QPair<int, QRect>> marks() const
    {
        QList<QPair<int, QRect>> list;
        for (auto it = viewer()->markAreas().cbegin(); it != viewer()->markAreas().cend(); ++it)
            for (const STMarkArea* a : it.value())
                list << qMakePair(it.key(), viewer()->markPageRect(a));
        return list;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        QVERIFY(TestPdfs::writeBytes(dir.filePath("fields.pdf"), MarkPdfs::signatureFields()));
        QVERIFY(MarkPdfs::writeTags(dir.filePath("tags.pdf")));
    }
    void init()
    {
        QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
        window = new MainWindow;
        window->resize(1351, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    // Fields in points become marks in pixels of the 144 dpi page: twice the numbers (whatever
    // the zoom: the turned second page is wider than the window, so the pages are shown smaller).
    void signatureFieldsBecomeMarks()
    {
        QVERIFY(openAndSearch(dir.filePath("fields.pdf")));
        QCOMPARE(marks(), (QList<QPair<int, QRect>>{{1, QRect(200, 1364, 400, 120)},
                                                    {1, QRect(700, 1364, 400, 120)},
                                                    {2, QRect(100, 100, 128, 200)}}));
        QCOMPARE(counter(), QStringLiteral("1/3"));
        const QList<STMarkArea*> first = viewer()->markAreas().value(1);
        QCOMPARE(first.at(0)->label(), QStringLiteral("签名区1"));
        QCOMPARE(first.at(0)->caption(), QStringLiteral("客户签名"));
        QCOMPARE(first.at(1)->caption(), QStringLiteral("witness"));
        QCOMPARE(first.at(0)->kind(), 1);
        QCOMPARE(notice(), QStringLiteral("已自动添加 3 个签名区（签名域 3）\n文档中已有 1 个已签名的签名域"));
        // For looking at: the fitted page with the marks over its fields and the notice, the
        // view moved to the first mark as the operator would.
        viewer()->gotoMark(1);
        QVERIFY(TestPdfs::waitRendered(viewer(), 1, 1));
        window->grab().save(QStringLiteral(PENVORA_BINARY_DIR "/automarks-window.png"));
        // They are marks like any other: one deletes itself, the rest is numbered again.
        emit first.at(0)->deleteSelf(first.at(0)->uuid());
        QTRY_COMPARE(counter(), QStringLiteral("1/2"));
        QCOMPARE(viewer()->markAreas().value(1).at(0)->label(), QStringLiteral("签名区1"));
    }

    void tagsBecomeMarks()
    {
        QVERIFY(openAndSearch(dir.filePath("tags.pdf")));
        const QList<STMarkArea*> areas = viewer()->markAreas().value(1);
        QCOMPARE(areas.size(), 3);
        QCOMPARE(areas.at(0)->kind(), 1);
        QCOMPARE(areas.at(0)->caption(), QStringLiteral("客户"));
        QCOMPARE(areas.at(1)->kind(), 3);
        QCOMPARE(areas.at(1)->size(), QSize(400, 120));  // {{sign+finger:Buyer:200x60}}
        QCOMPARE(areas.at(2)->kind(), 2);
        QCOMPARE(areas.at(0)->x(), 200);  // the tag's left edge, 100 points in
        QVERIFY(notice().startsWith(QStringLiteral("已自动添加 3 个签名区（标签 3）")));
    }

    void drawnMarkOfTheChosenKind()
    {
        QVERIFY(openAndSearch(dir.filePath("tags.pdf")));
        const int before = viewer()->markCount();
        auto* button = window->findChild<QToolButton*>(QStringLiteral("toolBtnAddMark"));
        QMenu* kinds = button->menu();
        QVERIFY(kinds);
        QAction* finger = nullptr;
        for (QAction* a : kinds->actions())
            if (a->text() == QStringLiteral("指纹"))
                finger = a;
        QVERIFY(finger);
        finger->trigger();

        QLabel* page = viewer()->pageLabel(1);
        auto at = [&](int x, int y) { return page->mapTo(viewer(), QPoint(x, y)); };
        // Escape gives up; nothing is added.
        button->defaultAction()->trigger();
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::mouseClick(viewer(), Qt::LeftButton, Qt::NoModifier, at(600, 1200));
        QCOMPARE(viewer()->markCount(), before);

        button->defaultAction()->trigger();
        QTest::mousePress(viewer(), Qt::LeftButton, Qt::NoModifier, at(600, 1200));
        QMouseEvent move(QEvent::MouseMove, at(900, 1400), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewer(), &move);
        QTest::mouseRelease(viewer(), Qt::LeftButton, Qt::NoModifier, at(900, 1400));
        QCOMPARE(viewer()->markCount(), before + 1);
        const STMarkArea* drawn = nullptr;
        for (const STMarkArea* a : viewer()->markAreas().value(1))
            if (a->geometry() == QRect(QPoint(600, 1200), QPoint(900, 1400)))
                drawn = a;
        QVERIFY(drawn);
        QCOMPARE(drawn->kind(), 2);
        QCOMPARE(counter(), QStringLiteral("%1/%1").arg(before + 1));
    }

    // Maximised at the first start; afterwards where the operator left it.
    void windowOpensWhereItWasLeft()
    {
        delete window;
        QFile::remove(dataDir() + QStringLiteral("/window.ini"));
        window = new MainWindow;
        window->showAtLastPlace();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->isMaximized());
        window->showNormal();
        window->setGeometry(QRect(60, 50, 1240, 760));
        QTRY_COMPARE(window->geometry(), QRect(60, 50, 1240, 760));
        QVERIFY(window->close());
        delete window;
        window = new MainWindow;
        window->showAtLastPlace();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!window->isMaximized());
        QCOMPARE(window->geometry(), QRect(60, 50, 1240, 760));
    }

    void settingsSwitchSourcesOff()
    {
        SettingConfig s;
        s.marksFromFields = false;
        s.marksFromTags = false;
        QVERIFY(writeSettingFile(settingFilePath(), s));
        delete window;
        window = new MainWindow;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(openAndSearch(dir.filePath("fields.pdf")));
        QVERIFY(marks().isEmpty());
        QCOMPARE(counter(), QStringLiteral("0/0"));
        QVERIFY(openAndSearch(dir.filePath("tags.pdf")));
        QVERIFY(marks().isEmpty());
    }
};

QTEST_MAIN(tst_MainWindowAutoMarks)
#include "tst_MainWindowAutoMarks.moc"
