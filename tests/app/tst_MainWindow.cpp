// The operator's window: its form in each state, the toolbar dispatcher, pen and language
// choices, resize layout, opening and closing documents and the page controls.
#include "app/MainWindow.h"

#include "app/STQuickMenuPage.h"
#include "common/SignerLanguage.h"
#include "config/DataDir.h"
#include "config/SettingFile.h"
#include "tests/config/ModalDialogs.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {
// One expected widget of the form. form() looks the widget up by name and compares the other
// members with the live widget.
struct FormRow {
    const char* name;
    const char* className;
    const char* parent;
    // Relative to the parent widget, as QWidget::geometry() reports it. A null rectangle means the
    // geometry is not compared.
    QRect geometry;
    QString text;
    // The effective state from isEnabled(), which is also false when a parent widget is disabled.
    bool enabled;
    // Compared through isVisibleTo(window), so a row can expect true although the window itself
    // has not been shown.
    bool visible;
};

QString u(const char* s)
{
    return QString::fromUtf8(s);
}

// The form as built, with no document open.
QList<FormRow> startForm()
{
    // The order of the rows matters: form() pairs two of these lists by index when it puts the
    // start values back after closing. A new widget needs its own row here and a higher count at
    // the end of form().
    return {
        {"centralwidget", "QWidget", "MainWindow", QRect(), QString(), true, true},
        {"widgetToolBar", "QWidget", "centralwidget", QRect(0, 0, 1351, 84), QString(), true, true},
        {"toolBtnOpen", "QToolButton", "widgetToolBar", QRect(10, 4, 72, 52), u("打开文档"), true, true},
        {"toolBtnSave", "QToolButton", "widgetToolBar", QRect(90, 4, 72, 52), u("保存文档"), false, true},
        {"toolBtnClose", "QToolButton", "widgetToolBar", QRect(170, 4, 72, 52), u("关闭文档"), false, true},
        {"labelLine1", "QLabel", "widgetToolBar", QRect(250, 4, 1, 76), QString(), true, true},
        {"framePS", "QFrame", "widgetToolBar", QRect(260, 4, 120, 72), QString(), true, true},
        {"label", "QLabel", "framePS", QRect(10, 8, 41, 16), u("粗细"), true, true},
        {"labelCurPS", "QLabel", "framePS", QRect(10, 37, 28, 28), QString(), true, true},
        {"btnPS1", "QPushButton", "framePS", QRect(45, 8, 64, 20), QString(), true, true},
        {"btnPS2", "QPushButton", "framePS", QRect(45, 27, 64, 20), QString(), true, true},
        {"btnPS3", "QPushButton", "framePS", QRect(45, 46, 64, 20), QString(), true, true},
        {"frameColor", "QFrame", "widgetToolBar", QRect(390, 4, 231, 72), QString(), true, true},
        {"label_2", "QLabel", "frameColor", QRect(10, 8, 31, 16), u("颜色"), true, true},
        {"labelCurColor", "QLabel", "frameColor", QRect(10, 36, 28, 28), QString(), true, true},
        {"tablePenColor", "QTableWidget", "frameColor", QRect(50, 8, 172, 60), QString(), true, true},
        {"toolBtnAddMark", "QToolButton", "widgetToolBar", QRect(640, 4, 90, 52), u("标注签名区"), false,
         true},
        {"labelMarkCount", "QLabel", "widgetToolBar", QRect(640, 60, 32, 16), u("0/0"), true, true},
        {"btnPrevMark", "QPushButton", "widgetToolBar", QRect(674, 60, 16, 16), u("<"), false, true},
        {"btnNextMark", "QPushButton", "widgetToolBar", QRect(694, 60, 16, 16), u(">"), false, true},
        {"btnClearMark", "QPushButton", "widgetToolBar", QRect(714, 60, 16, 16), u("C"), false, true},
        {"toolBtnMarkTemplate", "QToolButton", "widgetToolBar", QRect(738, 4, 90, 52), u("签名区模板"), false,
         true},
        {"btnMarkTemplateMenu", "QPushButton", "widgetToolBar", QRect(738, 58, 91, 22), u("保存编辑"), false,
         true},
        {"toolBtnClearResult", "QToolButton", "widgetToolBar", QRect(838, 4, 72, 52), u("清除签名"), false,
         true},
        {"labelLine2", "QLabel", "widgetToolBar", QRect(920, 4, 1, 76), QString(), true, true},
        {"frameLang", "QFrame", "widgetToolBar", QRect(930, 4, 120, 72), QString(), true, true},
        {"label_4", "QLabel", "frameLang", QRect(10, 10, 41, 16), u("语言"), true, true},
        {"labelCurLang", "QLabel", "frameLang", QRect(10, 30, 28, 28), u("中"), true, true},
        {"btnCN", "QPushButton", "frameLang", QRect(50, 10, 61, 20), u("简体中文"), true, true},
        {"btnEN", "QPushButton", "frameLang", QRect(50, 36, 61, 20), u("English"), true, true},
        {"labelLine3", "QLabel", "widgetToolBar", QRect(1060, 4, 1, 76), QString(), true, true},
        {"toolBtnDevState", "QToolButton", "widgetToolBar", QRect(1070, 4, 72, 52), u("未连接"), true, true},
        {"toolBtnSetting", "QToolButton", "widgetToolBar", QRect(1150, 4, 72, 52), u("软件设置"), true, true},
        {"btnOpenTemplate", "QPushButton", "widgetToolBar", QRect(10, 58, 71, 22), u("打开模板"), true, true},
        {"frameViewer", "QFrame", "centralwidget", QRect(0, 84, 1191, 640), QString(), true, true},
        {"Viewer", "PdfViewer", "frameViewer", QRect(188, 0, 824, 640), QString(), true, true},
        {"widgetControlBar", "QWidget", "centralwidget", QRect(0, 650, 1201, 71), QString(), true, true},
        {"framePageAndSign", "QFrame", "widgetControlBar", QRect(160, 0, 871, 70), QString(), true, true},
        {"btnPrevPage", "QPushButton", "framePageAndSign", QRect(80, 11, 101, 51), u("上一页"), false, true},
        {"editCurPage", "QLineEdit", "framePageAndSign", QRect(200, 14, 96, 48), u("0"), false, true},
        {"labelSlash", "QLabel", "framePageAndSign", QRect(296, 10, 40, 51), u("/"), true, true},
        {"labelPages", "QLabel", "framePageAndSign", QRect(336, 10, 96, 52), u("0"), true, true},
        {"btnNextPage", "QPushButton", "framePageAndSign", QRect(450, 11, 101, 51), u("下一页"), false, true},
        {"btnSign", "QPushButton", "framePageAndSign", QRect(570, 10, 101, 51), u("开始签名"), false, true},
        {"btnCancel", "QPushButton", "framePageAndSign", QRect(690, 10, 101, 51), u("取消"), false, true},
        {"VScrollBar", "QScrollBar", "centralwidget", QRect(1180, 84, 20, 571), QString(), true, false},
    };
}

// Tool buttons and push buttons both go through QAbstractButton. A widget that is not a button,
// label or line edit gives a null string, which compares equal to the empty text in its row.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return QString();
}

// Picks a file in the next file dialog (or cancels it when path is empty).
void answerFileDialog(QWidget* w, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    // The same answerer also meets message boxes that follow the file dialog, such as the error
    // after a failed open. They are dismissed, because a modal box left open would block the test.
    if (!dialog) {
        ModalAnswerer::dismiss(w);
        return;
    }
    ModalAnswerer::chooseFile(dialog, path);
}
}  // namespace

class tst_MainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owned by the test class, created in init() and deleted in cleanup(). A test may replace it,
    // as the one for stored settings does, but must leave a window that cleanup() can delete.
    MainWindow* window = nullptr;

    // Searches the current window on each call, so nothing is cached when a test replaces the
    // window. The search matches both the name and the type T; a widget of another class counts as
    // missing, and the warning then names what was asked for.
    template <class T = QWidget>
    T* w(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    PdfViewer* viewer() const { return w<PdfViewer>("Viewer"); }
    // Found by its type alone, so it does not depend on an object name.
    STQuickMenuPage* quickPage() const { return window->findChild<STQuickMenuPage*>(); }

    // Writes a PDF with equal pages of 300 x 400 into the temporary directory and returns its
    // path, or an empty string if writing failed. Each name is one file, so a test that needs two
    // documents uses two names.
    QString pdf(const QString& name, int pages)
    {
        const QString path = dir.filePath(name);
        return TestPdfs::writeUniform(path, pages, QSizeF(300, 400)) ? path : QString();
    }
    QString bytesFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        return TestPdfs::writeBytes(path, bytes) ? path : QString();
    }
    // For tests that pass a path and care only about success. The cancelled flag is dropped
    // because it matters only when the file dialog is used.
    bool open(const QString& path)
    {
        bool cancelled = false;
        return window->openDocument(path, cancelled);
    }
    // The actions have no parent, so searching the window's children for them would find nothing;
    // they are reached through the tool button whose default action they are. Triggering works
    // even while that button is disabled, since the actions themselves stay enabled. This is how
    // SaveDoc can be tried with no document open.
    void triggerAction(const char* name)
    {
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String(name)) {
                button->defaultAction()->trigger();
                return;
            }
        }
        // Marks the test as failed but returns only from this helper; the calling test carries on
        // with its next statement.
        QFAIL("no such action");
    }
    // What the window must look like whenever no document is held, whether after closing, after a
    // failed open or after a cancelled file dialog. A failed check leaves only this helper, not
    // the test that called it.
    void checkNoDocumentState()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Penvora"));
        QCOMPARE(w<QLineEdit>("editCurPage")->text(), QStringLiteral("0"));
        QVERIFY(!w("editCurPage")->isEnabled());
        QCOMPARE(w<QLabel>("labelPages")->text(), QStringLiteral("0"));
        for (const char* name : {"btnPrevPage", "btnNextPage", "toolBtnClose", "toolBtnSave", "btnSign"})
            QVERIFY2(!w(name)->isEnabled(), name);
        // isVisibleTo() rather than isVisible(), because some callers never show the window.
        QVERIFY(quickPage()->isVisibleTo(window));
    }

    static void removeSettingFile() { QFile::remove(dataDir() + QStringLiteral("/setting.xml")); }

private slots:
    void initTestCase()
    {
        // Makes QStandardPaths return test locations instead of the user's own. It has to come
        // before the first init(), which already touches the data directory and builds a window.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }
    // The setting file goes first because the window reads its settings while it is being
    // constructed; removing it later would leave the old values in the window.
    void init()
    {
        removeSettingFile();
        QVERIFY(!MainWindow::instance());
        window = new MainWindow;
        QCOMPARE(MainWindow::instance(), window);
    }
    // Deleting the window must clear the global instance, or the next init() fails, and the
    // language that lower layers ask for must be back to Chinese once no window exists.
    void cleanup()
    {
        delete window;
        window = nullptr;
        QVERIFY(!MainWindow::instance());
        QVERIFY(!isEnglishSelected());
    }
    void cleanupTestCase() { removeSettingFile(); }

    void form_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("at start") << "start";
        QTest::newRow("with a document open") << "open";
        QTest::newRow("after closing the document") << "closed";
    }
    // The form before the window is shown (so before the first resize layout), in each state.
    void form()
    {
        QFETCH(QString, state);
        // The expected rows start as the initial form and are then altered in the same steps as
        // the window: first for opening, then for closing.
        QList<FormRow> rows = startForm();
        if (state != QLatin1String("start")) {
            QVERIFY(open(pdf(QStringLiteral("form.pdf"), 3)));
            for (FormRow& r : rows) {
                const QByteArray n(r.name);
                if (n == "editCurPage")
                    r.text = QStringLiteral("1");
                if (n == "labelPages")
                    r.text = QStringLiteral("3");
                if (n == "VScrollBar")
                    r.visible = true;
                // An open document enables every widget that was disabled at the start. That
                // includes btnPrevPage, although the document is on page 1 of 3.
                if (!r.enabled)
                    r.enabled = true;
            }
        }
        // Closing needs the open step above to have run, which it has for every state but "start".
        // Afterwards the rows return to their start values with two exceptions: the scroll bar
        // stays visible, and the two language buttons are now disabled.
        if (state == QLatin1String("closed")) {
            triggerAction("CloseDoc");
            const QList<FormRow> start = startForm();
            for (int i = 0; i < rows.size(); ++i) {
                const QByteArray n(rows[i].name);
                if (n == "VScrollBar")
                    continue;  // stays as the open document left it
                // Replaces the whole row, so the page field returns to "0" and the buttons to
                // disabled without being listed one by one.
                rows[i] = start[i];
                if (n == "btnCN" || n == "btnEN")
                    rows[i].enabled = false;
            }
        }
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window->size(), QSize(1361, 726));
        int widgets = 0;
        for (const FormRow& r : rows) {
            QWidget* widget = w(r.name);
            QVERIFY2(widget, r.name);
            ++widgets;
            const QByteArray what = QByteArray(r.name) + " in state " + state.toUtf8();
            QVERIFY2(widget->inherits(r.className), what);
            // Stricter than inherits(): the class must be exactly this one, so a subclass in its
            // place fails. QCOMPARE compares the characters of the two names, not the pointers.
            QCOMPARE(widget->metaObject()->className(), r.className);
            QVERIFY2(
                widget->parentWidget() && widget->parentWidget()->objectName() == QLatin1String(r.parent),
                what);
            if (!r.geometry.isNull())
                QVERIFY2(widget->geometry() == r.geometry, what);
            QVERIFY2(textOf(widget) == r.text, what + " text " + textOf(widget).toUtf8());
            QVERIFY2(widget->isEnabled() == r.enabled, what + " enabled");
            QVERIFY2(widget->isVisibleTo(window) == r.visible, what + " visible");
        }
        // Guards the table itself: a row dropped from startForm() would otherwise just shorten the
        // loop and pass unnoticed.
        QCOMPARE(widgets, 46);
    }

    void formDetails()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Penvora"));
        QCOMPARE(window->minimumSize(), QSize(1200, 720));
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(window->styleSheet().contains(QStringLiteral("widgetToolBar")));
        // Stacking, bottom to top.
        const QObjectList children = w("centralwidget")->children();
        // QObject keeps child widgets in stacking order, with later children drawn over earlier
        // ones, so the position in the list tells which is on top. The order matters because
        // frameViewer reaches down to the window's bottom edge, behind the control bar and the
        // scroll bar.
        QList<int> order;
        for (const char* name : {"frameViewer", "widgetToolBar", "widgetControlBar", "VScrollBar"})
            order << children.indexOf(w(name));
        QVERIFY(order[0] < order[1] && order[1] < order[2] && order[2] < order[3]);
        for (QToolButton* b : w("widgetToolBar")->findChildren<QToolButton*>()) {
            QCOMPARE(b->iconSize(), QSize(24, 24));
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
        for (const char* name : {"frameColor", "framePS", "frameLang", "frameViewer", "framePageAndSign"}) {
            QCOMPARE(w<QFrame>(name)->frameShape(), QFrame::StyledPanel);
            QCOMPARE(w<QFrame>(name)->frameShadow(), QFrame::Raised);
        }
        QCOMPARE(w<QLabel>("labelCurLang")->font().pointSize(), 12);
        QVERIFY(w<QLabel>("labelCurLang")->font().bold());
        QCOMPARE(w<QLabel>("labelCurLang")->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        QCOMPARE(w<QLineEdit>("editCurPage")->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        QCOMPARE(w("editCurPage")->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w("btnPrevMark")->toolTip(), QStringLiteral("上一个标签"));
        QCOMPARE(w("btnNextMark")->toolTip(), QStringLiteral("下一个标签"));
        QCOMPARE(w("btnClearMark")->toolTip(), QStringLiteral("清空所有标签"));
        QCOMPARE(w("labelLine2")->styleSheet(), QStringLiteral("background-color: rgb(210, 210, 210);"));
        QCOMPARE(w("labelCurColor")->styleSheet(), QStringLiteral("QLabel{background-color:black;}"));
        QCOMPARE(w<QScrollBar>("VScrollBar")->orientation(), Qt::Vertical);
        QCOMPARE(w<QScrollBar>("VScrollBar")->maximum(), 0);
        window->show();
        // focusWidget() is null until the window is active, so the focus check below has to wait
        // for this.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(QApplication::focusWidget(), w("btnPS2"));
    }

    void toolbarActions()
    {
        const QList<QPair<const char*, QPair<const char*, const char*>>> table = {
            {"toolBtnOpen", {"OpenDoc", "打开文档"}},
            {"toolBtnClose", {"CloseDoc", "关闭文档"}},
            {"toolBtnSave", {"SaveDoc", "保存文档"}},
            {"toolBtnAddMark", {"SetSignMark", "标注签名区"}},
            {"toolBtnMarkTemplate", {"MarkTemplate", "签名区模板"}},
            {"toolBtnClearResult", {"ClearResult", "清除签名"}},
            {"toolBtnDevState", {"DevState", "未连接"}},
            {"toolBtnSetting", {"Setting", "软件设置"}},
        };
        for (const auto& row : table) {
            QAction* action = w<QToolButton>(row.first)->defaultAction();
            QVERIFY2(action, row.first);
            QCOMPARE(action->objectName(), QString::fromLatin1(row.second.first));
            QCOMPARE(action->text(), QString::fromUtf8(row.second.second));
            QVERIFY(!action->icon().isNull());
            QVERIFY(action->isEnabled());  // enabling is done on the buttons
            // No parent means that no object deletes these actions as its child and that
            // findChild() on the window does not see them.
            QVERIFY(!action->parent());
        }
        // The dispatcher names the action in the debug output; unknown senders do nothing.
        QTest::ignoreMessage(QtDebugMsg, "object name: SaveDoc");
        {
            // Must exist before the action is triggered, because the message box blocks inside
            // trigger() until somebody closes it.
            ModalAnswerer answerer;  // nothing signed yet: the operator is told so
            triggerAction("SaveDoc");
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen.first().text, QStringLiteral("没有签名结果被保存，请先签名！"));
        }
        // Calls the slot directly, so sender() is null in it. The check itself shows that the slot
        // can be invoked by name.
        QVERIFY(QMetaObject::invokeMethod(window, "slot_actionTriggered"));
    }

    void penColourTable()
    {
        auto* table = w<QTableWidget>("tablePenColor");
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 6);
        QVERIFY(table->horizontalHeader()->isHidden());
        QVERIFY(table->verticalHeader()->isHidden());
        // Two rows and six columns of 28 pixels make 168 x 56, which leaves 4 pixels each way in
        // the 172 x 60 table.
        QCOMPARE(table->rowHeight(1), 28);
        QCOMPARE(table->columnWidth(5), 28);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->focusPolicy(), Qt::NoFocus);
        QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(0, 4))->styleSheet(),
                 QStringLiteral("QLabel{background-color:rgb(240,30,50);}"));
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(1, 5))->maximumSize(), QSize(24, 24));
        QCOMPARE(window->currentPenColor(), QColor(0, 0, 0));

        // The signal is emitted by hand, so the test does not depend on where the cell lies on the
        // screen. The choice must reach both the pen colour and the style of the preview label.
        emit table->cellClicked(1, 3);
        QCOMPARE(window->currentPenColor(), QColor(63, 72, 200));
        QCOMPARE(w("labelCurColor")->styleSheet(),
                 QStringLiteral("QLabel{background-color:rgb(63,72,200);}"));

        // A cell without a label changes nothing.
        table->removeCellWidget(0, 2);
        emit table->cellClicked(0, 2);
        QCOMPARE(window->currentPenColor(), QColor(63, 72, 200));
    }

    void penSizes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("width");
        QTest::newRow("thin") << "btnPS1" << 5;
        QTest::newRow("middle") << "btnPS2" << 8;
        QTest::newRow("thick") << "btnPS3" << 12;
    }
    void penSizes()
    {
        QFETCH(QString, button);
        QFETCH(int, width);
        // The middle width is the default, so for the btnPS2 row the width does not change; the
        // preview image checked below is what differs between the buttons there.
        QCOMPARE(window->currentPenWidth(), 8);
        QTest::mouseClick(w(button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(window->currentPenWidth(), width);
        // The last character of the button's name picks the image, so btnPS3 expects
        // dot_24x24_3.png.
        QCOMPARE(w("labelCurPS")->styleSheet(),
                 QStringLiteral("image: url(:/res/img/dot_24x24_%1.png)").arg(button.right(1)));
    }

    void languageChoice()
    {
        // Two texts, one from the control bar and one from the toolbar, kept so that the switch to
        // English and back can be checked for a complete return. The English wording itself is not
        // compared.
        const QString before =
            w<QAbstractButton>("btnSign")->text() + w<QAbstractButton>("toolBtnOpen")->text();
        QTest::mouseClick(w("btnEN"), Qt::LeftButton);
        QCOMPARE(w<QLabel>("labelCurLang")->text(), QStringLiteral("英"));
        QVERIFY(window->isEnglishSelected());
        QVERIFY(isEnglishSelected());  // what lower layers ask
        QTest::mouseClick(w("btnCN"), Qt::LeftButton);
        QCOMPARE(w<QLabel>("labelCurLang")->text(), QStringLiteral("中"));
        QVERIFY(!isEnglishSelected());
        QCOMPARE(w<QAbstractButton>("btnSign")->text() + w<QAbstractButton>("toolBtnOpen")->text(), before);
    }

    void resizeLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("withDocument");
        // The same size the window is built with, so resize() changes nothing and the layout made
        // on showing the window is what gets checked.
        QTest::newRow("initial size, empty") << QSize(1361, 726) << false;
        QTest::newRow("larger, empty") << QSize(1600, 900) << false;
        // Odd sizes pin down the rounding of the centred widgets: (1601 - 824) / 2 gives 388 for
        // the viewer, the half pixel being dropped.
        QTest::newRow("larger, with a document") << QSize(1601, 901) << true;
        QTest::newRow("minimum, with a document") << QSize(1200, 720) << true;
    }
    void resizeLayout()
    {
        QFETCH(QSize, size);
        QFETCH(bool, withDocument);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (withDocument)
            QVERIFY(open(pdf(QStringLiteral("resize.pdf"), 2)));
        window->resize(size);
        // A window system may apply the new size later, so the test waits for it before it looks
        // at any geometry.
        QTRY_COMPARE(window->size(), size);
        const int W = size.width(), H = size.height();
        QCOMPARE(w("widgetToolBar")->geometry(), QRect(0, 0, W, 84));
        QCOMPARE(w("widgetControlBar")->geometry(), QRect(0, H - 71, W, 71));
        // Fits between the toolbar and the control bar: for a height of 900 it is 900 - 84 - 71 =
        // 745.
        QCOMPARE(w("VScrollBar")->geometry(), QRect(W - 20, 84, 20, H - 84 - 71));
        QCOMPARE(w("framePageAndSign")->geometry(), QRect((W - 871) / 2, 0, 871, 70));
        // Takes the whole height below the toolbar, including the strip behind the control bar.
        QCOMPARE(w("frameViewer")->geometry(), QRect(0, 84, W, H - 84));
        const int frameHeight = H - 84;
        if (withDocument) {
            // The viewer laid its pages out: 8 px below the frame's top, 16 px shorter.
            QCOMPARE(viewer()->geometry(), QRect((W - 824) / 2, 8, 824, frameHeight - 16));
        } else {
            // With no pages to lay out the viewer fills the frame's height, without the 8-pixel
            // margins.
            QCOMPARE(viewer()->geometry(), QRect((W - 824) / 2, 0, 824, frameHeight));
            const QRect page = quickPage()->geometry();
            QCOMPARE(page.size(), QSize(590, 400));
            // Both centres are rounded down by QRect. At 1600 x 900 they are (799, 449) for the
            // window and (294, 199) for the page, which puts the page at (505, 250).
            QCOMPARE(page.topLeft(), window->rect().center() - QRect(QPoint(), page.size()).center());
        }
    }

    // The margins that an open document gives the viewer must not survive closing: after the
    // resize it starts at 0 again and takes the full 800 - 84 = 716 pixels.
    void emptyViewerStaysCentredAfterClosing()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(open(pdf(QStringLiteral("c.pdf"), 1)));
        triggerAction("CloseDoc");
        window->resize(1500, 800);
        QTRY_COMPARE(window->width(), 1500);
        QCOMPARE(viewer()->geometry(), QRect((1500 - 824) / 2, 0, 824, 716));
        QCOMPARE(quickPage()->geometry().center(), window->rect().center());
    }

    void explicitlyHiddenViewerIsLeftWhereItIs()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect before = viewer()->geometry();
        // Hidden on the viewer itself, unlike a viewer that is invisible only because its window
        // is. The frame still follows the resize, but the viewer keeps its old geometry.
        viewer()->hide();
        window->resize(1500, 800);
        QTRY_COMPARE(window->width(), 1500);
        QCOMPARE(w("frameViewer")->geometry(), QRect(0, 84, 1500, 716));
        QCOMPARE(viewer()->geometry(), before);
    }

    void openThroughTheFileDialog()
    {
        window->show();
        // A folder name with Chinese characters and a space, so the path must pass from the dialog
        // through the viewer to the window title unharmed.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("目录 one")));
        const QString path = dir.filePath(QStringLiteral("目录 one/a.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 3, QSizeF(300, 400)));
        // Installed before the action runs, since the file dialog blocks inside the trigger until
        // the answerer picks the file.
        ModalAnswerer answerer([path](QWidget* w) { answerFileDialog(w, path); });
        triggerAction("OpenDoc");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().className, QStringLiteral("QFileDialog"));
        QCOMPARE(answerer.seen.first().title, QStringLiteral("打开文件"));
        QCOMPARE(answerer.seen.first().parent, window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Penvora  ") + QDir::toNativeSeparators(path));
        QCOMPARE(viewer()->pageImageCount(), 3);
        QVERIFY(!quickPage()->isVisible());
        QCOMPARE(w<QLabel>("labelPages")->text(), QStringLiteral("3"));
        QCOMPARE(w<QLineEdit>("editCurPage")->text(), QStringLiteral("1"));
        auto* bar = w<QScrollBar>("VScrollBar");
        QVERIFY(bar->isVisible());
        // The scroll bar counts ten values per page: three pages give a maximum of 30, and page 1
        // stands at 10.
        QCOMPARE(bar->maximum(), 30);
        QCOMPARE(bar->pageStep(), 10);
        QCOMPARE(bar->value(), 10);
        // The range follows the page count of the open document, so the field accepts 1 to 3 here.
        auto* validator = qobject_cast<const QIntValidator*>(w<QLineEdit>("editCurPage")->validator());
        QVERIFY(validator);
        QCOMPARE(validator->bottom(), 1);
        QCOMPARE(validator->top(), 3);
    }

    void cancelledFileDialogSaysNothing()
    {
        ModalAnswerer answerer([](QWidget* w) { answerFileDialog(w, QString()); });
        bool cancelled = false;
        // An empty path makes openDocument() ask with the file dialog. The flag then tells a
        // cancel from a failure, since both return false.
        QVERIFY(!window->openDocument(QString(), cancelled));
        QVERIFY(cancelled);
        triggerAction("OpenDoc");
        QCOMPARE(answerer.seen.size(), 2);  // two file dialogs, no message
        checkNoDocumentState();
    }

    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("documentOpenBefore");
        QTest::newRow("not a PDF") << QByteArray("plain text") << false;
        QTest::newRow("locked") << TestPdfs::locked() << false;
        QTest::newRow("zero pages") << TestPdfs::zeroPages() << false;
        QTest::newRow("broken, while a document is open") << TestPdfs::broken() << true;
        QTest::newRow("not a PDF, while a document is open") << QByteArray("plain text") << true;
    }
    void openFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, documentOpenBefore);
        window->show();
        if (documentOpenBefore) {
            QVERIFY(open(pdf(QStringLiteral("good.pdf"), 2)));
            // Makes sure there is something to lose: without an enabled button beforehand, the
            // check after the failed open would prove nothing.
            QVERIFY(w("btnSign")->isEnabled());
        }
        const QString bad = bytesFile(QStringLiteral("bad.pdf"), bytes);
        // Serves both dialogs of this test: it picks the bad file in the first and dismisses the
        // error box that follows.
        ModalAnswerer answerer([bad](QWidget* w) { answerFileDialog(w, bad); });
        triggerAction("OpenDoc");
        QCOMPARE(answerer.seen.size(), 2);
        const ModalAnswerer::Seen& box = answerer.seen.at(1);
        QCOMPARE(box.text, QStringLiteral("打开PDF文件失败，请检查文件是否有效！"));
        QCOMPARE(box.title, QStringLiteral("Penvora"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QCOMPARE(box.parent, window);
        // The window does not go on claiming a document the viewer no longer holds.
        checkNoDocumentState();
        // Also holds when a good document was open before: a failed open drops its two pages
        // instead of keeping them.
        QCOMPARE(viewer()->pageImageCount(), 0);
    }

    void missingFile()
    {
        // Starts as false and must stay so: a missing file is a failure, not a cancel. No answerer
        // is installed because the direct call reports through its result; a modal box here would
        // block the test.
        bool cancelled = false;
        QVERIFY(!window->openDocument(dir.filePath(QStringLiteral("missing.pdf")), cancelled));
        QVERIFY(!cancelled);
        checkNoDocumentState();
    }

    void pageButtonsAndScrollBar()
    {
        window->show();
        QVERIFY(open(pdf(QStringLiteral("pages.pdf"), 3)));
        auto* edit = w<QLineEdit>("editCurPage");
        auto* bar = w<QScrollBar>("VScrollBar");
        QTest::mouseClick(w("btnNextPage"), Qt::LeftButton);
        QCOMPARE(viewer()->currentPage(), 2);
        QCOMPARE(edit->text(), QStringLiteral("2"));
        QCOMPARE(bar->value(), 20);
        QVERIFY(w("btnPrevPage")->isEnabled());
        QTest::mouseClick(w("btnNextPage"), Qt::LeftButton);
        QCOMPARE(viewer()->currentPage(), 3);
        // At each end of the document the button leading past it is disabled, so paging cannot
        // leave the range 1 to 3.
        QVERIFY(!w("btnNextPage")->isEnabled());
        QTest::mouseClick(w("btnPrevPage"), Qt::LeftButton);
        QTest::mouseClick(w("btnPrevPage"), Qt::LeftButton);
        QCOMPARE(viewer()->currentPage(), 1);
        QVERIFY(!w("btnPrevPage")->isEnabled());
        QVERIFY(w("btnNextPage")->isEnabled());

        // Scroll bar: ten values per page, 0-9 go nowhere.
        bar->setValue(25);
        QCOMPARE(viewer()->currentPage(), 2);
        QCOMPARE(bar->value(), 20);
        // 5 / 10 gives 0, which is no page, so the viewer stays on page 2.
        bar->setValue(5);
        QCOMPARE(viewer()->currentPage(), 2);
        // setValue() does not emit sliderMoved, so the signal is sent by hand; the slot behind it
        // prints this message, and the test fails without it.
        QTest::ignoreMessage(QtDebugMsg, "position 30");
        emit bar->sliderMoved(30);

        // Scrolling the viewer itself moves the page field and the scroll bar.
        viewer()->scrollBy(100000);
        QCOMPARE(edit->text(), QStringLiteral("3"));
        QCOMPARE(bar->value(), 30);

        // After closing the scroll bar stays visible and does nothing.
        triggerAction("CloseDoc");
        QVERIFY(bar->isVisible());
        // Value 10 would mean page 1 in an open document. With none, the page field has to keep
        // its "0".
        bar->setValue(10);
        QCOMPARE(viewer()->pageImageCount(), 0);
        QCOMPARE(edit->text(), QStringLiteral("0"));
    }

    void reopeningAShorterDocumentStartsOnItsFirstPage()
    {
        window->show();
        QVERIFY(open(pdf(QStringLiteral("long.pdf"), 5)));
        // Leaves the viewer on a page the next document does not have. If the page or scroll
        // offset were carried over, the two-page document would open at a place that does not
        // exist.
        viewer()->gotoPage(5);
        QVERIFY(open(pdf(QStringLiteral("short.pdf"), 2)));
        QCOMPARE(viewer()->currentPage(), 1);
        QCOMPARE(viewer()->scrollOffset(), 0);
        QCOMPARE(w<QScrollBar>("VScrollBar")->value(), 10);
        QCOMPARE(w<QLineEdit>("editCurPage")->text(), QStringLiteral("1"));
    }

    void pageField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("force");  // set the text directly, past the validator
        QTest::addColumn<int>("page");
        QTest::newRow("a page number") << "3" << false << 3;
        QTest::newRow("0 does nothing") << "0" << false << 1;
        // The refused key leaves the field empty after the Backspace, so Enter finds no number to
        // go to.
        QTest::newRow("the validator keeps out numbers above the count") << "9" << false << 1;
        QTest::newRow("above the count does nothing") << "9" << true << 1;
        QTest::newRow("not a number does nothing") << "x" << true << 1;
    }
    void pageField()
    {
        QFETCH(QString, typed);
        QFETCH(bool, force);
        QFETCH(int, page);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(open(pdf(QStringLiteral("field.pdf"), 3)));
        auto* edit = w<QLineEdit>("editCurPage");
        edit->setFocus();
        edit->selectAll();
        if (force) {
            edit->setText(typed);
            // setText() clears the modified flag, so it is set again to make the text look typed.
            // Without it Enter would be ignored for lack of an edit, and the rows would pass
            // without testing the value.
            edit->setModified(true);
        } else {
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, typed);
        }
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(viewer()->currentPage(), page);
        // A successful jump writes the page number back into the field, which clears the modified
        // flag. The rows that stay on page 1 are left out, as no such jump happens there.
        if (page != 1)
            QVERIFY(!edit->isModified());
        // Enter without an edit since the text was set does nothing.
        viewer()->gotoPage(2);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(viewer()->currentPage(), 2);
    }

    void closeDocument()
    {
        window->show();
        QVERIFY(open(pdf(QStringLiteral("close.pdf"), 2)));
        QVERIFY(!quickPage()->isVisible());
        // Set up only after the document is open, so it counts the signals of this one close.
        QSignalSpy closed(viewer(), &PdfViewer::pdfClosed);
        triggerAction("CloseDoc");
        QCOMPARE(closed.count(), 1);
        checkNoDocumentState();
        // Unlike at the start, where both language buttons are enabled with no document open.
        QVERIFY(!w("btnCN")->isEnabled());
        QVERIFY(!w("btnEN")->isEnabled());
        QVERIFY(w("btnOpenTemplate")->isEnabled());
        QCOMPARE(quickPage()->geometry().center(), window->rect().center());
        // Opening again enables the language choice again.
        QVERIFY(open(pdf(QStringLiteral("close2.pdf"), 1)));
        QVERIFY(w("btnCN")->isEnabled());
        QVERIFY(w("btnEN")->isEnabled());
        QVERIFY(!w("btnNextPage")->isEnabled() || viewer()->pageImageCount() == 1);
    }

    void settingActionRunsTheDialogAndAppliesASave()
    {
        window->show();
        // The dialog saves setting.xml into this directory, so it has to exist before the save
        // button is clicked.
        QVERIFY(QDir().mkpath(dataDir()));
        ModalAnswerer answerer([](QWidget* w) {
            if (w->inherits("SettingWindow")) {
                // Put off until the event loop runs again, so the answerer's callback can return
                // before the dialog is worked on. With the dialog as context, the timer is dropped
                // if the dialog goes first.
                QTimer::singleShot(0, w, [w] {
                    w->findChild<QSpinBox*>(QStringLiteral("spinBoxW"))->setValue(256);
                    // Does not return until the message about the saved settings is closed; the
                    // answerer is called again for that box and dismisses it in the branch below.
                    w->findChild<QPushButton*>(QStringLiteral("btnSaveSetting"))->click();
                    // Closes the dialog in a later turn of the event loop, after the click handler
                    // has finished. Without it the Setting action would never return.
                    QTimer::singleShot(0, w, [w] { w->close(); });
                });
                return;
            }
            ModalAnswerer::dismiss(w);
        });
        triggerAction("Setting");
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen.at(0).className, QStringLiteral("SettingWindow"));
        QVERIFY(!answerer.seen.at(0).parent);
        QCOMPARE(answerer.seen.at(1).text, QStringLiteral("配置已保存！"));
        // Only the width was edited in the dialog; the height of 64 is the default.
        QCOMPARE(window->currentSettings().markSize, QSize(256, 64));
    }

    void settingsAreReadAtStartAndClamped()
    {
        SettingConfig stored;
        stored.markSize = QSize(1000, 10);
        // Outside the accepted range, like both sides of the mark size above. The threshold of 90
        // is a valid value and must come through unchanged.
        stored.markType = 7;
        stored.fingerThreshold = 90;
        QVERIFY(writeSettingFile(dataDir() + QStringLiteral("/setting.xml"), stored));
        MainWindow* previous = window;
        // The old window has to go before the new one is built, since only one instance may exist
        // at a time. The new one then reads the file written above.
        delete previous;
        window = new MainWindow;
        // The width comes down from 1000 to 640 and the height goes up from 10 to 64: each side is
        // clamped on its own.
        QCOMPARE(window->currentSettings().markSize, QSize(640, 64));
        QCOMPARE(window->currentSettings().markType, 1);
        QCOMPARE(window->currentSettings().fingerThreshold, 90u);
        // applySettings copies without checking.
        SettingConfig big;
        big.markSize = QSize(300, 600);
        window->applySettings(big);
        QCOMPARE(window->currentSettings().markSize, QSize(300, 600));
    }

    void deviceIndicatorStartsNotConnected()
    {
        // Fetched once, because the state changes the text of this same action instead of
        // replacing it. The tool button shows its default action's text, so it must follow without
        // being set itself.
        QAction* action = w<QToolButton>("toolBtnDevState")->defaultAction();
        QCOMPARE(action->text(), QStringLiteral("未连接"));
        window->showDeviceState(true);
        QCOMPARE(action->text(), QStringLiteral("已连接"));
        QCOMPARE(w<QToolButton>("toolBtnDevState")->text(), QStringLiteral("已连接"));
        window->showDeviceState(false);
        QCOMPARE(action->text(), QStringLiteral("未连接"));
    }
};

// Supplies main() with the application object that widgets need. Qt Test runs initTestCase() once
// and then init() and cleanup() around each data row, so every row starts with a new window.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
