// Mark editing in the operator's window: adding, the counter, stepping, clearing, a mark
// removing itself, and the template button and menu.
#include "app/MainWindow.h"

#include "common/SignerLanguage.h"
#include "config/DataDir.h"
#include "config/TemplateFile.h"
#include "tests/config/ModalDialogs.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Each test, and each data row, gets a fresh window from init(), while the temporary directory is
// shared. The helpers reach the window's parts by object name, so renaming a widget or action
// there breaks these tests at run time, not at compile time.
class tst_MainWindowMarks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    MainWindow* window = nullptr;

    template <class T = QWidget>
    T* w(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    PdfViewer* viewer() const { return w<PdfViewer>("Viewer"); }
    QString counter() const { return w<QLabel>("labelMarkCount")->text(); }
    // Writes the same doc.pdf anew for each call, with pages of 300 x 400 points. False means that
    // either the writing or the opening failed.
    bool openPages(int pages)
    {
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        if (!TestPdfs::writeUniform(path, pages, QSizeF(300, 400)))
            return false;
        bool cancelled = false;
        return window->openDocument(path, cancelled);
    }
    // Actions are found through the tool buttons that carry them as default action, so one that
    // sits only in a menu is not found. QFAIL records the failure but returns only from this
    // helper; the calling test runs on.
    void triggerAction(const char* name)
    {
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String(name)) {
                button->defaultAction()->trigger();
                return;
            }
        }
        QFAIL("no such action");
    }
    // "标注签名区", then a click in the middle of the viewer: a mark of the default size there.
    void addMarks(int n)
    {
        for (int i = 0; i < n; ++i) {
            triggerAction("SetSignMark");
            // The click is sent to the viewer itself, so a mark already lying at that point does
            // not take it, and several marks can be stacked at the centre.
            QTest::mouseClick(viewer(), Qt::LeftButton, Qt::NoModifier, viewer()->rect().center());
        }
    }
    // Goes page by page, and within a page in the order of its list, so last() is the newest mark
    // only while the marks share one page.
    QStringList labels() const
    {
        QStringList list;
        for (const QList<STMarkArea*>& areas : viewer()->markAreas())
            for (const STMarkArea* a : areas)
                list << a->label();
        return list;
    }
    // Looks only at menus that are direct children of the window, which leaves out the marks' own
    // context menus. Gives null if no entry has exactly this text.
    QAction* menuEntry(const QString& text) const
    {
        for (QMenu* menu : window->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            for (QAction* a : menu->actions())
                if (a->text() == text)
                    return a;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }
    void init()
    {
        // Settings and templates outlive a window on disk. They are removed before the new window
        // is built, so that it starts from the defaults and without another test's templates.
        QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
        QDir(templateDir()).removeRecursively();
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

    void addingWithoutADocumentDoesNothing()
    {
        triggerAction("SetSignMark");
        QCOMPARE(counter(), QStringLiteral("0/0"));
    }

    void labelsCountAndLanguage()
    {
        QVERIFY(openPages(3));
        addMarks(3);
        QCOMPARE(labels(), QStringList({"签名区1", "签名区2", "签名区3"}));
        // The counter reads current/total, and a newly added mark becomes the current one.
        QCOMPARE(counter(), QStringLiteral("3/3"));
        // The configured default size and type.
        const STMarkArea* first = viewer()->markAreas().value(1).value(0);
        QCOMPARE(first->size(), QSize(128, 64));
        QCOMPARE(first->kind(), 1);
        // The language is switched between two additions: the next mark takes the English word but
        // goes on with the same numbering, hence 4.
        QTest::mouseClick(w<QPushButton>("btnEN"), Qt::LeftButton);
        addMarks(1);
        QCOMPARE(labels().last(), QStringLiteral("Tag4"));
        QCOMPARE(counter(), QStringLiteral("4/4"));
    }

    void steppingStopsAtTheEnds()
    {
        QVERIFY(openPages(3));
        addMarks(2);
        // addMarks() clicks the viewer's centre, so the viewer has to show page 3 first. Marks 1
        // and 2 are on page 1, mark 3 on page 3.
        QVERIFY(viewer()->gotoPage(3));
        addMarks(1);  // on page 3
        QCOMPARE(counter(), QStringLiteral("3/3"));
        QTest::mouseClick(w<QPushButton>("btnNextMark"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("3/3"));
        QCOMPARE(viewer()->currentPage(), 3);
        // Stepping back from mark 3 to mark 2 crosses pages, so the viewer must move to page 1 as
        // well.
        QTest::mouseClick(w<QPushButton>("btnPrevMark"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("2/3"));
        QCOMPARE(viewer()->currentPage(), 1);
        // From 2/3 the first click reaches mark 1; the second must stay there and not wrap round
        // to 3.
        QTest::mouseClick(w<QPushButton>("btnPrevMark"), Qt::LeftButton);
        QTest::mouseClick(w<QPushButton>("btnPrevMark"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("1/3"));
        QTest::mouseClick(w<QPushButton>("btnNextMark"), Qt::LeftButton);
        QTest::mouseClick(w<QPushButton>("btnNextMark"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("3/3"));
        QCOMPARE(viewer()->currentPage(), 3);
    }

    void clearRemovesAllWithoutAsking()
    {
        QVERIFY(openPages(2));
        addMarks(2);
        // No box is expected; the answerer is here to record one if it does appear.
        ModalAnswerer answerer;
        QTest::mouseClick(w<QPushButton>("btnClearMark"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("0/0"));
        QCOMPARE(viewer()->markCount(), 0);
        QVERIFY(answerer.seen.isEmpty());
    }

    void aMarkRemovingItself_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("after");
        // The second of three marks is the one removed. With the third current, its number drops
        // by one: 3/3 becomes 2/2. With the first current, only the total changes: 1/3 becomes
        // 1/2.
        QTest::newRow("third current") << 3 << "2/2";
        QTest::newRow("first current") << 1 << "1/2";
    }
    void aMarkRemovingItself()
    {
        QFETCH(int, current);
        QFETCH(QString, after);
        QVERIFY(openPages(1));
        addMarks(3);
        // Adding leaves mark 3 current, so this clicks back 3 - current times: not at all for 3,
        // twice for 1.
        for (int i = 3; i > current; --i)
            QTest::mouseClick(w<QPushButton>("btnPrevMark"), Qt::LeftButton);
        // Takes the second mark on page 1 and the fourth entry of its context menu, the one that
        // removes it. The entry is chosen by position, so a change in the menu's order breaks this
        // test.
        viewer()->markAreas().value(1).value(1)->contextMenu()->actions().at(3)->trigger();
        QCOMPARE(counter(), after);
        // The old third mark is renumbered to close the gap, and the next one added is 3 again,
        // not 4.
        QCOMPARE(labels(), QStringList({"签名区1", "签名区2"}));
        addMarks(1);
        QCOMPARE(labels().last(), QStringLiteral("签名区3"));
        QCOMPARE(counter(), QStringLiteral("3/3"));
    }

    void saveTemplateMessages()
    {
        QVERIFY(openPages(1));
        {
            ModalAnswerer answerer;
            menuEntry(QStringLiteral("保存"))->trigger();
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen[0].title, QStringLiteral("Penvora"));
            QCOMPARE(answerer.seen[0].text, QStringLiteral("没有签名区标记，请先添加签名区并调整位置"));
        }
        addMarks(2);
        // Called for each box in turn. The one with a name field is filled in and accepted; the
        // other, the confirmation that follows, is just dismissed.
        ModalAnswerer answerer([](QWidget* m) {
            if (auto* edit = m->findChild<QLineEdit*>(QStringLiteral("editTemplateName"))) {
                edit->setText(QStringLiteral("form"));
                m->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            } else {
                ModalAnswerer::dismiss(m);
            }
        });
        menuEntry(QStringLiteral("保存"))->trigger();
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("保存签名区模板"));
        QCOMPARE(answerer.seen[1].text, QStringLiteral("签名区模板已保存"));
        // Read back from storage, so the test checks what was written and not what the window
        // still holds.
        TemplateMap saved = loadTemplates();
        QCOMPARE(saved.value("form").size(), 2);
        clearTemplates(saved);
    }

    void editEntryOpensTheManagerAndChangesNothing()
    {
        QVERIFY(openPages(1));
        addMarks(2);
        ModalAnswerer answerer;
        menuEntry(QStringLiteral("编辑"))->trigger();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("编辑模板"));
        QCOMPARE(counter(), QStringLiteral("2/2"));
        QCOMPARE(viewer()->markCount(), 2);
    }

    void templateMenuOpensBelowItsButton()
    {
        QVERIFY(openPages(1));
        auto* button = w<QPushButton>("btnMarkTemplateMenu");
        QVERIFY(button->isEnabled());
        QPoint shownAt;
        QStringList entries;
        // The timer is set before the click, since the open menu may hold up the click's return
        // until it is closed. The values are only collected here and compared afterwards; if no
        // popup is open, entries stays empty and the comparison fails.
        QTimer::singleShot(50, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shownAt = popup->pos();
                for (QAction* a : popup->actions())
                    entries << a->text();
                popup->close();
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(entries, QStringList({"保存", "编辑"}));
        // Just below the button; a menu that would leave the (small, offscreen) screen is
        // moved left by the menu itself.
        const QPoint wanted = button->mapToGlobal(QPoint(0, button->height() + 2));
        QCOMPARE(shownAt.y(), wanted.y());
        QVERIFY(shownAt.x() <= wanted.x());
    }

    void applyingATemplate_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("after");
        // The document has two pages and already one drawn mark, which the template replaces.
        // Pages 1, 2, 2 all fit: three marks, the first current. Pages 0 and 9 do not exist, so
        // nothing is placed, yet the drawn mark goes too: 0/0.
        QTest::newRow("three marks") << QList<int>{1, 2, 2} << "1/3";
        QTest::newRow("only marks on pages not shown") << QList<int>{0, 9} << "0/0";
    }
    void applyingATemplate()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QString, after);
        MarkList marks;
        for (int p : pages)
            marks.append(new MarkRecord{p, QRect(10, 20, 130, 70), 2});
        // Must be on disk before the dialog lists the templates. As init() removed all others, "t"
        // is the first and only row.
        QVERIFY(writeTemplate(QStringLiteral("t"), marks));
        clearMarkList(marks);
        QVERIFY(openPages(2));
        addMarks(1);
        ModalAnswerer answerer([](QWidget* m) {
            auto* view = m->findChild<QListView*>(QStringLiteral("listView"));
            if (!view)
                return ModalAnswerer::dismiss(m);
            // An item view takes mouse events on its viewport, so the row's rectangle is clicked
            // there; the row has to be chosen before OK is pressed.
            const QRect r = view->visualRect(view->model()->index(0, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            m->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        triggerAction("MarkTemplate");
        QCOMPARE(answerer.seen.value(0).title, QStringLiteral("导入模板"));
        QCOMPARE(counter(), after);
        // Three and not four: the mark drawn beforehand must be gone.
        QCOMPARE(viewer()->markCount(), after == QLatin1String("0/0") ? 0 : 3);
    }
};

QTEST_MAIN(tst_MainWindowMarks)
#include "tst_MainWindowMarks.moc"
