// The operator's window: builds the form, dispatches the toolbar actions, opens and closes
// documents, pages through them, and keeps the pen and language choices for the signer side.
#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/RevealFile.h"
#include "app/STQuickMenuPage.h"
#include "app/SignedCopy.h"
#include "device/SSTablet.h"
#include "common/SignerLanguage.h"
#include "common/StyleSheet.h"
#include "config/TemplateEditDlg.h"
#include "config/TemplateSaveDlg.h"
#include "config/SettingFile.h"
#include "config/SettingWindow.h"
#include "config/SettingsApply.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {
MainWindow* s_instance = nullptr;

const char* const kOpenFailedText = "打开PDF文件失败，请检查文件是否有效！";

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

// A message box with the program's caption and one button labelled "确定".
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QStringLiteral("Penvora"), text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    s_instance = this;

    ui->setupUi(this);
    ui->frameViewer->lower();
    ui->widgetToolBar->raise();
    ui->widgetControlBar->raise();
    ui->VScrollBar->raise();

    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/MainWindow.qss")));

    setWindowTitle(QStringLiteral("Penvora"));
    setMinimumSize(1200, 720);
    setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));

    fillPenColorTable();
    ui->labelCurColor->setStyleSheet(QStringLiteral("QLabel{background-color:black;}"));
    ui->btnPS2->setFocus();

    createToolbarActions();
    ui->toolBtnClose->setEnabled(false);
    ui->toolBtnSave->setEnabled(false);
    ui->toolBtnAddMark->setEnabled(false);
    ui->toolBtnMarkTemplate->setEnabled(false);
    ui->toolBtnClearResult->setEnabled(false);
    ui->btnPrevMark->setEnabled(false);
    ui->btnNextMark->setEnabled(false);
    ui->btnClearMark->setEnabled(false);
    templateMenu = new QMenu(this);
    templateMenu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    templateMenu->setAttribute(Qt::WA_TranslucentBackground);
    for (const QString& text : {QStringLiteral("保存"), QStringLiteral("编辑")}) {
        QAction* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, &MainWindow::slot_templateMenuTriggered);
        templateMenu->addAction(action);
    }
    ui->btnMarkTemplateMenu->setEnabled(false);
    ui->btnNextPage->setEnabled(false);

    ui->editCurPage->setText(QStringLiteral("0"));
    ui->editCurPage->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->editCurPage->setEnabled(false);
    ui->btnPrevPage->setEnabled(false);
    ui->btnNextPage->setEnabled(false);
    ui->btnSign->setEnabled(false);
    ui->btnCancel->setEnabled(false);

    connect(ui->Viewer, &PdfViewer::pageNumberChanged, this, &MainWindow::slot_pageNumberChanged);
    connect(ui->Viewer, &PdfViewer::markAreaIdChanged, this, &MainWindow::slot_markAreaIdChanged);
    ui->Viewer->setEnabled(true);

    quickPage = new STQuickMenuPage(ui->centralwidget);
    quickPage->show();
    centreQuickPage();

    ui->VScrollBar->setRange(0, 0);
    ui->VScrollBar->hide();

    loadSettingsForUse(settings);

    // Tablet connection: find the tablets, start decoding, follow plugging and unplugging.
    deviceManager.startDevices();
    deviceManager.startDecoding();
    connect(&deviceManager, &SSApplicationManager::usbHotplug, this, &MainWindow::slot_usbHotplug);
    connect(&deviceManager, &SSApplicationManager::dataPacketRecv, this, &MainWindow::slot_dataPacketRecv);
    if (const auto tablet = deviceManager.currentTablet(); tablet && !tablet->context().productName.isEmpty())
        showDeviceState(true);

    // Signer-side windows: the handwriting dialog, the signer document window and the
    // fingerprint dialog are created here, once, with this window as their parent.

    setEnglishSelectedQuery([this] { return isEnglishSelected(); });
    setSettingsReceiver([this](const SettingConfig& s) { applySettings(s); });
}

MainWindow::~MainWindow()
{
    // Decoding stops before anything it could hand packets to goes away.
    deviceManager.stopDecoding();
    setSettingsReceiver(nullptr);
    setEnglishSelectedQuery(nullptr);
    delete ui;
    qDeleteAll(toolbarActions);
    if (s_instance == this)
        s_instance = nullptr;
}

MainWindow* MainWindow::instance()
{
    return s_instance;
}

bool MainWindow::isEnglishSelected() const
{
    return ui->labelCurLang->text() == QStringLiteral("英");
}

void MainWindow::applySettings(const SettingConfig& s)
{
    settings = s;
}

void MainWindow::createToolbarActions()
{
    const struct {
        QToolButton* button;
        ToolbarAction action;
    } table[] = {
        {ui->toolBtnOpen, {"OpenDoc", "打开文档", ":/res/img/open_32x32.png"}},
        {ui->toolBtnClose, {"CloseDoc", "关闭文档", ":/res/img/close_32x32.png"}},
        {ui->toolBtnSave, {"SaveDoc", "保存文档", ":/res/img/save_32x32.png"}},
        {ui->toolBtnAddMark, {"SetSignMark", "标注签名区", ":/res/img/set_mark_32x32.png"}},
        {ui->toolBtnMarkTemplate, {"MarkTemplate", "签名区模板", ":/res/img/import_template_32x32.png"}},
        {ui->toolBtnClearResult, {"ClearResult", "清除签名", ":/res/img/clear_32x32.png"}},
        {ui->toolBtnDevState, {"DevState", "未连接", ":/res/img/offline_32x32.png"}},
        {ui->toolBtnSetting, {"Setting", "软件设置", ":/res/img/setting_32x32.png"}},
    };
    for (const auto& entry : table) {
        QAction* action = new QAction();
        action->setObjectName(QString::fromLatin1(entry.action.objectName));
        action->setText(QString::fromUtf8(entry.action.text));
        action->setIcon(QIcon(QString::fromLatin1(entry.action.icon)));
        entry.button->setDefaultAction(action);
        connect(action, &QAction::triggered, this, &MainWindow::slot_actionTriggered);
        toolbarActions.append(action);
    }
}

void MainWindow::fillPenColorTable()
{
    QTableWidget* table = ui->tablePenColor;
    table->setRowCount(2);
    table->setColumnCount(6);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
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
    table->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < 12; ++i) {
        const QColor& color = kPenColors[i];
        QLabel* cell = new QLabel();
        cell->setMaximumSize(24, 24);
        cell->setStyleSheet(QStringLiteral("QLabel{background-color:rgb(%1,%2,%3);}")
                                .arg(color.red())
                                .arg(color.green())
                                .arg(color.blue()));
        table->setCellWidget(i / 6, i % 6, cell);
    }
}

void MainWindow::on_tablePenColor_cellClicked(int row, int column)
{
    QLabel* cell = qobject_cast<QLabel*>(ui->tablePenColor->cellWidget(row, column));
    if (!cell)
        return;
    const QString style = cell->styleSheet();
    ui->labelCurColor->setStyleSheet(style);
    static const QRegularExpression rgb(QStringLiteral("rgb\\((\\d+),(\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch m = rgb.match(style);
    if (m.hasMatch())
        penColor = QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

void MainWindow::on_btnPS1_clicked()
{
    penWidth = 5;
    ui->labelCurPS->setStyleSheet(QStringLiteral("image: url(:/res/img/dot_24x24_1.png)"));
}

void MainWindow::on_btnPS2_clicked()
{
    penWidth = 8;
    ui->labelCurPS->setStyleSheet(QStringLiteral("image: url(:/res/img/dot_24x24_2.png)"));
}

void MainWindow::on_btnPS3_clicked()
{
    penWidth = 12;
    ui->labelCurPS->setStyleSheet(QStringLiteral("image: url(:/res/img/dot_24x24_3.png)"));
}

void MainWindow::on_btnCN_clicked()
{
    ui->labelCurLang->setText(QStringLiteral("中"));
}

void MainWindow::on_btnEN_clicked()
{
    ui->labelCurLang->setText(QStringLiteral("英"));
}

void MainWindow::slot_actionTriggered()
{
    QObject* action = sender();
    if (!action)
        return;
    const QString name = action->objectName();
    qDebug().noquote() << "object name:" << name;
    if (name == QLatin1String("OpenDoc")) {
        bool cancelled = false;
        if (!openDocument(QString(), cancelled) && !cancelled)
            showMessage(this, QMessageBox::Critical, QString::fromUtf8(kOpenFailedText));
    } else if (name == QLatin1String("CloseDoc")) {
        closeDocument();
    } else if (name == QLatin1String("SaveDoc")) {
        saveSignedCopy();
    } else if (name == QLatin1String("SetSignMark")) {
        addMark();
    } else if (name == QLatin1String("MarkTemplate")) {
        applyMarkTemplate();
    } else if (name == QLatin1String("ClearResult")) {
        // Dropping the signing results comes with the signing run.
    } else if (name == QLatin1String("DevState")) {
        showMessage(this, QMessageBox::Information,
                    deviceManager.currentTablet() ? QStringLiteral("设备已连接") : QStringLiteral("设备未连接"));
    } else if (name == QLatin1String("Setting")) {
        SettingWindow dialog(nullptr);
        dialog.exec();
    }
}

bool MainWindow::openDocument(const QString& path, bool& cancelled)
{
    QString file = path;
    if (file.isEmpty()) {
        file = QFileDialog::getOpenFileName(this, QStringLiteral("打开文件"), QString(),
                                            QStringLiteral("PDF文件(*.pdf)"));
        if (file.isEmpty()) {
            cancelled = true;
            return false;
        }
    }

    if (!ui->Viewer->openFile(file, QVector<SignResult>(), 144)) {
        // The viewer dropped the old document before it tried this one; the window must not
        // go on showing it as open.
        if (!documentPath.isEmpty())
            closeDocument();
        return false;
    }

    ui->Viewer->show();
    markTotal = 0;
    markCurrent = 0;
    ui->labelMarkCount->setText(QStringLiteral("0/0"));

    const int n = ui->Viewer->pageImageCount();
    if (n > 0) {
        {
            // A shorter range clamps the old value; that must not move the new document.
            const QSignalBlocker blocker(ui->VScrollBar);
            ui->VScrollBar->setRange(0, 10 * n);
        }
        ui->VScrollBar->setPageStep(10);
        ui->VScrollBar->setValue(10);  // page 1, where the viewer starts
        ui->VScrollBar->show();

        ui->labelPages->setText(QStringLiteral("%1").arg(n));
        const QValidator* old = ui->editCurPage->validator();
        ui->editCurPage->setValidator(new QIntValidator(1, n, this));
        delete old;
        ui->editCurPage->setText(QStringLiteral("1"));
        ui->editCurPage->setEnabled(true);

        setDocumentControlsEnabled(true);
        ui->btnCN->setEnabled(true);
        ui->btnEN->setEnabled(true);

        documentPath = file;
        setWindowTitle(QDir::toNativeSeparators(QStringLiteral("Penvora  ") + file));
    }

    quickPage->hide();
    return true;
}

void MainWindow::setDocumentControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->btnPrevPage, ui->btnNextPage, ui->toolBtnClearResult, ui->toolBtnClose, ui->toolBtnSave,
             ui->toolBtnAddMark, ui->toolBtnMarkTemplate, ui->btnMarkTemplateMenu, ui->btnSign, ui->btnCancel,
             ui->btnPrevMark, ui->btnNextMark, ui->btnClearMark})
        w->setEnabled(enabled);
}

void MainWindow::closeDocument()
{
    // A signing run in progress is ended here first (the signer document window closes).
    if (ui->Viewer->pageImageCount() > 0)
        ui->Viewer->closePdf();
    markTotal = 0;
    markCurrent = 0;
    ui->labelMarkCount->setText(QStringLiteral("0/0"));
    ui->editCurPage->setText(QStringLiteral("0"));
    ui->editCurPage->setEnabled(false);
    ui->labelPages->setText(QStringLiteral("0"));
    setDocumentControlsEnabled(false);
    documentPath.clear();
    quickPage->show();
    centreQuickPage();
    ui->btnCN->setEnabled(false);
    ui->btnEN->setEnabled(false);
    setWindowTitle(QStringLiteral("Penvora"));
}

void MainWindow::centreQuickPage()
{
    quickPage->move(rect().center() - quickPage->rect().center());
}

void MainWindow::on_btnPrevPage_clicked()
{
    ui->Viewer->prevPage();
}

void MainWindow::on_btnNextPage_clicked()
{
    ui->Viewer->nextPage();
}

void MainWindow::slot_pageNumberChanged(int)
{
    const int current = ui->Viewer->currentPage();
    ui->editCurPage->setText(QString::number(current));
    ui->VScrollBar->setValue(10 * current);
    ui->btnPrevPage->setEnabled(current != 1);
    ui->btnNextPage->setEnabled(current != ui->Viewer->pageImageCount());
}

void MainWindow::on_VScrollBar_valueChanged(int value)
{
    if (ui->Viewer->pageImageCount() >= 1 && value / 10 != ui->Viewer->currentPage())
        ui->Viewer->gotoPage(value / 10);
}

void MainWindow::on_VScrollBar_sliderMoved(int position)
{
    qDebug().noquote() << "position" << position;
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (ui->editCurPage->isModified()) {
        const int page = ui->editCurPage->text().toInt(nullptr, 10);
        if (page >= 1 && page <= ui->Viewer->pageImageCount())
            ui->Viewer->gotoPage(page);
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    const int w = width();
    const int h = height();
    if (quickPage && quickPage->isVisibleTo(this))
        centreQuickPage();

    QWidget* toolBar = ui->widgetToolBar;
    QWidget* controlBar = ui->widgetControlBar;
    toolBar->resize(w, toolBar->height());
    controlBar->resize(w, controlBar->height());
    controlBar->move(0, h - controlBar->height());

    QScrollBar* bar = ui->VScrollBar;
    bar->setGeometry(w - bar->width(), toolBar->height(), bar->width(),
                     h - toolBar->height() - controlBar->height());

    ui->framePageAndSign->move((w - ui->framePageAndSign->width()) / 2, ui->framePageAndSign->y());

    QFrame* frame = ui->frameViewer;
    frame->resize(w, h - toolBar->height());
    frame->move(0, toolBar->height());

    PdfViewer* viewer = ui->Viewer;
    if (viewer->isHidden() && viewer->testAttribute(Qt::WA_WState_ExplicitShowHide))
        return;
    if (viewer->pageImageCount() == 0) {
        // No page shown (before the first document and after closing one): keep the empty
        // viewer centred in its frame.
        viewer->resize(viewer->width(), frame->height());
        viewer->move((frame->width() - viewer->width()) / 2, 0);
    }
    viewer->layoutPages();
}

void MainWindow::showDeviceState(bool connected)
{
    for (QAction* action : toolbarActions) {
        if (action->objectName() != QLatin1String("DevState"))
            continue;
        // The action text first: changing it makes the button take the action's icon again.
        action->setText(connected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
        ui->toolBtnDevState->setIcon(QIcon(connected ? QStringLiteral(":/res/img/online_32x32.png")
                                                     : QStringLiteral(":/res/img/offline_32x32.png")));
    }
}

void MainWindow::on_btnOpenTemplate_clicked()
{
    const QString form = settings.pdfTemplate;
    if (QFile::exists(form)) {
        bool cancelled = false;
        if (!openDocument(form, cancelled))
            QMessageBox::critical(this, QStringLiteral("Penvora"), QString::fromUtf8(kOpenFailedText),
                                  QMessageBox::Ok);
    } else {
        QMessageBox::information(this, QStringLiteral("Penvora"),
                                 QStringLiteral("未找到PDF模板文件，请先指定！"), QMessageBox::Ok);
    }
}

// Tablet connection changed. Only the indicator follows it here; handing a new tablet's
// record to the handwriting dialog's ink canvas comes with the signer-side windows.
// A signing run in progress is neither stopped nor changed.
void MainWindow::slot_usbHotplug(bool state)
{
    showDeviceState(state);
}

// Signing run: routing the device packets, dispatching the signer windows' event ids and
// starting and cancelling a run come with the signer-side windows.
void MainWindow::slot_dataPacketRecv()
{
    // Until the signing run routes them, packets are taken so the queue never backs up.
    deviceManager.takePackets();
}
void MainWindow::slot_rangeClicked(int) {}
void MainWindow::slot_windowRCEvent(int) {}
void MainWindow::on_btnSign_clicked() {}
void MainWindow::on_btnCancel_clicked() {}

// Writes the stamped copy next to the configured folder or where the operator chooses, then
// offers to show it. The opened document is never written.
void MainWindow::saveSignedCopy()
{
    if (ui->Viewer->results().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Penvora"), QStringLiteral("没有签名结果被保存，请先签名！"),
                                 QMessageBox::Ok);
        return;
    }
    const QString name = signedCopyName(documentPath, signedCopyTime());
    const QString path = chooseSignedCopyPath(this, settings.defaultSaveDir, name);
    if (path.isEmpty())
        return;
    if (!ui->Viewer->saveSigned(path)) {
        // The results stay, so the operator can pick another place and save again.
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              QStringLiteral("保存文档失败，请检查保存目录是否可写！"), QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Penvora"), QStringLiteral("文档已保存，是否立即查看?"),
                    QMessageBox::Yes | QMessageBox::No, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    if (box.exec() == QMessageBox::Yes)
        revealFile(path);
}

// Mark editing: the counter shows the current mark and the number of marks.
void MainWindow::refreshMarkCount()
{
    ui->labelMarkCount->setText(QStringLiteral("%1/%2").arg(markCurrent).arg(markTotal));
}

void MainWindow::addMark()
{
    if (ui->Viewer->pageImageCount() <= 0)
        return;
    const QString prefix = isEnglishSelected() ? QStringLiteral("Tag") : QStringLiteral("签名区");
    const QString label = QStringLiteral("%1%2").arg(prefix).arg(markTotal + 1);
    if (!ui->Viewer->addMarkAtCenter(ui->Viewer->currentPage(), label, settings.markType,
                                     settings.markSize.width(), settings.markSize.height()))
        return;
    markTotal += 1;
    markCurrent = markTotal;
    refreshMarkCount();
}

void MainWindow::applyMarkTemplate()
{
    TemplateEditDlg dialog;
    MarkList marks;
    if (dialog.runImport(marks) != QDialog::Accepted) {
        clearMarkList(marks);
        return;
    }
    ui->Viewer->clearMarks();
    ui->Viewer->addMarkAreas(marks, isEnglishSelected());
    clearMarkList(marks);
    markTotal = ui->Viewer->markCount();
    markCurrent = markTotal > 0 ? 1 : 0;
    refreshMarkCount();
}

void MainWindow::on_btnPrevMark_clicked()
{
    if (markCurrent > 1) {
        --markCurrent;
        refreshMarkCount();
    }
    if (markCurrent >= 1)
        ui->Viewer->gotoMark(markCurrent);
}

void MainWindow::on_btnNextMark_clicked()
{
    if (markCurrent < markTotal) {
        ++markCurrent;
        refreshMarkCount();
    }
    if (markCurrent >= 1)
        ui->Viewer->gotoMark(markCurrent);
}

void MainWindow::on_btnClearMark_clicked()
{
    ui->Viewer->clearMarks();
    markCurrent = 0;
    markTotal = 0;
    refreshMarkCount();
}

void MainWindow::on_btnMarkTemplateMenu_clicked()
{
    QPoint at = ui->btnMarkTemplateMenu->mapToGlobal(QPoint(0, 0));
    at.ry() += ui->btnMarkTemplateMenu->height() + 2;
    templateMenu->exec(at);
}

void MainWindow::slot_markAreaIdChanged()
{
    markTotal = ui->Viewer->markCount();
    if (markTotal < markCurrent)
        markCurrent = markTotal;
    refreshMarkCount();
}

void MainWindow::slot_templateMenuTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    if (action->text() == QStringLiteral("保存")) {
        if (ui->Viewer->markCount() <= 0) {
            showMessage(this, QMessageBox::Information,
                        QStringLiteral("没有签名区标记，请先添加签名区并调整位置"));
            return;
        }
        MarkList marks = ui->Viewer->collectMarks();
        TemplateSaveDlg dialog;
        const int result = dialog.run(marks);
        clearMarkList(marks);
        if (result == QDialog::Accepted)
            showMessage(this, QMessageBox::Information, QStringLiteral("签名区模板已保存"));
    } else if (action->text() == QStringLiteral("编辑")) {
        TemplateEditDlg dialog;
        dialog.runEdit();
    }
}
