// The operator's window, its fixed parts: the toolbar actions, keyboard shortcuts and
// accessible names, the pen colour table, and the pen size and signer language buttons.
#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>

namespace {
// One toolbar row's fixed strings, held as pointers to literals. The text is the untranslated
// source string: QT_TRANSLATE_NOOP only marks it for translation, and createToolbarActions() looks
// it up.
struct ToolbarAction {
    const char* objectName;
    const char* text;
    const char* icon;
};

// Pen colours of the colour table, row by row (six to a row).
const QColor kPenColors[12] = {
    QColor(0, 0, 0),       QColor(50, 50, 50),   QColor(100, 100, 100), QColor(135, 0, 20),
    QColor(240, 30, 50),   QColor(250, 128, 40), QColor(0, 162, 230),   QColor(110, 150, 190),
    QColor(155, 220, 233), QColor(63, 72, 200),  QColor(163, 73, 165),  QColor(255, 175, 200),
};
}  // namespace

// Gives each toolbar button its default action. It needs the form's widgets to exist already, and
// it has to run before createShortcuts(), which uses defaultAction() without a null check.
void MainWindow::createToolbarActions()
{
    const struct {
        QToolButton* button;
        ToolbarAction action;
    } table[] = {
        {ui->toolBtnOpen, {"OpenDoc", QT_TRANSLATE_NOOP("MainWindow", "打开文档"), ":/res/img/open_32x32.png"}},
        {ui->toolBtnClose, {"CloseDoc", QT_TRANSLATE_NOOP("MainWindow", "关闭文档"), ":/res/img/close_32x32.png"}},
        {ui->toolBtnSave, {"SaveDoc", QT_TRANSLATE_NOOP("MainWindow", "保存文档"), ":/res/img/save_32x32.png"}},
        {ui->toolBtnAddMark, {"SetSignMark", QT_TRANSLATE_NOOP("MainWindow", "标注签名区"), ":/res/img/set_mark_32x32.png"}},
        {ui->toolBtnMarkTemplate, {"MarkTemplate", QT_TRANSLATE_NOOP("MainWindow", "签名区模板"), ":/res/img/import_template_32x32.png"}},
        {ui->toolBtnClearResult, {"ClearResult", QT_TRANSLATE_NOOP("MainWindow", "清除签名"), ":/res/img/clear_32x32.png"}},
        {ui->toolBtnDevState, {"DevState", QT_TRANSLATE_NOOP("MainWindow", "未连接"), ":/res/img/offline_32x32.png"}},
        {ui->toolBtnSetting, {"Setting", QT_TRANSLATE_NOOP("MainWindow", "软件设置"), ":/res/img/setting_32x32.png"}},
    };
    for (const auto& entry : table) {
        QAction* action = new QAction();
        // All the actions share one slot without arguments, so the object name gives each an
        // identity that does not change with the translated text.
        action->setObjectName(QString::fromLatin1(entry.action.objectName));
        // tr() looks the string up in the "MainWindow" context, the one named in the table's
        // QT_TRANSLATE_NOOP entries; with another context there the translation would not be
        // found.
        action->setText(tr(entry.action.text));
        action->setIcon(QIcon(QString::fromLatin1(entry.action.icon)));
        // The button takes over the action's text, icon, tooltip and enabled state and follows
        // later changes, but does not own the action; hence the list kept below.
        entry.button->setDefaultAction(action);
        connect(action, &QAction::triggered, this, &MainWindow::slot_actionTriggered);
        toolbarActions.append(action);
    }
}

// Keyboard shortcuts of the operator's window, shown in the tooltips, and accessible names
// for the buttons that show only a picture or a sign. A shortcut acts only while its button
// is enabled, exactly like a click on it.
void MainWindow::createShortcuts()
{
    // Builds a tooltip such as "关闭文档 (Ctrl+W)", with the keys spelt as the platform shows them.
    // Passing both values in one arg() call keeps a percent sign in the text from being taken as a
    // placeholder.
    const auto withShortcut = [](const QString& text, const QKeySequence& keys) {
        return tr("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
    };
    const struct {
        QToolButton* button;
        QKeySequence keys;
    } actions[] = {
        {ui->toolBtnOpen, QKeySequence(QKeySequence::Open)},
        {ui->toolBtnSave, QKeySequence(QKeySequence::Save)},
        {ui->toolBtnClose, QKeySequence(Qt::CTRL | Qt::Key_W)},
        {ui->toolBtnSetting, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
    };
    for (const auto& entry : actions) {
        QAction* action = entry.button->defaultAction();
        // The shortcut sits on the action, so disabling the action also silences the keys.
        action->setShortcut(entry.keys);
        action->setToolTip(withShortcut(action->text(), entry.keys));
        entry.button->setToolTip(action->toolTip());
    }
    for (QToolButton* button : {ui->toolBtnOpen, ui->toolBtnSave, ui->toolBtnClose, ui->toolBtnAddMark,
                                ui->toolBtnMarkTemplate, ui->toolBtnClearResult, ui->toolBtnSetting})
        button->setAccessibleName(button->defaultAction()->text());
    // The connection button's text is its state; its name says what it is.
    ui->toolBtnDevState->setAccessibleName(tr("签名设备连接状态"));

    const struct {
        QPushButton* button;
        QKeySequence keys;
    } buttons[] = {
        {ui->btnPrevPage, QKeySequence(Qt::Key_PageUp)},
        {ui->btnNextPage, QKeySequence(Qt::Key_PageDown)},
        {ui->btnSign, QKeySequence(Qt::CTRL | Qt::Key_Return)},
    };
    for (const auto& entry : buttons) {
        // A button shortcut works wherever the focus is in the window. QAbstractButton::setText()
        // replaces or clears it, so code that changes one of these captions later must set the
        // shortcut again.
        entry.button->setShortcut(entry.keys);
        entry.button->setToolTip(withShortcut(entry.button->text(), entry.keys));
    }
    // Left and Right turn pages too while the page viewer has the focus (a click on it gives
    // it); elsewhere they keep their usual meaning, such as in the page number field.
    ui->Viewer->setFocusPolicy(Qt::ClickFocus);
    // The shortcut belongs to the viewer and fires only while the viewer or one of its children
    // has the focus. It knows nothing of the button's state, so the handler checks that itself
    // before clicking.
    const auto pageKey = [this](Qt::Key key, QPushButton* button) {
        auto* shortcut = new QShortcut(QKeySequence(key), ui->Viewer, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    pageKey(Qt::Key_Left, ui->btnPrevPage);
    pageKey(Qt::Key_Right, ui->btnNextPage);

    ui->btnPS1->setAccessibleName(tr("细笔"));
    ui->btnPS2->setAccessibleName(tr("中笔"));
    ui->btnPS3->setAccessibleName(tr("粗笔"));
    // These names are copied from the tooltips once, so the tooltips must be set before this point
    // and later changes to them do not carry over.
    ui->btnPrevMark->setAccessibleName(ui->btnPrevMark->toolTip());
    ui->btnNextMark->setAccessibleName(ui->btnNextMark->toolTip());
    ui->btnClearMark->setAccessibleName(ui->btnClearMark->toolTip());
    ui->tablePenColor->setAccessibleName(tr("笔颜色"));
}

// Builds the 2 by 6 grid of colour swatches. The row, column and loop counts must stay in step
// with the 12 entries of kPenColors.
void MainWindow::fillPenColorTable()
{
    QTableWidget* table = ui->tablePenColor;
    table->setRowCount(2);
    table->setColumnCount(6);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // A style's default minimum section size can be larger than 28 pixels, so it is lowered before
    // the rows and columns are sized.
    table->horizontalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setMinimumSectionSize(1);
    for (int r = 0; r < 2; ++r)
        table->setRowHeight(r, 28);
    for (int c = 0; c < 6; ++c)
        table->setColumnWidth(c, 28);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Picking a colour leaves the keyboard focus where it was, so the viewer's Left and Right keys
    // go on working after a click here.
    table->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < 12; ++i) {
        const QColor& color = kPenColors[i];
        QLabel* cell = new QLabel();
        cell->setMaximumSize(24, 24);
        // The style sheet is also where the swatch's colour is stored:
        // on_tablePenColor_cellClicked() parses it back. Keep the "rgb(r,g,b)" form without
        // spaces, or change the pattern there too.
        cell->setStyleSheet(QStringLiteral("QLabel{background-color:rgb(%1,%2,%3);}")
                                .arg(color.red())
                                .arg(color.green())
                                .arg(color.blue()));
        // Index 7 lands in row 1, column 1 (7 / 6 and 7 % 6), the colour 110,150,190. The table
        // takes ownership of the label.
        table->setCellWidget(i / 6, i % 6, cell);
    }
}

// Takes the clicked swatch's style sheet as the source for both the current colour label and
// penColor. The slot's name follows Qt's on_object_signal pattern for connection by name, so
// renaming it or the widget would break that link.
void MainWindow::on_tablePenColor_cellClicked(int row, int column)
{
    // The cast gives null for a cell without a label, and the current colour then stays as it is.
    QLabel* cell = qobject_cast<QLabel*>(ui->tablePenColor->cellWidget(row, column));
    if (!cell)
        return;
    const QString style = cell->styleSheet();
    ui->labelCurColor->setStyleSheet(style);
    // Compiled once and reused. For "rgb(135,0,20)" the three captures are 135, 0 and 20.
    static const QRegularExpression rgb(QStringLiteral("rgb\\((\\d+),(\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch m = rgb.match(style);
    if (m.hasMatch())
        penColor = QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

// The three size slots set the width and its preview picture together, so that the preview matches
// penWidth; the widths are 5, 8 and 12.
void MainWindow::on_btnPS1_clicked()
{
    penWidth = 5;
    ui->labelCurPS->setStyleSheet(QStringLiteral("image: url(:/res/img/dot_24x24_1.png)"));
}

void MainWindow::on_btnPS2_clicked()
{
    // Same value as penWidth's initial value in the class.
    penWidth = 8;
    ui->labelCurPS->setStyleSheet(QStringLiteral("image: url(:/res/img/dot_24x24_2.png)"));
}

void MainWindow::on_btnPS3_clicked()
{
    penWidth = 12;
    ui->labelCurPS->setStyleSheet(QStringLiteral("image: url(:/res/img/dot_24x24_3.png)"));
}

// The choice is written only to the label's text, not to a member, so that text carries state and
// is more than decoration.
void MainWindow::on_btnCN_clicked()
{
    ui->labelCurLang->setText(tr("中"));
    // The marks' badges are in the signer's language: every mark shows the new one at once.
    for (STMarkArea* mark : ui->Viewer->findChildren<STMarkArea*>())
        mark->update();
}

void MainWindow::on_btnEN_clicked()
{
    // Set before the marks are updated: update() only schedules a repaint, which then happens with
    // the new choice in place. findChildren() searches at every depth, so marks nested inside page
    // widgets are reached too.
    ui->labelCurLang->setText(tr("英"));
    for (STMarkArea* mark : ui->Viewer->findChildren<STMarkArea*>())
        mark->update();
}
