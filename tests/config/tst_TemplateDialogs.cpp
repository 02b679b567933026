// The template dialogs: saving the current marks under a name, and listing, showing,
// deleting and choosing templates.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "config/DataDir.h"
#include "config/TemplateEditDlg.h"
#include "config/TemplateFile.h"
#include "config/TemplateSaveDlg.h"
#include "tests/config/DialogLayout.h"

namespace {
// Gives each value a heap record of its own. The caller owns these records and frees them with
// clearMarkList, while the constants they were copied from stay unchanged for the next test.
MarkList makeMarks(const QList<MarkRecord>& values)
{
    MarkList list;
    for (const MarkRecord& v : values)
        list.append(new MarkRecord(v));
    return list;
}

// Goes through the real writer, so a dialog opened afterwards finds the template on disk. The heap
// copies serve just for the write and are freed straight after it.
void saveTemplate(const QString& name, const QList<MarkRecord>& values)
{
    MarkList marks = makeMarks(values);
    QVERIFY(writeTemplate(name, marks));
    clearMarkList(marks);
}

// Runs f on the next modal window that is not `except`, once it is up.
void onNextModal(std::function<void(QWidget*)> f, QWidget* except = nullptr)
{
    // The dialogs block in their own event loop while they are open, so a test can act on them
    // only through something that loop delivers. The timer must therefore be armed before the call
    // that opens the window.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, f, except] {
        // On the first ticks the window may not be up yet. When this is armed from inside an open
        // dialog, that dialog is itself the active modal window; passing it as `except` keeps the
        // poll going until the message box above it appears.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == except || !modal->isVisible())
            return;
        // Stopped before f runs, because f may open another modal window whose event loop would
        // keep this timer ticking and run f again. deleteLater is used instead of delete since the
        // timer is still emitting the signal that runs this lambda.
        timer->stop();
        timer->deleteLater();
        f(modal);
    });
    timer->start();
}

// Finds a widget by type and object name, so the names used in these tests are ones the dialogs
// have to keep. A miss aborts the whole run with the name printed, which spares callers a null
// check.
template <class T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Sends real mouse events, so a disabled button ignores the click. If the click opens a blocking
// message box, this returns only after the box has closed, so the box's answer has to be armed
// first.
void click(QWidget* w, const char* button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

// Names come in row order, so comparing the result checks the sorting too. A view without a model
// counts as an empty list.
QStringList listed(QWidget* dlg)
{
    QStringList names;
    QAbstractItemModel* model = child<QListView>(dlg, "listView")->model();
    for (int r = 0; model && r < model->rowCount(); ++r)
        names << model->index(r, 0).data().toString();
    return names;
}

// visualRect gives viewport coordinates, which is why the events go to the viewport and not to the
// view. The row must exist, since the click lands in the middle of its rectangle.
void clickRow(QWidget* dlg, int row, bool twice = false)
{
    auto* view = child<QListView>(dlg, "listView");
    const QRect r = view->visualRect(view->model()->index(row, 0));
    // A double click is a click followed by the double-click event, as the window system sends it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    if (twice)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

QString detailOf(QWidget* dlg)
{
    return child<QTextEdit>(dlg, "editDetail")->toPlainText();
}

// Answers the delete question, noting what it asked.
struct DeleteAnswer {
    // Filled while the box is open and compared after the dialog has returned. If no box came up
    // the strings stay empty, so comparing them with the expected texts also proves that the
    // question was asked.
    QString title, text, yesText, noText;
    bool noIsDefault = false;
};
// Call it before clicking btnDel, because that click blocks until the question is answered. *seen
// is written later, from the event loop, so it has to outlive the dialog's run.
void answerDelete(QWidget* dlg, QMessageBox::StandardButton answer, DeleteAnswer* seen)
{
    onNextModal(
        [answer, seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            // All of this is read before the click at the end, which closes the box.
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->yesText = box->button(QMessageBox::Yes)->text();
            seen->noText = box->button(QMessageBox::No)->text();
            seen->noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
        },
        dlg);
}

// The last number of a record is a set of bits: 1 shows as 签名, 2 as 指纹 and 3 as both. Between them
// kA and kB cover all three, and their pages differ, so a detail text tells which template is on
// show.
const QList<MarkRecord> kA = {{1, QRect(10, 20, 128, 64), 3}, {2, QRect(30, 40, 200, 100), 1}};
const QList<MarkRecord> kB = {{3, QRect(5, 6, 130, 70), 2}};
}  // namespace

// Most tests follow one pattern: put templates on disk, arm a handler with onNextModal, then call
// run, runEdit or runImport, which blocks until the handler closes the dialog. The handler stores
// what it sees in locals and the checks follow after the return. Each handler must end by closing
// its dialog, or the run call would not come back. The tests share the template folder, which is
// emptied before each of them.
class tst_TemplateDialogs : public QObject {
    Q_OBJECT

private slots:
    // Has to come before any path is asked for: from here on QStandardPaths answers with test
    // locations instead of the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Runs before every test function and every data row, so no template left by one case
        // shows up in the next. The second templateDir() call is made for its effect, not its
        // result: the tests write into that folder without creating it themselves.
        QDir(templateDir()).removeRecursively();
        templateDir();
    }

    void saveDialogForm();
    void saveWritesTheTemplateAndAccepts();
    void blankNameWarnsAndStaysOpen();
    void refusedNamesWarnAndStayOpen_data();
    void refusedNamesWarnAndStayOpen();
    void cancelWritesNothing();
    void editDialogForm();
    void importChoosesATemplate_data();
    void importChoosesATemplate();
    void importCancelledLeavesMarksEmpty();
    void deleteAnswerNoKeepsTheTemplate();
    void deleteOneOfTwoKeepsDetailUntilNextClick();
    void deleteTheOnlyTemplateEmptiesListAndDetail();
    void deleteWithoutCurrentItemAsksNothing();
    void deleteRemovesOnlyTheLinkNotItsTarget();
    void afterDeletingTheChosenOneNothingCanBeApplied();
    void eachListedNameDeletesItsOwnFile_data();
    void eachListedNameDeletesItsOwnFile();
    void hostileFilesAreLeftOutOfTheList();
    void everyTextFitsItsPlace();
};

// Looks at the dialog as constructed, without running it, so sizes and texts have to be set by the
// constructor and not by run.
void tst_TemplateDialogs::saveDialogForm()
{
    TemplateSaveDlg dlg;
    QCOMPARE(dlg.parent(), nullptr);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("保存签名区模板"));
    QCOMPARE(dlg.size(), QSize(440, 430));
    QVERIFY(dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(child<QPushButton>(&dlg, "btnCancel")->geometry(), QRect(210, 380, 91, 31));
    QCOMPARE(child<QPushButton>(&dlg, "btnCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(child<QPushButton>(&dlg, "btnOK")->geometry(), QRect(330, 380, 91, 31));
    QCOMPARE(child<QPushButton>(&dlg, "btnOK")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QLabel>(&dlg, "label")->text(), QStringLiteral("指定模板名称"));
    QCOMPARE(child<QLineEdit>(&dlg, "editTemplateName")->geometry(), QRect(90, 20, 341, 20));
    QCOMPARE(child<QLabel>(&dlg, "label_2")->text(), QStringLiteral("模板详情"));
    QCOMPARE(child<QTextEdit>(&dlg, "editTemplateDetail")->geometry(), QRect(10, 90, 420, 250));
    QVERIFY(child<QTextEdit>(&dlg, "editTemplateDetail")->isReadOnly());
    // No marks have been handed over yet, hence zero; once run gets the two marks of kA the same
    // label reads 共2项.
    QCOMPARE(child<QLabel>(&dlg, "labelCount")->text(), QStringLiteral("共0项"));
}

// Follows a save from the dialog down to the file: what the dialog shows, what run returns, and
// what loadTemplates then reads back.
void tst_TemplateDialogs::saveWritesTheTemplateAndAccepts()
{
    MarkList marks = makeMarks(kA);
    TemplateSaveDlg dlg;
    QString detail, count;
    onNextModal([&](QWidget* w) {
        detail = child<QTextEdit>(w, "editTemplateDetail")->toPlainText();
        count = child<QLabel>(w, "labelCount")->text();
        // The blanks around the name are there on purpose. They must survive into the listed name,
        // so trimming the input would break the key check below.
        child<QLineEdit>(w, "editTemplateName")->setText(QStringLiteral(" 表单A "));
        click(w, "btnOK");
    });
    // run returns 1 after a successful save and 0 after a cancel.
    QCOMPARE(dlg.run(marks), 1);
    QCOMPARE(detail, QStringLiteral("第1页 位置(10,20) 尺寸(128,64) 类型(签名|指纹)\n"
                                    "第2页 位置(30,40) 尺寸(200,100) 类型(签名)\n"));
    QCOMPARE(count, QStringLiteral("共2项"));
    QCOMPARE(marks.size(), 2);  // still the caller's
    clearMarkList(marks);

    // The loaded map has records of its own, separate from the marks freed above, and they are
    // released with clearTemplates.
    TemplateMap loaded = loadTemplates();
    QCOMPARE(loaded.keys(), QStringList{" 表单A "});
    QCOMPARE(loaded.value(" 表单A ").size(), 2);
    QCOMPARE(loaded.value(" 表单A ").at(1)->area, QRect(30, 40, 200, 100));
    clearTemplates(loaded);
}

// A name of three blanks counts as no name, although blanks around other text are kept.
void tst_TemplateDialogs::blankNameWarnsAndStaysOpen()
{
    MarkList marks = makeMarks(kA);
    TemplateSaveDlg dlg;
    QString title, text, button;
    bool stillOpen = false, nameHasFocus = false;
    onNextModal([&](QWidget* w) {
        QTest::keyClicks(child<QLineEdit>(w, "editTemplateName"), QStringLiteral("   "));
        // Armed from within the outer handler and before btnOK is clicked, since the warning
        // blocks that click. Passing w keeps the inner poll from taking the save dialog for the
        // warning.
        onNextModal(
            [&](QWidget* box) {
                title = box->windowTitle();
                text = qobject_cast<QMessageBox*>(box)->text();
                button = qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->text();
                QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok), Qt::LeftButton);
            },
            w);
        click(w, "btnOK");
        // Reached only after the warning has been dismissed, so this tells whether the save dialog
        // outlived it.
        stillOpen = w->isVisible();
        QApplication::setActiveWindow(w);
        // hasFocus needs an active window, which a test platform may not grant even after
        // setActiveWindow. focusWidget still remembers which child would get the keyboard, so
        // either answer will do.
        nameHasFocus = child<QLineEdit>(w, "editTemplateName")->hasFocus() ||
                       w->focusWidget() == child<QLineEdit>(w, "editTemplateName");
        click(w, "btnCancel");
    });
    QCOMPARE(dlg.run(marks), 0);
    clearMarkList(marks);
    QCOMPARE(title, QStringLiteral("Penvora"));
    QCOMPARE(text, QStringLiteral("请先指定模板名称"));
    QCOMPARE(button, QStringLiteral("确定"));
    QVERIFY(stillOpen);
    QVERIFY(nameHasFocus);
    QVERIFY(QDir(templateDir()).isEmpty());
}

// Each row names the message expected, not just a refusal. "../outside" breaks two rules, the
// separator and the leading dot, and expects the separator message, so the separator has to be
// tested first.
void tst_TemplateDialogs::refusedNamesWarnAndStayOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    const QString separator = QStringLiteral("模板名称不能包含“/”或“\\”");
    const QString dot = QStringLiteral("模板名称不能以“.”开头");
    QTest::newRow("a folder path") << "contracts/2024" << separator;
    QTest::newRow("a path out of the folder") << "../outside" << separator;
    QTest::newRow("backslash") << "a\\b" << separator;
    QTest::newRow("dot, a hidden file") << "." << dot;
    QTest::newRow("dot dot, a hidden file") << ".." << dot;
    QTest::newRow("leading dot, a hidden file") << ".hidden" << dot;
    // Loading takes ".xml" off the file name, so a template saved as "a.xml" would come back in
    // the list as "a".
    QTest::newRow("would be listed under another name")
        << "a.xml" << QStringLiteral("模板名称不能包含“.xml”");
}

void tst_TemplateDialogs::refusedNamesWarnAndStayOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    MarkList marks = makeMarks(kA);
    TemplateSaveDlg dlg;
    QString title, text, button;
    bool stillOpen = false;
    QString nameAfter;
    onNextModal([&](QWidget* w) {
        child<QLineEdit>(w, "editTemplateName")->setText(name);
        onNextModal(
            [&](QWidget* box) {
                auto* mb = qobject_cast<QMessageBox*>(box);
                QVERIFY(mb);
                title = mb->windowTitle();
                text = mb->text();
                // Takes the first button whatever its role, so a warning is closed by the same
                // button whose text is checked.
                button = mb->buttons().value(0)->text();
                QTest::mouseClick(mb->buttons().value(0), Qt::LeftButton);
            },
            w);
        click(w, "btnOK");
        stillOpen = w->isVisible();
        nameAfter = child<QLineEdit>(w, "editTemplateName")->text();
        click(w, "btnCancel");
    });
    QCOMPARE(dlg.run(marks), 0);
    clearMarkList(marks);
    QCOMPARE(title, QStringLiteral("Penvora"));
    QCOMPARE(text, message);
    QCOMPARE(button, QStringLiteral("确定"));
    QVERIFY(stillOpen);
    QCOMPARE(nameAfter, name);  // kept for correcting
    // Hidden entries are included because a name such as ".hidden" would create a file that an
    // ordinary listing leaves out.
    QVERIFY(QDir(templateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // "../outside" would land one level above the template folder, where the emptiness check
    // before this cannot see it.
    QVERIFY(!QFile::exists(dataDir() + "/outside.xml"));
}

// The typed name is a valid one, so nothing but the cancel keeps the file from being written.
void tst_TemplateDialogs::cancelWritesNothing()
{
    MarkList marks = makeMarks(kA);
    TemplateSaveDlg dlg;
    onNextModal([&](QWidget* w) {
        QTest::keyClicks(child<QLineEdit>(w, "editTemplateName"), QStringLiteral("A"));
        click(w, "btnCancel");
    });
    QCOMPARE(dlg.run(marks), 0);
    clearMarkList(marks);
    QVERIFY(QDir(templateDir()).isEmpty());
}

void tst_TemplateDialogs::editDialogForm()
{
    // Saved in reverse order, so the expected list of A before B shows that the dialog sorts by
    // name and not by time of saving.
    saveTemplate("B", kB);
    saveTemplate("A", kA);
    TemplateEditDlg dlg;
    QCOMPARE(dlg.parent(), nullptr);
    QCOMPARE(dlg.size(), QSize(440, 430));
    QVERIFY(dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(child<QPushButton>(&dlg, "btnCancel")->geometry(), QRect(210, 380, 91, 31));
    QCOMPARE(child<QPushButton>(&dlg, "btnOK")->geometry(), QRect(330, 380, 91, 31));
    QCOMPARE(child<QLabel>(&dlg, "label")->text(), QStringLiteral("模板列表"));
    QCOMPARE(child<QListView>(&dlg, "listView")->geometry(), QRect(10, 30, 420, 151));
    // Names stand for files on disk, so they must not be editable in place in the list.
    QCOMPARE(child<QListView>(&dlg, "listView")->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(child<QLabel>(&dlg, "label_2")->text(), QStringLiteral("模板详情"));
    QCOMPARE(child<QTextEdit>(&dlg, "editDetail")->geometry(), QRect(10, 230, 420, 131));
    QVERIFY(child<QTextEdit>(&dlg, "editDetail")->isReadOnly());
    QCOMPARE(child<QPushButton>(&dlg, "btnDel")->geometry(), QRect(344, 190, 75, 23));
    QCOMPARE(child<QPushButton>(&dlg, "btnDel")->text(), QStringLiteral("删除模板"));

    QString title;
    QStringList names;
    // Starts with the value that would fail, so the check below passes only if the handler really
    // ran and found the button disabled. Other flags in these tests are set up the same way.
    bool okEnabled = true;
    QString detail;
    onNextModal([&](QWidget* w) {
        title = w->windowTitle();
        names = listed(w);
        okEnabled = child<QPushButton>(w, "btnOK")->isEnabled();
        // Row 1 is B, whose single mark has kind 2, so the detail must read 类型(指纹).
        clickRow(w, 1);
        detail = detailOf(w);
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QCOMPARE(title, QStringLiteral("编辑模板"));
    QCOMPARE(names, QStringList({"A", "B"}));
    QVERIFY(!okEnabled);
    QCOMPARE(detail, QStringLiteral("第3页 位置(5,6) 尺寸(130,70) 类型(指纹)\n"));
}

void tst_TemplateDialogs::importChoosesATemplate_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("click, then 确定") << false;
    QTest::newRow("double click") << true;
}

// Both ways of choosing must hand over the same marks: selecting the row and pressing btnOK, or
// double-clicking the row.
void tst_TemplateDialogs::importChoosesATemplate()
{
    QFETCH(bool, doubleClick);
    saveTemplate("A", kA);
    saveTemplate("B", kB);
    TemplateEditDlg dlg;
    QString title, detail;
    bool okEnabledAfterClick = false;
    onNextModal([&](QWidget* w) {
        title = w->windowTitle();
        // The double click accepts the dialog by itself, so btnOK is not needed and there is no
        // later moment to read the detail. The checks on those two values are skipped for this
        // row.
        if (doubleClick) {
            clickRow(w, 0, true);
            return;
        }
        clickRow(w, 0);
        okEnabledAfterClick = child<QPushButton>(w, "btnOK")->isEnabled();
        detail = detailOf(w);
        click(w, "btnOK");
    });
    // Passed in empty; after an accepted import it holds the marks of row 0, template A, in their
    // saved order.
    MarkList marks;
    QCOMPARE(dlg.runImport(marks), 1);
    QCOMPARE(title, QStringLiteral("导入模板"));
    if (!doubleClick) {
        QVERIFY(okEnabledAfterClick);
        QCOMPARE(detail, QStringLiteral("第1页 位置(10,20) 尺寸(128,64) 类型(签名|指纹)\n"
                                        "第2页 位置(30,40) 尺寸(200,100) 类型(签名)\n"));
    }
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0]->page, 1);
    QCOMPARE(marks[0]->area, QRect(10, 20, 128, 64));
    QCOMPARE(marks[0]->kind, 3);
    QCOMPARE(marks[1]->kind, 1);
    clearMarkList(marks);  // the caller owns them; the dialog must not free them again
}

// A row is selected before the cancel, so selecting alone must not fill the caller's list.
void tst_TemplateDialogs::importCancelledLeavesMarksEmpty()
{
    saveTemplate("A", kA);
    TemplateEditDlg dlg;
    onNextModal([&](QWidget* w) {
        clickRow(w, 0);
        click(w, "btnCancel");
    });
    MarkList marks;
    QCOMPARE(dlg.runImport(marks), 0);
    QVERIFY(marks.isEmpty());
}

// Also pins down the question itself: its title, text and button captions, and that the default
// button is the one that deletes nothing.
void tst_TemplateDialogs::deleteAnswerNoKeepsTheTemplate()
{
    saveTemplate("A", kA);
    TemplateEditDlg dlg;
    DeleteAnswer seen;
    QStringList after;
    onNextModal([&](QWidget* w) {
        clickRow(w, 0);
        answerDelete(w, QMessageBox::No, &seen);
        click(w, "btnDel");
        after = listed(w);
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QCOMPARE(seen.title, QStringLiteral("编辑模板"));
    QCOMPARE(seen.text, QStringLiteral("确定删除该模板"));
    QCOMPARE(seen.yesText, QStringLiteral("是"));
    QCOMPARE(seen.noText, QStringLiteral("否"));
    QVERIFY(seen.noIsDefault);
    QCOMPARE(after, QStringList{"A"});
    QVERIFY(QFile::exists(templateDir() + "/A.xml"));
}

// With A deleted, B moves up to row 0, yet the detail box goes on showing A until a row is
// clicked. The second click on row 0 therefore has to bring up B.
void tst_TemplateDialogs::deleteOneOfTwoKeepsDetailUntilNextClick()
{
    saveTemplate("A", kA);
    saveTemplate("B", kB);
    TemplateEditDlg dlg;
    DeleteAnswer seen;
    QStringList after;
    QString detailAfter, detailOfB;
    onNextModal([&](QWidget* w) {
        clickRow(w, 0);
        answerDelete(w, QMessageBox::Yes, &seen);
        click(w, "btnDel");
        after = listed(w);
        detailAfter = detailOf(w);
        clickRow(w, 0);
        detailOfB = detailOf(w);
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QCOMPARE(after, QStringList{"B"});
    QVERIFY(!QFile::exists(templateDir() + "/A.xml"));
    QVERIFY(detailAfter.startsWith(QStringLiteral("第1页 位置(10,20)")));
    QCOMPARE(detailOfB, QStringLiteral("第3页 位置(5,6) 尺寸(130,70) 类型(指纹)\n"));
}

// Unlike a deletion that leaves other templates, removing the last one clears the detail box at
// once.
void tst_TemplateDialogs::deleteTheOnlyTemplateEmptiesListAndDetail()
{
    saveTemplate("only", kA);
    TemplateEditDlg dlg;
    DeleteAnswer seen;
    // A marker that no dialog would show. Without it, an empty result could mean that the handler
    // never got this far.
    QStringList after{"not read"};
    QString detailAfter{"not read"};
    bool okEnabled = true;
    onNextModal([&](QWidget* w) {
        clickRow(w, 0);
        answerDelete(w, QMessageBox::Yes, &seen);
        click(w, "btnDel");
        after = listed(w);
        detailAfter = detailOf(w);
        okEnabled = child<QPushButton>(w, "btnOK")->isEnabled();
        qobject_cast<QDialog*>(w)->accept();  // accepting anyway, as the keyboard could
    });
    // The dialog was accepted with nothing chosen, so the result must be the same as a cancel.
    MarkList marks;
    QCOMPARE(dlg.runImport(marks), 0);  // nothing chosen: a cancel, the caller keeps its marks
    QVERIFY(marks.isEmpty());
    QVERIFY(!okEnabled);
    QVERIFY(after.isEmpty());
    QVERIFY(detailAfter.isEmpty());
    QVERIFY(QDir(templateDir()).isEmpty());
}

void tst_TemplateDialogs::deleteWithoutCurrentItemAsksNothing()
{
    saveTemplate("A", kA);
    TemplateEditDlg dlg;
    bool asked = false;
    onNextModal([&](QWidget* w) {
        // Clears the current item explicitly, so the test does not depend on whether the dialog
        // picks a row by itself on opening.
        child<QListView>(w, "listView")->setCurrentIndex(QModelIndex());
        click(w, "btnDel");
        asked = QApplication::activeModalWidget() != w;
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QVERIFY(!asked);
    QVERIFY(QFile::exists(templateDir() + "/A.xml"));
}

// A link in the template folder is listed like a file, under the link's own name. Deleting it must
// remove the directory entry and leave the file it points to.
void tst_TemplateDialogs::deleteRemovesOnlyTheLinkNotItsTarget()
{
    QTemporaryDir outside;
    const QString target = outside.filePath("elsewhere.xml");
    {
        // The block closes the file, and so flushes it, before the dialog reads it through the
        // link. One mark is enough for the file to be listed.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<Template><Mark><Page>1</Page></Mark></Template>");
    }
    QVERIFY(QFile::link(target, templateDir() + "/linked.xml"));
    TemplateEditDlg dlg;
    DeleteAnswer seen;
    QStringList before, after;
    onNextModal([&](QWidget* w) {
        before = listed(w);
        clickRow(w, 0);
        answerDelete(w, QMessageBox::Yes, &seen);
        click(w, "btnDel");
        after = listed(w);
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QCOMPARE(before, QStringList{"linked"});
    QVERIFY(after.isEmpty());
    QVERIFY(QFile::exists(target));
}

// Deleting the chosen template must also drop the choice. B is still listed, but it was never
// clicked, so btnOK goes disabled and even a forced accept imports nothing.
void tst_TemplateDialogs::afterDeletingTheChosenOneNothingCanBeApplied()
{
    saveTemplate("A", kA);
    saveTemplate("B", kB);
    TemplateEditDlg dlg;
    DeleteAnswer seen;
    bool okBefore = false, okAfter = true;
    QStringList after;
    onNextModal([&](QWidget* w) {
        clickRow(w, 0);
        okBefore = child<QPushButton>(w, "btnOK")->isEnabled();
        answerDelete(w, QMessageBox::Yes, &seen);
        click(w, "btnDel");
        after = listed(w);
        okAfter = child<QPushButton>(w, "btnOK")->isEnabled();
        click(w, "btnOK");  // disabled: does nothing
        // Needed as the way out as well: if the click on btnOK did nothing, the dialog is still
        // open and would block the run.
        if (w->isVisible())
            qobject_cast<QDialog*>(w)->accept();
    });
    MarkList marks;
    QCOMPARE(dlg.runImport(marks), 0);
    QVERIFY(marks.isEmpty());
    QVERIFY(okBefore);
    QVERIFY(!okAfter);
    QCOMPARE(after, QStringList{"B"});
}

// A listed name does not always equal the file name without its ending, so deleting has to go by
// the file the name was read from. Rebuilding the path from the name would hit the wrong file: "a"
// would give a.xml, while the marks shown came from a.xml.xml.
void tst_TemplateDialogs::eachListedNameDeletesItsOwnFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("shown");       // the name listed first, clicked and deleted
    QTest::addColumn<QString>("detail");      // what it showed
    QTest::addColumn<QStringList>("remain");  // files left on disk
    QTest::addColumn<QStringList>("listedAfter");
    // Both files yield the name "a" and the later one in name order, a.xml.xml, is shown, hence
    // page 2. Once it is deleted, a.xml takes over the name with page 1.
    QTest::newRow("a.xml.xml is listed as a and deleted, a.xml stays and is listed next")
        << QStringList{"a.xml", "a.xml.xml"} << "a"
        << QStringLiteral("第2页 位置(0,0) 尺寸(0,0) 类型(签名)\n") << QStringList{"a.xml"}
        << QStringList{"a"};
    QTest::newRow("Form.XML is listed by its full name and can be deleted")
        << QStringList{"Form.XML"} << "Form.XML" << QStringLiteral("第1页 位置(0,0) 尺寸(0,0) 类型(签名)\n")
        << QStringList{} << QStringList{};
}

void tst_TemplateDialogs::eachListedNameDeletesItsOwnFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, shown);
    QFETCH(QString, detail);
    QFETCH(QStringList, remain);
    QFETCH(QStringList, listedAfter);
    for (int i = 0; i < files.size(); ++i) {
        QFile f(templateDir() + "/" + files[i]);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The page number is the file's position in the row, counted from 1, so the detail text
        // tells which file was read. There is no Rect and no Type, so the position and size show
        // as zeros and the kind as 签名.
        f.write(QStringLiteral("<Template><Mark><Page>%1</Page></Mark></Template>").arg(i + 1).toUtf8());
    }
    TemplateEditDlg dlg;
    DeleteAnswer seen;
    QStringList before, after;
    QString shownDetail, detailAfter;
    onNextModal([&](QWidget* w) {
        before = listed(w);
        clickRow(w, 0);
        shownDetail = detailOf(w);
        answerDelete(w, QMessageBox::Yes, &seen);
        click(w, "btnDel");
        after = listed(w);
        // In the second row nothing is left to click, as the only file has been deleted.
        if (!after.isEmpty()) {
            clickRow(w, 0);
            detailAfter = detailOf(w);
        }
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QCOMPARE(before.value(0), shown);
    QCOMPARE(shownDetail, detail);
    QCOMPARE(QDir(templateDir()).entryList(QDir::Files), remain);
    QCOMPARE(after, listedAfter);
    if (!after.isEmpty())
        QCOMPARE(detailAfter, QStringLiteral("第1页 位置(0,0) 尺寸(0,0) 类型(签名)\n"));
}

void tst_TemplateDialogs::hostileFilesAreLeftOutOfTheList()
{
    // A normal template next to the bad one: the list must still show it, so one bad file cannot
    // empty the whole list.
    saveTemplate("good", kB);
    // 50,000 nested elements: building a tree from it would overflow the stack.
    QByteArray deep = "<Template><Mark><Page>1</Page></Mark>";
    // A valid mark precedes the nesting, so it is the depth and not a lack of marks that keeps the
    // file out.
    deep += QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000) + "</Template>";
    {
        QFile f(templateDir() + "/deep.xml");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(deep);
    }
    TemplateEditDlg dlg;
    QStringList names;
    onNextModal([&](QWidget* w) {
        names = listed(w);
        click(w, "btnCancel");
    });
    dlg.runEdit();
    QCOMPARE(names, QStringList{"good"});
}

// Findings from both dialogs are gathered in one list and checked at the end, so a problem in the
// first does not hide those in the second.
void tst_TemplateDialogs::everyTextFitsItsPlace()
{
    // Set before either dialog is built, because whether a text fits depends on the font it is
    // measured with.
    layout::useDesktopFont();
    saveTemplate("合同A", kA);
    QStringList found;
    {
        MarkList marks = makeMarks(kA);
        TemplateSaveDlg dlg;
        onNextModal([&](QWidget* w) {
            child<QLineEdit>(w, "editTemplateName")->setText(QStringLiteral("合同B"));
            found << layout::problems(w);
            layout::save(w, QStringLiteral("TemplateSaveDlg"));
            click(w, "btnCancel");
        });
        dlg.run(marks);
        clearMarkList(marks);
    }
    {
        TemplateEditDlg dlg;
        onNextModal([&](QWidget* w) {
            // Selects the template so that its detail text is on show when the layout is checked.
            clickRow(w, 0);
            found << layout::problems(w);
            layout::save(w, QStringLiteral("TemplateEditDlg"));
            click(w, "btnCancel");
        });
        MarkList none;
        QCOMPARE(dlg.runImport(none), 0);
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1String("; "))));
}

// Supplies main and, since this test uses widgets, a QApplication, which has to exist before any
// dialog is created. The moc code is included below because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_MAIN(tst_TemplateDialogs)
#include "tst_TemplateDialogs.moc"
