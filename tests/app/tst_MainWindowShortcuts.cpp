// Keyboard use of the operator's window: the shortcuts act like clicks on their buttons,
// only while those are enabled; tooltips show them; icon-only buttons have accessible names.
#include "app/MainWindow.h"

#include "config/DataDir.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Each test function, and each row of a table, gets a new window from init() and loses it in
// cleanup(), so an open document or a page number never carries over. The tests find buttons by
// object name through w() and read their state from the widgets, while keys are sent as simulated
// events. Tests that need pages first call openThreePages(), which goes through the window's own
// openDocument(). The settings file is removed once, before the first window is made.
class tst_MainWindowShortcuts : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owned by the pair init() and cleanup(); null outside a running test.
    MainWindow* window = nullptr;

    // Searches the whole widget tree by object name and also needs the type to match. The warning
    // names the missing widget before null is returned, which helps because most callers use the
    // result at once.
    template <class T = QWidget>
    T* w(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    QString currentPage() const { return w<QLineEdit>("editCurPage")->text(); }
    // Works for tool buttons only; the push buttons carry their shortcut themselves and have no
    // default action.
    QAction* action(const char* name) const { return w<QToolButton>(name)->defaultAction(); }
    // Returns false both when the file cannot be written and when the window refuses it. The same
    // path is written again on each call.
    bool openThreePages()
    {
        const QString path = dir.filePath(QStringLiteral("three.pdf"));
        if (!TestPdfs::writeUniform(path, 3, QSizeF(300, 400)))
            return false;
        bool cancelled = false;
        return window->openDocument(path, cancelled);
    }

private slots:
    // Test mode comes first, as it changes the path that dataDir() gives and thus which settings
    // file is removed.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
    }
    // Waits for the window to be active and not merely visible, since Qt delivers shortcuts and
    // focus only in an active window.
    void init()
    {
        window = new MainWindow;
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // Qt Test calls this even after a failed check, so the window is deleted in that case too.
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    void shortcutsAndTooltips_data()
    {
        // The expected tooltip repeats the shortcut in its portable spelling, so changing a key
        // means changing both columns of its row.
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("open") << QByteArray("toolBtnOpen") << QKeySequence("Ctrl+O") << QString::fromUtf8("打开文档 (Ctrl+O)");
        QTest::newRow("save") << QByteArray("toolBtnSave") << QKeySequence("Ctrl+S") << QString::fromUtf8("保存文档 (Ctrl+S)");
        QTest::newRow("close") << QByteArray("toolBtnClose") << QKeySequence("Ctrl+W") << QString::fromUtf8("关闭文档 (Ctrl+W)");
        QTest::newRow("settings") << QByteArray("toolBtnSetting") << QKeySequence("Ctrl+,") << QString::fromUtf8("软件设置 (Ctrl+,)");
        QTest::newRow("previous page") << QByteArray("btnPrevPage") << QKeySequence("PgUp") << QString::fromUtf8("上一页 (PgUp)");
        QTest::newRow("next page") << QByteArray("btnNextPage") << QKeySequence("PgDown") << QString::fromUtf8("下一页 (PgDown)");
        QTest::newRow("start signing") << QByteArray("btnSign") << QKeySequence("Ctrl+Return") << QString::fromUtf8("开始签名 (Ctrl+Return)");
    }
    void shortcutsAndTooltips()
    {
        QFETCH(QByteArray, button);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, toolTip);
        QAbstractButton* b = w<QAbstractButton>(button.constData());
        QVERIFY(b);
        auto* tool = qobject_cast<QToolButton*>(b);
        // A tool button's shortcut sits on its default action, a push button's on the button
        // itself. So toolBtnOpen is read through the action, and btnSign, where the cast gives
        // null, directly.
        QCOMPARE(tool ? tool->defaultAction()->shortcut() : b->shortcut(), keys);
        QCOMPARE(b->toolTip(), toolTip);
    }

    // Ctrl+W closes the open document as the button does; with no document (button
    // disabled) the same keys do nothing.
    void closeByKeyboardOnlyWithADocument()
    {
        // Spies on the action, not the button, so a trigger by keyboard is counted. A disabled
        // action emits nothing, which keeps the first count at 0 and makes the second exactly 1.
        QSignalSpy triggered(action("toolBtnClose"), &QAction::triggered);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 0);
        QVERIFY(openThreePages());
        QVERIFY(w("toolBtnClose")->isEnabled());
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(w<QLabel>("labelPages")->text(), QStringLiteral("0"));
        QVERIFY(!w("toolBtnClose")->isEnabled());
    }

    void pageKeys()
    {
        QVERIFY(openThreePages());
        QCOMPARE(currentPage(), QStringLiteral("1"));
        QTest::keyClick(window, Qt::Key_PageDown);
        QTRY_COMPARE(currentPage(), QStringLiteral("2"));
        QTest::keyClick(window, Qt::Key_PageDown);
        QTRY_COMPARE(currentPage(), QStringLiteral("3"));
        // Checked only after page 3 has been reached, because the button is still enabled on page
        // 2.
        QVERIFY(!w("btnNextPage")->isEnabled());
        QTest::keyClick(window, Qt::Key_PageDown);  // last page: nothing more
        QCOMPARE(currentPage(), QStringLiteral("3"));
        QTest::keyClick(window, Qt::Key_PageUp);
        QTRY_COMPARE(currentPage(), QStringLiteral("2"));
    }

    // Left and Right turn pages while the viewer has the focus, and only then.
    void arrowKeysInTheViewer()
    {
        QVERIFY(openThreePages());
        auto* viewer = w<PdfViewer>("Viewer");
        // Gives the focus to a widget outside the viewer, so that the Right key sent to it must
        // leave the page alone.
        QWidget* elsewhere = w("btnPS1");
        elsewhere->setFocus();
        QTest::keyClick(elsewhere, Qt::Key_Right);
        QCOMPARE(currentPage(), QStringLiteral("1"));
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        // The click may put the focus on a child of the viewer, so both cases are accepted. The
        // keys that follow go to whichever widget really holds it.
        QTRY_VERIFY(viewer->hasFocus() || viewer->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_COMPARE(currentPage(), QStringLiteral("2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTRY_COMPARE(currentPage(), QStringLiteral("1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);  // first page: nothing
        QCOMPARE(currentPage(), QStringLiteral("1"));
    }

    void accessibleNames_data()
    {
        // The names are the plain labels without the shortcut: "打开文档" here, where the tooltip has
        // "打开文档 (Ctrl+O)".
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("open") << QByteArray("toolBtnOpen") << QString::fromUtf8("打开文档");
        QTest::newRow("add mark") << QByteArray("toolBtnAddMark") << QString::fromUtf8("标注签名区");
        QTest::newRow("device state") << QByteArray("toolBtnDevState") << QString::fromUtf8("签名设备连接状态");
        QTest::newRow("thin pen") << QByteArray("btnPS1") << QString::fromUtf8("细笔");
        QTest::newRow("thick pen") << QByteArray("btnPS3") << QString::fromUtf8("粗笔");
        QTest::newRow("previous mark") << QByteArray("btnPrevMark") << QString::fromUtf8("上一个标签");
        QTest::newRow("remove all marks") << QByteArray("btnClearMark") << QString::fromUtf8("清空所有标签");
    }
    void accessibleNames()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, name);
        // Read as a plain QWidget, where the accessible name is defined, so tool buttons and push
        // buttons share one check.
        QCOMPARE(w(button.constData())->accessibleName(), name);
    }
};

QTEST_MAIN(tst_MainWindowShortcuts)
#include "tst_MainWindowShortcuts.moc"
