// The operator's window: builds the form, dispatches the toolbar actions, opens and closes
// documents, pages through them, and keeps the pen and language choices for the signer side.
#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/DialogPlacement.h"
#include "app/RevealFile.h"
#include "app/STQuickMenuPage.h"
#include "app/ScreenScale.h"
#include "app/SealedSave.h"
#include "app/SignedCopy.h"
#include "app/SignerPenInput.h"
#include "device/SSKeyDataPacket.h"
#include "device/SSPenDataPacket.h"
#include "device/SSTablet.h"
#include "device/SimulatedPenDisplay.h"
#include "device/TabletScreen.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "viewer/STMarkArea.h"
#include "common/SignerLanguage.h"
#include "common/StyleSheet.h"
#include "config/TemplateEditDlg.h"
#include "viewer/MarkPlacement.h"
#include "config/TemplateSaveDlg.h"
#include "config/SettingFile.h"
#include "config/SettingWindow.h"
#include "config/SettingsApply.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSound>

namespace {
MainWindow* s_instance = nullptr;

const char* const kOpenFailedText = QT_TRANSLATE_NOOP("MainWindow", "打开PDF文件失败，请检查文件是否有效！");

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

// The pen display's screen as the display services give it (device pixels) in the window
// coordinates Qt uses on a scaled high-density screen, where the signer's windows go and
// pen positions are compared.
SSDeviceContext inQtPixels(SSDeviceContext context)
{
    context.screenRect = toQtScreenRect(context.screenRect);
    return context;
}

// A message box with the program's caption and one button labelled "确定".
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QStringLiteral("Penvora"), text, QMessageBox::NoButton, parent);
    box.addButton(QCoreApplication::translate("MainWindow", "确定"), QMessageBox::AcceptRole);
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
    createShortcuts();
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
    for (const QString& text : {tr("保存"), tr("编辑")}) {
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
    markSearch = new MarkSearch(this);
    connect(markSearch, &MarkSearch::finished, this, &MainWindow::placeSearchedMarks);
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
    // A pen display is there but this user may not open it: say once how to grant access,
    // instead of only showing "未连接". Queued so the window is up before the box.
    connect(&deviceManager, &SSApplicationManager::accessDenied, this, &MainWindow::adviseDeviceRule,
            Qt::QueuedConnection);
    if (deviceManager.tabletAccessDenied())
        QTimer::singleShot(0, this, &MainWindow::adviseDeviceRule);
    if (const auto tablet = deviceManager.currentTablet(); tablet && !tablet->context().productName.isEmpty())
        showDeviceState(true);

    // Signer-side windows: the handwriting dialog, the signer document window and the
    // fingerprint dialog are created here, once, with this window as their parent. The
    // handwriting dialog's ink canvas is the one table of pen-pressable buttons for all three.
    signWindow = new SignWindow(this);
    signWindow->applyConfig(settings);
    if (const auto tablet = deviceManager.currentTablet())
        signWindow->viewer()->setDeviceContext(inQtPixels(tablet->context()));
    connect(signWindow->viewer(), &SignViewer::rangeClicked, this, &MainWindow::slot_rangeClicked);
    connect(signWindow, &SignWindow::windowRCEvent, this, &MainWindow::slot_windowRCEvent);

    pdfWindow = new PdfWindow(this);
    pdfWindow->inkCanvas = signWindow->viewer();
    connect(pdfWindow, &PdfWindow::windowRCEvent, this, &MainWindow::slot_windowRCEvent);

    fingerWindow = new FingerCaptureWindow(this);
    fingerWindow->setRangeTarget(signWindow->viewer());
    connect(fingerWindow, &FingerCaptureWindow::windowRCEvent, this, &MainWindow::slot_windowRCEvent);
    for (QWidget* w : std::initializer_list<QWidget*>{signWindow, pdfWindow, fingerWindow})
        w->installEventFilter(this);

    setEnglishSelectedQuery([this] { return isEnglishSelected(); });
    setSettingsReceiver([this](const SettingConfig& s) { applySettings(s); });
}

MainWindow::~MainWindow()
{
    // Decoding stops before anything it could hand packets to goes away.
    deviceManager.stopDecoding();
    // The signer windows go with this window's children; their last hiding is not a run's end.
    for (QWidget* w : std::initializer_list<QWidget*>{signWindow, pdfWindow, fingerWindow})
        w->removeEventFilter(this);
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
    return ui->labelCurLang->text() == tr("英");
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
        action->setObjectName(QString::fromLatin1(entry.action.objectName));
        action->setText(tr(entry.action.text));
        action->setIcon(QIcon(QString::fromLatin1(entry.action.icon)));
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
        entry.button->setShortcut(entry.keys);
        entry.button->setToolTip(withShortcut(entry.button->text(), entry.keys));
    }
    // Left and Right turn pages too while the page viewer has the focus (a click on it gives
    // it); elsewhere they keep their usual meaning, such as in the page number field.
    ui->Viewer->setFocusPolicy(Qt::ClickFocus);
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
    ui->btnPrevMark->setAccessibleName(ui->btnPrevMark->toolTip());
    ui->btnNextMark->setAccessibleName(ui->btnNextMark->toolTip());
    ui->btnClearMark->setAccessibleName(ui->btnClearMark->toolTip());
    ui->tablePenColor->setAccessibleName(tr("笔颜色"));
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
    ui->labelCurLang->setText(tr("中"));
    // The marks' badges are in the signer's language: every mark shows the new one at once.
    for (STMarkArea* mark : ui->Viewer->findChildren<STMarkArea*>())
        mark->update();
}

void MainWindow::on_btnEN_clicked()
{
    ui->labelCurLang->setText(tr("英"));
    for (STMarkArea* mark : ui->Viewer->findChildren<STMarkArea*>())
        mark->update();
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
            showMessage(this, QMessageBox::Critical, tr(kOpenFailedText));
    } else if (name == QLatin1String("CloseDoc")) {
        closeDocument();
    } else if (name == QLatin1String("SaveDoc")) {
        saveSignedCopy();
    } else if (name == QLatin1String("SetSignMark")) {
        addMark();
    } else if (name == QLatin1String("MarkTemplate")) {
        applyMarkTemplate();
    } else if (name == QLatin1String("ClearResult")) {
        ui->Viewer->clearResults();
        if (pdfWindow->isVisible())
            pdfWindow->viewer()->clearResults();
    } else if (name == QLatin1String("DevState")) {
        showMessage(this, QMessageBox::Information,
                    deviceManager.currentTablet() ? tr("设备已连接") : tr("设备未连接"));
    } else if (name == QLatin1String("Setting")) {
        SettingWindow dialog(nullptr);
        dialog.exec();
    }
}

bool MainWindow::openDocument(const QString& path, bool& cancelled)
{
    QString file = path;
    if (file.isEmpty()) {
        file = QFileDialog::getOpenFileName(this, tr("打开文件"), QString(),
                                            tr("PDF文件(*.pdf)"));
        if (file.isEmpty()) {
            cancelled = true;
            return false;
        }
    }

    // The signer must not go on with the document being replaced: its results would land
    // on the new one.
    endRunWithDocument();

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
    startMarkSearch({});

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
    // A signing run in progress is ended first: the signer's document goes with the window.
    endRunWithDocument();
    markSearch->cancel();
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only what the program itself shows or hides; the window system's own notices do not
    // change what is on screen for the signer.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !event->spontaneous()) {
        ++signerWindowChanges;
        // However the signer's document window goes (cancel, finish, Escape, the document
        // closing), the run is over and the dialogs over it go too.
        if (watched == pdfWindow && event->type() == QEvent::Hide)
            closeSignerDialogs();
    }
    return QMainWindow::eventFilter(watched, event);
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
        action->setText(connected ? tr("已连接") : tr("未连接"));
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
            QMessageBox::critical(this, QStringLiteral("Penvora"), tr(kOpenFailedText),
                                  QMessageBox::Ok);
    } else {
        QMessageBox::information(this, QStringLiteral("Penvora"),
                                 tr("未找到PDF模板文件，请先指定！"), QMessageBox::Ok);
    }
}

// Tablet connection changed: the indicator follows, and a new tablet's record reaches the
// ink canvas. A signing run in progress is neither stopped nor changed.
void MainWindow::adviseDeviceRule()
{
    if (deviceRuleAdvised)
        return;
    deviceRuleAdvised = true;
    showMessage(
        this, QMessageBox::Information,
        tr("已检测到签名屏，但当前用户无权访问它的设备节点。请安装 udev 规则，然后重新插拔签名屏：\n"
                       "sudo install -m 644 dist/udev/70-penvora-tablet.rules /etc/udev/rules.d/\n"
                       "sudo udevadm control --reload-rules\n"
                       "sudo udevadm trigger"));
}

void MainWindow::slot_usbHotplug(bool state)
{
    showDeviceState(state);
    if (state) {
        if (const auto tablet = deviceManager.currentTablet())
            signWindow->viewer()->setDeviceContext(inQtPixels(tablet->context()));
    }
}

// Every waiting device packet, oldest first: pen packets to the ink canvas (ink and taps on
// the registered buttons) and, while no dialog is up, to the signer document window for
// scrolling; the hardware keys of the models that have them act as the handwriting
// dialog's cancel, clear and confirm.
void MainWindow::slot_dataPacketRecv()
{
    const bool signShown = signWindow->isVisible();
    const bool fingerShown = fingerWindow->isVisible();
    const SSApplicationManager::PacketList packets = deviceManager.takePackets();
    for (const auto& packet : packets) {
        if (!packet)
            continue;
        if (packet->type == SSDataPacket::Pen) {
            const auto pen = std::static_pointer_cast<SSPenDataPacket>(packet);
            signWindow->viewer()->handlePenPacket(pen);
            if (!signShown && !fingerShown) {
                pdfWindow->handlePenPacket(pen);
                if (pen->pressure != 0 && settings.pageSync)
                    followSignerPage();
            }
        } else if (packet->type == SSDataPacket::Key) {
            const auto key = std::static_pointer_cast<SSKeyDataPacket>(packet);
            const auto tablet = deviceManager.currentTablet();
            if (!tablet || !key->pressed)
                continue;
            const QString model = tablet->context().productName.toUpper();
            if ((model.contains(QLatin1String("KT07")) || model.contains(QLatin1String("KT06"))) && key->key >= 1 &&
                key->key <= 3)
                dispatchEvent(key->key);
        }
    }
}

void MainWindow::slot_rangeClicked(int id)
{
    dispatchEvent(id);
}

void MainWindow::slot_windowRCEvent(int id)
{
    dispatchEvent(id);
}

// One event id of the signer windows, from a click, a pen tap or a tablet key.
void MainWindow::dispatchEvent(int id)
{
    const bool signShown = signWindow->isVisible();
    const bool fingerShown = fingerWindow->isVisible();
    const bool pdfShown = pdfWindow->isVisible();

    // Only the window in front takes events; the document window's disabled steps none.
    if (id >= 11 && id <= 20 && (signShown || fingerShown || !pdfWindow->isButtonEnabled(id)))
        return;
    if (id >= 1 && id <= 10 && !signShown)
        return;
    if (id >= 21 && id <= 30 && !fingerShown)
        return;

    // The feedback lets other events run, among them taps that close or open a window. The
    // action is for the window that was tapped; when any signer window came or went
    // meanwhile, it is no longer on screen as it was, and the action is dropped.
    const quint64 changes = signerWindowChanges;
    if (id >= 1 && id <= 9)
        signWindow->flashButton(id);
    else if (id >= 11 && id <= 19)
        pdfWindow->flashButton(id);
    else if (id >= 21 && id <= 29)
        fingerWindow->flashButton(id);
    if (changes != signerWindowChanges)
        return;

    switch (id) {
    case 1:
        signWindow->viewer()->clear();
        signWindow->hide();
        break;
    case 2:
        signWindow->viewer()->clear();
        break;
    case 3:
        if (!pdfWindow->isVisible()) {
            signWindow->hide();
            break;
        }
        // An empty pad is nothing to confirm: the signer is asked to sign and stays.
        if (!signWindow->viewer()->hasInk()) {
            signWindow->showSignFirstHint();
            break;
        }
        {
            QImage image;
            if (signWindow->viewer()->exportImage(image, 0, 0, true)) {
                pdfWindow->signatureAccepted(image, signWindow->viewer()->penEvidence());
                takeSignerResults();
            }
        }
        closeSignDialog();
        break;
    case 11:
        cancelSignerWindow();
        break;
    case 12:
        pdfWindow->showPrevPage();
        break;
    case 13:
        pdfWindow->showNextPage();
        break;
    case 14:
        showSignDialog(pdfWindow);
        break;
    case 15:
        showFingerDialog(pdfWindow);
        break;
    case 16: {
        on_btnCancel_clicked();
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Penvora"), tr("签名完成，请保存文档！"),
                        QMessageBox::Ok, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));
        box.exec();
        break;
    }
    case 17:
        pdfWindow->showPrevTag();
        break;
    case 18:
        pdfWindow->showNextTag();
        break;
    case 21:
        fingerWindow->close();
        break;
    case 22:
        fingerWindow->stopCapture();
        fingerWindow->startCapture(static_cast<unsigned char>(qMin(settings.fingerThreshold, 255u)));
        break;
    case 23:
        if (pdfShown) {
            QImage image;
            if (fingerWindow->capturedImage(image)) {
                fingerWindow->close();
                pdfWindow->fingerprintAccepted(image);
                takeSignerResults();
            }
        }
        break;
    default:
        break;
    }
}

// The tablet's own screen when it has one that can be found, otherwise the primary screen.
QRect MainWindow::signerScreenRect() const
{
    // A system pen tablet shows the signer's windows on the screen the settings name; the
    // simulated pen display, when switched on, is the signing device whatever they say.
    if (settings.signDevice == 1 && !SimulatedPenDisplay::isEnabled())
        return systemTabletScreen(settings.signScreenName);
    QRect rect;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        rect = primary->geometry();
    if (const auto tablet = deviceManager.currentTablet()) {
        QRect found;
        if (findTabletScreen(tablet->context().vendorId, tablet->context().productId, &found))
            rect = toQtScreenRect(found);
    }
    return rect;
}

namespace {
// Centres a dialog on the signer's screen.
void centreOn(QWidget* dialog, const QRect& screen)
{
    if (screen.width() <= 0)
        return;
    dialog->move(screen.left() + (screen.width() - dialog->width()) / 2,
                 screen.top() + (screen.height() - dialog->height()) / 2);
}

constexpr Qt::WindowFlags kSignerDialogFlags =
    Qt::Dialog | Qt::BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}  // namespace

void MainWindow::showSignDialog(QWidget* parent)
{
    signWindow->setParent(parent, kSignerDialogFlags);
    signWindow->applyConfig(settings);
    signWindow->viewer()->setPenWidthRange(1, 8);
    signWindow->show();
    signWindow->viewer()->clear();
    if (!(signWindow->windowFlags() & Qt::WindowStaysOnTopHint)) {
        signWindow->setWindowFlags(signWindow->windowFlags() | Qt::WindowStaysOnTopHint);
        signWindow->show();  // changing the flags hides a window
    }
    // The tag being signed stays in sight where the screen has room beside it.
    const QRect screen = signerScreenRect();
    if (screen.width() > 0)
        signWindow->move(placeBesideMark(signWindow->size(), currentTagOnScreen(), screen));
    signWindow->registerButtonRanges();
    signWindow->viewer()->setPenWidthRange(1, penWidth);
    signWindow->viewer()->setPenColor(penColor.red(), penColor.green(), penColor.blue());
}

void MainWindow::showFingerDialog(QWidget* parent)
{
    fingerWindow->setParent(parent, kSignerDialogFlags);
    fingerWindow->setAttribute(Qt::WA_TranslucentBackground);
    fingerWindow->show();
    fingerWindow->startCapture(static_cast<unsigned char>(qMin(settings.fingerThreshold, 255u)));
    fingerWindow->registerButtonRanges();
    if (!(fingerWindow->windowFlags() & Qt::WindowStaysOnTopHint)) {
        fingerWindow->setWindowFlags(fingerWindow->windowFlags() | Qt::WindowStaysOnTopHint);
        fingerWindow->show();
    }
    centreOn(fingerWindow, signerScreenRect());  // its ranges follow the move
}

void MainWindow::closeSignDialog()
{
    signWindow->viewer()->clear();
    signWindow->hide();
}

void MainWindow::closeSignerDialogs()
{
    closeSignDialog();
    // Closing stops the scan and forgets the print; a capture still on its way is dropped.
    fingerWindow->stopCapture();
    fingerWindow->hide();
}

void MainWindow::endRunWithDocument()
{
    if (pdfWindow->isVisible()) {
        pdfWindow->viewer()->closePdf();
        pdfWindow->close();
    }
    closeSignerDialogs();
}

QRect MainWindow::currentTagOnScreen() const
{
    PdfViewer* viewer = pdfWindow->viewer();
    const QVector<SignResult> results = viewer->results();
    const int index = pdfWindow->currentSignIndex();
    if (index < 0 || index >= results.size())
        return QRect();
    const SignResult& tag = results.at(index);
    QLabel* page = viewer->pageLabel(tag.page);
    double sx = 1.0;
    double sy = 1.0;
    if (!page || !viewer->pageScale(tag.page, &sx, &sy) || !page->isVisible())
        return QRect();
    // Page units to viewer pixels (1.5), then to the page's displayed size.
    const QRect onPage(int(tag.area.x() * 1.5 * sx), int(tag.area.y() * 1.5 * sy), int(tag.area.width() * 1.5 * sx),
                       int(tag.area.height() * 1.5 * sy));
    const QRect global(page->mapToGlobal(onPage.topLeft()), onPage.size());
    // Only what the document area shows counts: the viewer clips its pages, and the toolbar
    // covers the window's bottom.
    const QRect viewerArea(viewer->mapToGlobal(QPoint(0, 0)), viewer->size());
    const QRect windowArea(pdfWindow->mapToGlobal(QPoint(0, 0)),
                           QSize(pdfWindow->width(), qMax(0, pdfWindow->height() - 100)));
    return global.intersected(viewerArea).intersected(windowArea);
}

void MainWindow::cancelSignerWindow()
{
    pdfWindow->viewer()->closePdf();
    pdfWindow->hide();
    pdfWindow->resetState();
}

// The signer's results so far, shown to the operator in the main viewer.
void MainWindow::takeSignerResults()
{
    if (!pdfWindow->isVisible())
        return;
    const QVector<SignResult> results = pdfWindow->viewer()->results();
    ui->Viewer->setResults(results);
    ui->toolBtnSave->setEnabled(!results.isEmpty());
}

void MainWindow::followSignerPage()
{
    if (pdfWindow->isVisible())
        ui->Viewer->setScrollOffset(pdfWindow->viewer()->scrollOffset());
}

// The results a run starts from: one per mark, pages ascending, each page's marks in order,
// the mark's displayed place turned back into page units.
QVector<SignResult> MainWindow::resultsFromMarks() const
{
    QVector<SignResult> list;
    const QMap<int, QList<STMarkArea*>> marks = ui->Viewer->markAreas();
    for (auto it = marks.constBegin(); it != marks.constEnd(); ++it) {
        const int page = it.key();
        for (const STMarkArea* mark : it.value()) {
            double sx = 1.0;
            double sy = 1.0;
            if (!ui->Viewer->pageScale(page, &sx, &sy))
                continue;
            if (sx <= 0)
                sx = 1.0;
            if (sy <= 0)
                sy = 1.0;
            sx *= 1.5;
            sy *= 1.5;
            const QRect g = mark->geometry();
            SignResult r;
            r.page = page;
            r.area = QRect(int(g.x() / sx), int(g.y() / sy), int(g.width() / sx), int(g.height() / sy));
            r.kind = mark->kind() == 2 ? 2 : mark->kind() == 3 ? 3 : 1;
            r.signImage = QImage(r.area.size(), QImage::Format_ARGB32);
            r.signImage.fill(QColor(0, 0, 0, 0));
            r.fingerImage = QImage(r.area.size(), QImage::Format_ARGB32);
            r.fingerImage.fill(QColor(0, 0, 0, 0));
            list.append(r);
        }
    }
    return list;
}

void MainWindow::on_btnSign_clicked()
{
    if (!ui->Viewer->results().isEmpty()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Penvora"),
                        tr("当前文档已存在签名，结果将不被保存，是否继续?"), QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton(tr("是"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(tr("否"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.exec();
        if (box.clickedButton() != yes)
            return;
    }
    if (markTotal == 0) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Penvora"), tr("请先指定签名区域"),
                        QMessageBox::Ok, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));
        box.exec();
        return;
    }
    // A new run starts clean, also when the operator starts it over a run in progress.
    closeSignerDialogs();
    PdfWindow::resetPenDrag();
    pdfWindow->viewer()->closePdf();
    const QVector<SignResult> list = resultsFromMarks();
    if (list.isEmpty() || documentPath.isEmpty())
        return;

    const QRect screen = signerScreenRect();
    pdfWindow->resize(screen.size());
    pdfWindow->move(screen.topLeft());
    pdfWindow->setLoadingVisible(false);
    // The signer sees exactly the bytes the operator marked and that will be stamped, even
    // if the file on disk changed since it was opened.
    pdfWindow->slot_pdfOpen(ui->Viewer->fileData(), list);

    const bool english = isEnglishSelected();
    pdfWindow->setLanguage(english);
    signWindow->setLanguage(english);
    fingerWindow->setLanguage(english);

    pdfWindow->show();
    pdfWindow->registerButtonRanges();

    if (settings.soundEnabled) {
        // A machine without sound output plays nothing.
        auto* sound = new QSound(QStringLiteral(":/res/audio/sign.wav"), this);
        sound->play();
    }
}

void MainWindow::on_btnCancel_clicked()
{
    if (pdfWindow->isVisible())
        pdfWindow->close();
}

// Writes the stamped copy next to the configured folder or where the operator chooses, then
// offers to show it. The opened document is never written.
void MainWindow::saveSignedCopy()
{
    if (ui->Viewer->results().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Penvora"), tr("没有签名结果被保存，请先签名！"),
                                 QMessageBox::Ok);
        return;
    }
    const QString name = signedCopyName(documentPath, signedCopyTime());
    const QString path = chooseSignedCopyPath(this, settings.defaultSaveDir, name);
    if (path.isEmpty())
        return;
    const SignedCopyOutcome outcome = saveSignedCopyFile(this, *ui->Viewer, settings, path);
    if (outcome == SignedCopyOutcome::Cancelled)
        return;
    if (outcome == SignedCopyOutcome::WriteFailed) {
        // The results stay, so the operator can pick another place and save again.
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              tr("保存文档失败，请检查保存目录是否可写！"), QMessageBox::Ok);
        return;
    }
    if (outcome == SignedCopyOutcome::SealFailed) {
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              tr("文档签章失败，签名文档未保存！请检查站点证书、证书密码、证据证书和时间戳服务器的设置。"),
                              QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Penvora"), tr("文档已保存，是否立即查看?"),
                    QMessageBox::Yes | QMessageBox::No, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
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
    // Fixed marks at once; anchored ones (and the document's own) once their text is found.
    MarkList fixed;
    for (MarkRecord* m : qAsConst(marks)) {
        if (!m->anchor.isSet())
            fixed.append(m);
    }
    ui->Viewer->addMarkAreas(fixed, isEnglishSelected());
    startMarkSearch(marks);
    clearMarkList(marks);
    markTotal = ui->Viewer->markCount();
    markCurrent = markTotal > 0 ? 1 : 0;
    refreshMarkCount();
}

void MainWindow::startMarkSearch(const QList<MarkRecord*>& templateMarks)
{
    MarkSourceOptions options;
    options.fields = settings.marksFromFields;
    options.anchors = settings.marksFromAnchors;
    options.tags = settings.marksFromTags;
    options.defaultSize = QSizeF(settings.markSize.width() / 2.0, settings.markSize.height() / 2.0);
    markSearch->start(ui->Viewer->fileData(), templateMarks, options);
}

void MainWindow::placeSearchedMarks(const FoundMarks& found)
{
    if (ui->Viewer->pageImageCount() <= 0)
        return;
    const int added = placeFoundMarks(ui->Viewer, found.marks, isEnglishSelected());
    markTotal = ui->Viewer->markCount();
    if (markCurrent == 0 && markTotal > 0)
        markCurrent = 1;
    if (markCurrent > markTotal)
        markCurrent = markTotal;
    refreshMarkCount();
    showMarksNotice(foundMarksNotice(added, found));
}

void MainWindow::showMarksNotice(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!marksNotice) {
        marksNotice = new QLabel(ui->frameViewer);
        marksNotice->setObjectName(QStringLiteral("labelMarksNotice"));
        marksNotice->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(40, 40, 40, 220); color: white; padding: 8px 14px; border-radius: 6px; }"));
        marksNotice->setAlignment(Qt::AlignCenter);
        marksNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    marksNotice->setText(text);
    marksNotice->adjustSize();
    marksNotice->move((ui->frameViewer->width() - marksNotice->width()) / 2, 12);
    marksNotice->raise();
    marksNotice->show();
    // Gone after a while; a newer notice keeps its own time.
    const QString shown = text;
    QTimer::singleShot(6000, marksNotice, [this, shown] {
        if (marksNotice->text() == shown)
            marksNotice->hide();
    });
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
    if (action->text() == tr("保存")) {
        if (ui->Viewer->markCount() <= 0) {
            showMessage(this, QMessageBox::Information,
                        tr("没有签名区标记，请先添加签名区并调整位置"));
            return;
        }
        MarkList marks = ui->Viewer->collectMarks();
        TemplateSaveDlg dialog;
        const int result = dialog.run(marks);
        clearMarkList(marks);
        if (result == QDialog::Accepted)
            showMessage(this, QMessageBox::Information, tr("签名区模板已保存"));
    } else if (action->text() == tr("编辑")) {
        TemplateEditDlg dialog;
        dialog.runEdit();
    }
}

bool MainWindow::openStartDocument(const QString& path)
{
    bool cancelled = false;
    if (!path.isEmpty() && openDocument(path, cancelled))
        return true;
    showMessage(this, QMessageBox::Critical, tr(kOpenFailedText));
    return false;
}
