// The operator's window: builds the form, dispatches the toolbar actions, opens and closes
// documents, pages through them, and keeps the pen and language choices for the signer side.
#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/RevealFile.h"
#include "app/STQuickMenuPage.h"
#include "app/SealedSave.h"
#include "app/SignedCopy.h"
#include "app/SigningRun.h"
#include "app/Translations.h"
#include "device/SSTablet.h"
#include "viewer/STMarkArea.h"
#include "common/Logging.h"
#include "common/SignerLanguage.h"
#include "common/StyleSheet.h"
#include "config/TemplateEditDlg.h"
#include "config/WindowPlacement.h"
#include "viewer/MarkDrawing.h"
#include "viewer/MarkPlacement.h"
#include "config/TemplateSaveDlg.h"
#include "config/SettingFile.h"
#include "config/SettingWindow.h"
#include "config/SettingsApply.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>

namespace {
// The window instance() hands out. Set at the start of the constructor; null before the first
// window and after its destruction.
MainWindow* s_instance = nullptr;

// QT_TRANSLATE_NOOP only marks the text for the translation tools; the lookup happens where tr()
// is called with the constant. The context given here must stay the class name, or tr() would not
// find the entry.
const char* const kOpenFailedText = QT_TRANSLATE_NOOP("MainWindow", "打开PDF文件失败，请检查文件是否有效！");
const char* const kNoDeviceText = QT_TRANSLATE_NOOP("MainWindow", "未检测到签名设备，无法开始签名。");
const char* const kNoDeviceAdvice = QT_TRANSLATE_NOOP(
    "MainWindow",
    "请连接签名屏；或在“软件设置”中选择“系统手写板”；没有设备时，可以用 --simulated-pen-display "
    "启动程序，试用模拟签名屏。");

// A message box with the program's caption and one button labelled "确定".
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QStringLiteral("Penvora"), text, QMessageBox::NoButton, parent);
    box.addButton(QCoreApplication::translate("MainWindow", "确定"), QMessageBox::AcceptRole);
    box.exec();
}
}  // namespace

// The order of the steps matters: the widgets first, then the viewer's connections, the settings,
// the tablet devices, and the signing run that draws on all of these. The two global callbacks
// come last, once what they reach into exists.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    s_instance = this;

    ui->setupUi(this);
    // resizeEvent stretches the viewer's frame to the bottom edge of the window, underneath the
    // control bar. The bars and the scroll bar must therefore stay above it.
    ui->frameViewer->lower();
    ui->widgetToolBar->raise();
    ui->widgetControlBar->raise();
    ui->VScrollBar->raise();

    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/qss/MainWindow.qss")));

    setWindowTitle(QStringLiteral("Penvora"));
    setMinimumSize(1200, 720);
    setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));

    // The signer's side speaks the operator's language until the operator chooses otherwise.
    if (operatorWindowInEnglish())
        ui->labelCurLang->setText(tr("英"));

    fillPenColorTable();
    ui->labelCurColor->setStyleSheet(QStringLiteral("QLabel{background-color:black;}"));
    ui->btnPS2->setFocus();

    createToolbarActions();
    createShortcuts();
    // No document is open yet, so what works on one starts disabled. openDocument switches these
    // controls on through setDocumentControlsEnabled.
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
    // slot_templateMenuTriggered tells the two entries apart by their text, so it has to use the
    // same tr() strings.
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
    markDrawing = new MarkDrawing(ui->Viewer);
    // A drawKind of 0 means the operator has picked no kind, and the kind from the settings
    // applies as it is at the moment of drawing. The new mark becomes the current one, so the
    // counter goes from 1/2 to 3/3. When no mark was added the counter is left alone.
    connect(markDrawing, &MarkDrawing::drawn, this, [this](int page, const QRect& rect) {
        if (!addDrawnMark(ui->Viewer, page, rect, drawKind ? drawKind : settings.markType, isEnglishSelected()))
            return;
        markTotal = ui->Viewer->markCount();
        markCurrent = markTotal;
        refreshMarkCount();
    });
    {
        // The kind of the marks drawn next, beside the button.
        auto* kinds = new QMenu(ui->toolBtnAddMark);
        kinds->setObjectName(QStringLiteral("menuMarkKind"));
        auto* group = new QActionGroup(kinds);
        // The numbers use the same scheme as settings.markType, since either can supply the kind
        // of a drawn mark. None of them may be 0, which drawKind uses for no choice.
        const QPair<int, QString> entries[] = {{1, tr("签名")}, {2, tr("指纹")}, {3, tr("签名+指纹")}};
        for (const auto& entry : entries) {
            QAction* a = kinds->addAction(entry.second);
            a->setCheckable(true);
            a->setData(entry.first);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, a] { drawKind = a->data().toInt(); });
        }
        // The tick is set each time the menu opens, because the settings may have changed the
        // default kind since the last time.
        connect(kinds, &QMenu::aboutToShow, this, [this, group] {
            const int kind = drawKind ? drawKind : settings.markType;
            for (QAction* a : group->actions())
                a->setChecked(a->data().toInt() == kind);
        });
        ui->toolBtnAddMark->setMenu(kinds);
        ui->toolBtnAddMark->setPopupMode(QToolButton::MenuButtonPopup);
    }
    {
        // Zoom: fit width, fit page and steps, on the control bar and from the keyboard.
        zoomBox = new QComboBox(ui->widgetControlBar);
        zoomBox->setObjectName(QStringLiteral("comboZoom"));
        // The item data carries the meaning: -1 for width, -2 for page, and a positive zoom factor
        // otherwise, such as 1.25 for 125%. showZoom selects the first two by index and the others
        // by text, so neither their position nor the percent format can change alone.
        zoomBox->addItem(tr("适合宽度"), -1.0);
        zoomBox->addItem(tr("适合页面"), -2.0);
        for (int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400})
            zoomBox->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
        zoomBox->setFocusPolicy(Qt::NoFocus);
        zoomBox->resize(110, 26);
        // activated() fires only on a choice by the user. showZoom can therefore set the index to
        // follow the viewer without starting another zoom from here.
        connect(zoomBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
            const double value = zoomBox->itemData(index).toDouble();
            if (value == -1.0)
                ui->Viewer->fitWidth();
            else if (value == -2.0)
                ui->Viewer->fitPage();
            else
                ui->Viewer->setZoom(value);
        });
        connect(ui->Viewer, &PdfViewer::zoomChanged, this, &MainWindow::showZoom);
        auto* in = new QShortcut(QKeySequence::ZoomIn, this);
        // On many keyboards plus shares a key with the equals sign; this lets Ctrl and that key
        // zoom in without Shift.
        auto* inToo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this);
        auto* out = new QShortcut(QKeySequence::ZoomOut, this);
        auto* actual = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
        connect(in, &QShortcut::activated, ui->Viewer, &PdfViewer::zoomIn);
        connect(inToo, &QShortcut::activated, ui->Viewer, &PdfViewer::zoomIn);
        connect(out, &QShortcut::activated, ui->Viewer, &PdfViewer::zoomOut);
        connect(actual, &QShortcut::activated, ui->Viewer, [this] { ui->Viewer->setZoom(1.0); });
    }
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
    // The devices were started before these connections existed, so a tablet found or refused by
    // then is picked up by the direct queries below instead of by a signal.
    connect(&deviceManager, &SSApplicationManager::usbHotplug, this, &MainWindow::slot_usbHotplug);
    connect(&deviceManager, &SSApplicationManager::dataPacketRecv, this, &MainWindow::slot_dataPacketRecv);
    // A pen display is there but this user may not open it: say once how to grant access,
    // instead of only showing "未连接". Queued so the window is up before the box.
    connect(&deviceManager, &SSApplicationManager::accessDenied, this, &MainWindow::adviseDeviceRule,
            Qt::QueuedConnection);
    if (deviceManager.tabletAccessDenied())
        QTimer::singleShot(0, this, &MainWindow::adviseDeviceRule);
    // A tablet record without a product name does not switch the indicator to connected.
    if (const auto tablet = deviceManager.currentTablet(); tablet && !tablet->context().productName.isEmpty())
        showDeviceState(true);

    // The signing run creates the three signer-side windows, once, as this window's children.
    SigningRun::Station station;
    // The run gets functions instead of values, so it sees the current settings and pen choices
    // whenever it asks. The explicit return type is needed: without it the lambda would return a
    // copy, and the reference would refer to a temporary.
    station.settings = [this]() -> const SettingConfig& { return settings; };
    station.penColor = [this] { return penColor; };
    station.penWidth = [this] { return penWidth; };
    run = new SigningRun(this, ui->Viewer, deviceManager, std::move(station));
    // Saving follows the results: each report with at least one result enables the button, and an
    // empty one disables it.
    connect(run, &SigningRun::resultsTaken, this,
            [this](const QVector<SignResult>& results) { ui->toolBtnSave->setEnabled(!results.isEmpty()); });
    connect(run, &SigningRun::ended, this, [this](SigningRun::EndReason reason) { runEnded(int(reason)); });
    connect(run, &SigningRun::progressChanged, this, &MainWindow::showRunProgress);
    connect(run, &SigningRun::started, this, [this] { setRunLock(true); });
    // The run's progress and how it ended, over the top of the document.
    runNotice = new QLabel(ui->centralwidget);
    runNotice->setObjectName(QStringLiteral("labelRunState"));
    runNotice->setAlignment(Qt::AlignCenter);
    runNotice->setStyleSheet(QStringLiteral("QLabel#labelRunState{font: bold 16px \"Microsoft YaHei\";"
                                            "color: white; background-color: rgba(42,159,215,230);"
                                            "border-radius: 4px; padding: 6px 18px;}"));
    runNotice->hide();

    // Both callbacks capture this window, so the destructor has to take them back before the
    // window goes.
    setEnglishSelectedQuery([this] { return isEnglishSelected(); });
    setSettingsReceiver([this](const SettingConfig& s) { applySettings(s); });
}

MainWindow::~MainWindow()
{
    // Decoding stops before anything it could hand packets to goes away.
    deviceManager.stopDecoding();
    // The signer windows go with this window's children; the run stops watching them first.
    delete run;
    run = nullptr;
    // Removed before ui is deleted, because the language query reads a label that belongs to it.
    setSettingsReceiver(nullptr);
    setEnglishSelectedQuery(nullptr);
    delete ui;
    qDeleteAll(toolbarActions);
    // Cleared only if it still points here, so destroying an older window does not hide a newer
    // one from instance().
    if (s_instance == this)
        s_instance = nullptr;
}

MainWindow* MainWindow::instance()
{
    return s_instance;
}

// The label's text is itself the record of the choice; there is no separate flag. Code that sets
// the label must use the same tr() string that is compared here.
bool MainWindow::isEnglishSelected() const
{
    return ui->labelCurLang->text() == tr("英");
}

// The signing run and the menus read this member at the time of use, so the new values count from
// their next read on.
void MainWindow::applySettings(const SettingConfig& s)
{
    settings = s;
}

// Serves the toolbar's actions through one slot and selects by object name, which does not change
// with the language as the caption does. An unknown name does nothing, and a direct call without a
// sender returns early.
void MainWindow::slot_actionTriggered()
{
    QObject* action = sender();
    if (!action)
        return;
    const QString name = action->objectName();
    qDebug().noquote() << "object name:" << name;
    if (name == QLatin1String("OpenDoc")) {
        // Separates a dismissed dialog from a failed opening; only the failure gets an error
        // message.
        bool cancelled = false;
        if (!openDocument(QString(), cancelled) && !cancelled)
            showMessage(this, QMessageBox::Critical, tr(kOpenFailedText));
    } else if (name == QLatin1String("CloseDoc")) {
        // Asks before closing: a cancelled question or an unsuccessful save leaves the document
        // open.
        if (settleUnsavedResults())
            closeDocument();
    } else if (name == QLatin1String("SaveDoc")) {
        saveSignedCopy();
    } else if (name == QLatin1String("SetSignMark")) {
        addMark();
    } else if (name == QLatin1String("MarkTemplate")) {
        applyMarkTemplate();
    } else if (name == QLatin1String("ClearResult")) {
        run->clearResults();
    } else if (name == QLatin1String("DevState")) {
        showMessage(this, QMessageBox::Information,
                    deviceManager.currentTablet() ? tr("设备已连接") : tr("设备未连接"));
    } else if (name == QLatin1String("Setting")) {
        // The dialog's result is not read here. Changed settings come in through the receiver
        // registered in the constructor.
        SettingWindow dialog(nullptr);
        dialog.exec();
    }
}

// Returns true once the file is open. On false, cancelled tells whether the operator stopped it or
// the file could not be opened. It is only ever set to true, so the caller must pass it in as
// false. An empty path asks for a file. Nothing of the old document is touched until the questions
// are answered.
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

    // Results not saved yet are not dropped unasked; "取消" keeps the document as it is.
    if (!settleUnsavedResults()) {
        cancelled = true;
        return false;
    }
    // The signer must not go on with the document being replaced: its results would land
    // on the new one.
    run->endWithDocument();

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
    markDrawing->cancel();
    if (markWait)
        markWait->exit(1);  // a run waiting for the old document's marks does not start
    // The whole width of the page in view: a page wider than the viewer's room is shown smaller,
    // one that fits keeps its size.
    ui->Viewer->fitWidth(false);
    // Without template marks, the search looks only for what the document itself offers. It reads
    // the data from the viewer, so the file must be loaded first.
    startMarkSearch({});

    const int n = ui->Viewer->pageImageCount();
    if (n > 0) {
        {
            // A shorter range clamps the old value; that must not move the new document.
            const QSignalBlocker blocker(ui->VScrollBar);
            // Ten units of the bar stand for one page, and page p sits at 10 * p. Three pages give
            // the range 0 to 30, and 25 still means page 2 because the value is divided as an
            // integer.
            ui->VScrollBar->setRange(0, 10 * n);
        }
        ui->VScrollBar->setPageStep(10);
        ui->VScrollBar->setValue(10);  // page 1, where the viewer starts
        ui->VScrollBar->show();

        ui->labelPages->setText(QStringLiteral("%1").arg(n));
        // A line edit does not delete the validator it is given. The old one is fetched before the
        // replacement and deleted after it, so the field never refers to a dead object.
        const QValidator* old = ui->editCurPage->validator();
        ui->editCurPage->setValidator(new QIntValidator(1, n, this));
        delete old;
        ui->editCurPage->setText(QStringLiteral("1"));
        ui->editCurPage->setEnabled(true);

        setDocumentControlsEnabled(true);
        ui->btnCN->setEnabled(true);
        ui->btnEN->setEnabled(true);

        // Set only for a document with pages. A non-empty path also serves as the sign that a
        // document is open, here and in setRunLock.
        documentPath = file;
        setWindowTitle(QDir::toNativeSeparators(QStringLiteral("Penvora  ") + file));
    }

    quickPage->hide();
    return true;
}

// Save is switched on here even though there may be no results yet; saveSignedCopy checks for that
// itself.
void MainWindow::setDocumentControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->btnPrevPage, ui->btnNextPage, ui->toolBtnClearResult, ui->toolBtnClose, ui->toolBtnSave,
             ui->toolBtnAddMark, ui->toolBtnMarkTemplate, ui->btnMarkTemplateMenu, ui->btnSign, ui->btnCancel,
             ui->btnPrevMark, ui->btnNextMark, ui->btnClearMark})
        w->setEnabled(enabled);
}

// Asks nothing: callers settle unsaved results first. It is also used after a failed opening, when
// the viewer has already dropped the old document, which is why the page count is checked before
// closePdf.
void MainWindow::closeDocument()
{
    // A signing run in progress is ended first: the signer's document goes with the window.
    run->endWithDocument();
    // The non-zero code ends the wait in on_btnSign_clicked in such a way that the run is not
    // started.
    if (markWait)
        markWait->exit(1);
    showRunNotice(QString());
    markSearch->cancel();
    markDrawing->cancel();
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
    // The difference of the two centres is the top-left corner to move to. For a window of 1200 by
    // 720 and a page of 400 by 300 that is (599, 359) - (199, 149) = (400, 210).
    quickPage->move(rect().center() - quickPage->rect().center());
}

void MainWindow::on_btnPrevPage_clicked()
{
    // Only moves the viewer; the page field, scroll bar and buttons follow through
    // slot_pageNumberChanged.
    ui->Viewer->prevPage();
}

void MainWindow::on_btnNextPage_clicked()
{
    ui->Viewer->nextPage();
}

// Brings the page controls in line with the viewer, whatever caused the change. Setting the scroll
// bar calls on_VScrollBar_valueChanged, but 10 * current divided by 10 is the current page again,
// so the exchange ends there.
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
    // Moves only when the bar enters another page's range. On page 3, a value of 37 does nothing
    // and 40 goes to page 4. The comparison also stops the echo from slot_pageNumberChanged.
    if (ui->Viewer->pageImageCount() >= 1 && value / 10 != ui->Viewer->currentPage())
        ui->Viewer->gotoPage(value / 10);
}

void MainWindow::on_VScrollBar_sliderMoved(int position)
{
    qDebug().noquote() << "position" << position;
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Receives keys the focused widget did not use, such as Enter in the page field. isModified()
    // is true only after typing, as setText() resets it, so page numbers written by the program do
    // not cause a jump. Text that is no number converts to 0 and fails the range check.
    if (ui->editCurPage->isModified()) {
        const int page = ui->editCurPage->text().toInt(nullptr, 10);
        if (page >= 1 && page <= ui->Viewer->pageImageCount())
            ui->Viewer->gotoPage(page);
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    // The main parts of the window are placed by hand here, so a change of a bar's height or
    // position has to be carried through the sums below.
    const int w = width();
    const int h = height();
    // The null checks here and below cover a resize that arrives while the constructor is still
    // building these widgets.
    if (quickPage && quickPage->isVisibleTo(this))
        centreQuickPage();
    if (runNotice)
        placeRunNotice();

    QWidget* toolBar = ui->widgetToolBar;
    QWidget* controlBar = ui->widgetControlBar;
    toolBar->resize(w, toolBar->height());
    controlBar->resize(w, controlBar->height());
    if (zoomBox)
        zoomBox->move(w - zoomBox->width() - 40, (controlBar->height() - zoomBox->height()) / 2);
    controlBar->move(0, h - controlBar->height());

    QScrollBar* bar = ui->VScrollBar;
    bar->setGeometry(w - bar->width(), toolBar->height(), bar->width(),
                     h - toolBar->height() - controlBar->height());

    ui->framePageAndSign->move((w - ui->framePageAndSign->width()) / 2, ui->framePageAndSign->y());

    QFrame* frame = ui->frameViewer;
    frame->resize(w, h - toolBar->height());
    frame->move(0, toolBar->height());

    PdfViewer* viewer = ui->Viewer;
    // The attribute distinguishes a viewer hidden on purpose from one that is merely not visible
    // yet because its window has not been shown. Only the first skips the layout.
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
    // The form from the settings opens like any other document, with the same question about
    // unsaved results. An unset path counts as a missing file, since exists() is false for an
    // empty name.
    const QString form = settings.pdfTemplate;
    if (QFile::exists(form)) {
        bool cancelled = false;
        if (!openDocument(form, cancelled) && !cancelled)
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
    // Both the startup check and the accessDenied signal lead here; the flag limits them to one
    // box for each window.
    if (deviceRuleAdvised)
        return;
    // Set before the box opens, because the box runs its own event loop, in which the second call
    // can arrive.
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
    run->tabletChanged(state);
}

void MainWindow::slot_dataPacketRecv()
{
    run->routePackets();
}

void MainWindow::slot_rangeClicked(int id)
{
    run->dispatchEvent(id);
}

void MainWindow::slot_windowRCEvent(int id)
{
    run->dispatchEvent(id);
}

void MainWindow::on_btnSign_clicked()
{
    // The wait further down keeps processing events, so this slot can be entered again while it is
    // still running. A second wait must not start on top of the first.
    if (markWait)
        return;  // already waiting for the document's marks to start

    // Without anything to sign with, the signer's window would only cover the operator's
    // screen: say what is missing and start nothing.
    if (!run->hasSigningDevice()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Penvora"), tr(kNoDeviceText), QMessageBox::Ok, this);
        box.setInformativeText(tr(kNoDeviceAdvice));
        box.exec();
        return;
    }
    // Unsaved results must be saved or discarded before going on. Results that need no saving but
    // are still in the document only bring the question whether to continue.
    if (run->hasUnsavedResults()) {
        if (!settleUnsavedResults())
            return;
    } else if (!ui->Viewer->results().isEmpty()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Penvora"),
                        tr("当前文档已存在签名，结果将不被保存，是否继续?"), QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton(tr("是"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(tr("否"), QMessageBox::NoRole);
        // Enter picks "否", so continuing over existing signatures takes a deliberate choice.
        box.setDefaultButton(no);
        box.exec();
        if (box.clickedButton() != yes)
            return;
    }
    // The run signs the marks there are when it starts. A mark being drawn is given up; while
    // the document's own marks are still being looked for, the run waits for them (the
    // operator may give up with "取消"), so that none appears under a running run.
    markDrawing->cancel();
    // Checked first because a search that has already ended sends no further finished signal, and
    // the loop below would have nothing to end it.
    if (markSearch->isRunning()) {
        QEventLoop wait;
        // placeSearchedMarks was connected to the same signal in the constructor and so runs
        // earlier. By the time the loop ends, the marks are placed and markTotal is up to date.
        connect(markSearch, &MarkSearch::finished, &wait, &QEventLoop::quit);
        markWait = &wait;
        showRunNotice(tr("正在查找文档中的签名区…"));
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The window stays usable meanwhile. quit() yields 0 when the search finished; cancelling,
        // closing or replacing the document ends the loop with 1.
        const int outcome = wait.exec();
        QApplication::restoreOverrideCursor();
        // The loop lives on this function's stack, so the pointer to it must not outlast the wait.
        markWait = nullptr;
        showRunNotice(QString());
        if (outcome != 0 || ui->Viewer->pageImageCount() <= 0)
            return;  // given up, or the document went meanwhile
    }
    startRunWithMarks();
}

void MainWindow::startRunWithMarks()
{
    // Relies on the counter, not the viewer, so each place that adds or removes marks has to keep
    // markTotal current.
    if (markTotal == 0) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Penvora"), tr("请先指定签名区域"),
                        QMessageBox::Ok, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box.setWindowIcon(QIcon(QStringLiteral(":/res/img/logo_64x64.png")));
        box.exec();
        return;
    }
    run->start(documentPath);
}

void MainWindow::on_btnCancel_clicked()
{
    // While the marks are still being looked for there is no run to cancel yet; the button then
    // gives up the wait instead.
    if (markWait) {
        markWait->exit(1);
        return;
    }
    run->cancelByOperator();
}

void MainWindow::setRunLock(bool locked)
{
    // While the signer works, nothing may change the document's marks or the results under
    // them; opening, closing and saving stay (they ask first where something would be lost).
    const bool open = !documentPath.isEmpty();
    // Unlocking does not simply enable: without an open document these controls stay off, except
    // btnOpenTemplate, which opens one itself. During a run even that is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->toolBtnAddMark, ui->toolBtnMarkTemplate,
                                                      ui->btnMarkTemplateMenu, ui->toolBtnClearResult,
                                                      ui->btnClearMark, ui->btnOpenTemplate})
        w->setEnabled(!locked && (open || w == ui->btnOpenTemplate));
    // The marks are widgets inside the viewer, so disabling them keeps mouse and keyboard input
    // from changing them.
    for (STMarkArea* mark : ui->Viewer->findChildren<STMarkArea*>())
        mark->setEnabled(!locked);
}

void MainWindow::showRunNotice(const QString& text)
{
    // An empty text hides the notice. The size is adjusted before placing, because placeRunNotice
    // centres by the width the new text needs.
    runNotice->setText(text);
    runNotice->setVisible(!text.isEmpty());
    runNotice->adjustSize();
    placeRunNotice();
    runNotice->raise();
}

void MainWindow::placeRunNotice()
{
    runNotice->move((width() - runNotice->width()) / 2, ui->widgetToolBar->height() + 8);
}

void MainWindow::showRunProgress(int done, int total)
{
    // Progress reported outside a run is ignored, so it cannot overwrite the notice about how the
    // run ended.
    if (run->isRunning())
        showRunNotice(tr("签名中：%1/%2").arg(done).arg(total));
}

void MainWindow::runEnded(int reason)
{
    // The lock is lifted for each reason. Only a finished run and one the signer cancelled leave a
    // message; the other endings clear the notice.
    setRunLock(false);
    switch (SigningRun::EndReason(reason)) {
        case SigningRun::EndReason::Finished:
            showRunNotice(tr("签名完成，请保存文档。"));
            break;
        case SigningRun::EndReason::SignerCancelled:
            showRunNotice(tr("签名人已取消签名。"));
            break;
        default:
            showRunNotice(QString());
            break;
    }
}

// Returns true when the caller may go on: nothing was unsaved, the copy was written, or the
// results were given up. Opening, closing, signing again and closing the window ask here before
// they replace or drop anything.
bool MainWindow::settleUnsavedResults()
{
    if (!run->hasUnsavedResults())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Penvora"), tr("签名结果尚未保存，是否保存签名文档?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("不保存，签名人的签名和指纹将丢失，需要重新签名。"));
    box.button(QMessageBox::Save)->setText(tr("保存"));
    box.button(QMessageBox::Discard)->setText(tr("不保存"));
    box.button(QMessageBox::Cancel)->setText(tr("取消"));
    box.setDefaultButton(QMessageBox::Save);
    // Escape and the box's close button count as cancel, so dismissing the question never loses
    // results.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save:
            // A save that fails or is cancelled halfway also returns false, so the caller stops
            // and the results remain.
            return saveSignedCopy();
        case QMessageBox::Discard:
            run->discardResults();
            return true;
        default:
            return false;
    }
}

void MainWindow::showZoom()
{
    const PdfViewer::Fit fit = ui->Viewer->fit();
    if (fit == PdfViewer::Fit::Width) {
        zoomBox->setCurrentIndex(0);
    } else if (fit == PdfViewer::Fit::Page) {
        zoomBox->setCurrentIndex(1);
    } else {
        // The rounded text must match the item format exactly: 1.25 finds "125%", while 0.667
        // gives "67%", which is not in the list.
        const QString text = QStringLiteral("%1%").arg(qRound(ui->Viewer->zoom() * 100));
        const int index = zoomBox->findText(text);
        if (index >= 0) {
            zoomBox->setCurrentIndex(index);
        } else {
            zoomBox->setEditable(false);
            // With no item selected, the box shows its placeholder, so an in-between zoom is
            // visible without adding an entry to the list.
            zoomBox->setCurrentIndex(-1);
            zoomBox->setPlaceholderText(text);
        }
    }
}

void MainWindow::showAtLastPlace()
{
    const QByteArray geometry = loadWindowGeometry();
    // Without a stored geometry, or with one Qt cannot restore, the window starts maximized.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        showMaximized();
        return;
    }
    show();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Comes before anything is ended or stored, so refusing here leaves the window, the run and
    // the wait as they were.
    if (!settleUnsavedResults()) {
        event->ignore();
        return;
    }
    // The signer's windows go with the operator's; a run still waiting for marks never starts.
    run->endWithDocument();
    if (markWait)
        markWait->exit(1);
    saveWindowGeometry(saveGeometry());
    event->accept();
    emit closed();
}

// Writes the stamped copy next to the configured folder or where the operator chooses, then
// offers to show it. The opened document is never written.
bool MainWindow::saveSignedCopy()
{
    if (ui->Viewer->results().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Penvora"), tr("没有签名结果被保存，请先签名！"),
                                 QMessageBox::Ok);
        return false;
    }
    // The name is a suggestion made from the document's path and a time; the path finally used
    // comes from chooseSignedCopyPath, and an empty one means there is nothing to write to.
    const QString name = signedCopyName(documentPath, signedCopyTime());
    const QString path = chooseSignedCopyPath(this, settings.defaultSaveDir, name, documentPath);
    if (path.isEmpty())
        return false;
    // The outcomes that leave no usable copy each return false before resultsSaved() is called, so
    // the results still count as unsaved and the operator can try again. Cancelling is the one
    // that does so without a message.
    const SignedCopyOutcome outcome = saveSignedCopyFile(this, *ui->Viewer, settings, path);
    if (outcome == SignedCopyOutcome::Cancelled)
        return false;
    qCDebug(lcDocument) << "signed copy" << path << "outcome" << int(outcome);
    if (outcome == SignedCopyOutcome::WriteFailed) {
        // The results stay, so the operator can pick another place and save again.
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              tr("保存文档失败，请检查保存目录是否可写！"), QMessageBox::Ok);
        return false;
    }
    if (outcome == SignedCopyOutcome::CertifiedNoChanges) {
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              tr("此文档的认证签名不允许任何更改，不能再加盖数字签章，签名文档未保存！"),
                              QMessageBox::Ok);
        return false;
    }
    if (outcome == SignedCopyOutcome::SealRevoked) {
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              tr("站点证书已被吊销，不能用于签章，签名文档未保存。"), QMessageBox::Ok);
        return false;
    }
    // The copy exists in this case, so after the warning the code carries on as for a full
    // success.
    if (outcome == SignedCopyOutcome::SavedWithoutValidationData)
        QMessageBox::warning(this, QStringLiteral("Penvora"),
                             tr("未能取得证书的吊销信息：签名文档已保存并签章，但级别仅为 B-T（带时间戳），"
                                "不含长期验证数据。"),
                             QMessageBox::Ok);
    if (outcome == SignedCopyOutcome::SealFailed) {
        QMessageBox::critical(this, QStringLiteral("Penvora"),
                              tr("文档签章失败，签名文档未保存！请检查站点证书、证书密码、证据证书和时间戳服务器的设置。"),
                              QMessageBox::Ok);
        return false;
    }
    run->resultsSaved();
    // Saving is possible during a run; its progress notice then has to stay.
    if (!run->isRunning())
        showRunNotice(QString());
    // The question, and under it where the copy went.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Penvora"), tr("文档已保存，是否立即查看?"),
                    QMessageBox::Yes | QMessageBox::No, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setInformativeText(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.button(QMessageBox::Yes)->setText(tr("是"));
    box.button(QMessageBox::No)->setText(tr("否"));
    // Failing to show the folder only brings a warning. The copy has been written, so the result
    // is still true.
    if (box.exec() == QMessageBox::Yes && !revealFile(path))
        showMessage(this, QMessageBox::Warning,
                    tr("无法打开文件所在的文件夹：%1").arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
    return true;
}

// Mark editing: the counter shows the current mark and the number of marks.
void MainWindow::refreshMarkCount()
{
    // Marks are counted from 1; a current mark of 0 means that none is selected.
    ui->labelMarkCount->setText(QStringLiteral("%1/%2").arg(markCurrent).arg(markTotal));
}

void MainWindow::addMark()
{
    if (ui->Viewer->pageImageCount() <= 0)
        return;
    // The mark is drawn where the operator presses and drags (a click: the default size there).
    markDrawing->arm(settings.markSize);
}

// marks holds the records for the whole function and is passed to clearMarkList on both ways out.
// The list fixed only borrows pointers from it and must not be cleared as well.
void MainWindow::applyMarkTemplate()
{
    TemplateEditDlg dialog;
    MarkList marks;
    if (dialog.runImport(marks) != QDialog::Accepted) {
        clearMarkList(marks);
        return;
    }
    // Only an accepted template replaces the marks; cancelling the dialog leaves them in place.
    ui->Viewer->clearMarks();
    // Fixed marks at once; anchored ones (and the document's own) once their text is found.
    MarkList fixed;
    for (MarkRecord* m : qAsConst(marks)) {
        if (!m->anchor.isSet())
            fixed.append(m);
    }
    ui->Viewer->addMarkAreas(fixed, isEnglishSelected());
    // Receives the whole template list and must be called before clearMarkList(marks).
    startMarkSearch(marks);
    clearMarkList(marks);
    // Counts only what is placed so far; placeSearchedMarks raises the total when the search has
    // found more.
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
    // Half of the configured size in each direction, with fractions kept: 300 by 75 becomes 150 by
    // 37.5.
    options.defaultSize = QSizeF(settings.markSize.width() / 2.0, settings.markSize.height() / 2.0);
    markSearch->start(ui->Viewer->fileData(), templateMarks, options);
}

void MainWindow::placeSearchedMarks(const FoundMarks& found)
{
    // The search ends later than it was started, so there may be no document to place marks on.
    if (ui->Viewer->pageImageCount() <= 0)
        return;
    const int added = placeFoundMarks(ui->Viewer, found.marks, isEnglishSelected());
    markTotal = ui->Viewer->markCount();
    // The operator's position is kept where possible: only a counter without a current mark moves
    // to the first, and one beyond the total moves back to the last.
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
    // Created at the first notice and reused after that.
    if (!marksNotice) {
        marksNotice = new QLabel(ui->frameViewer);
        marksNotice->setObjectName(QStringLiteral("labelMarksNotice"));
        marksNotice->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(40, 40, 40, 220); color: white; padding: 8px 14px; border-radius: 6px; }"));
        marksNotice->setAlignment(Qt::AlignCenter);
        // Clicks go through the notice to the page below it.
        marksNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    marksNotice->setText(text);
    marksNotice->adjustSize();
    // Above the control bar, clear of the run's notice under the toolbar.
    marksNotice->move((ui->frameViewer->width() - marksNotice->width()) / 2,
                      qMax(12, ui->frameViewer->height() - ui->widgetControlBar->height() - marksNotice->height() - 16));
    marksNotice->raise();
    marksNotice->show();
    // Gone after a while; a newer notice keeps its own time.
    const QString shown = text;
    // The label is the timer's context, so the function is not called once the label is gone.
    // Comparing the text keeps the timer of an older notice from hiding a different, newer one.
    QTimer::singleShot(6000, marksNotice, [this, shown] {
        if (marksNotice->text() == shown)
            marksNotice->hide();
    });
}

void MainWindow::on_btnPrevMark_clicked()
{
    // At the first mark the number stays, but the viewer still goes there, which brings the mark
    // back into view after scrolling. With no current mark nothing happens.
    if (markCurrent > 1) {
        --markCurrent;
        refreshMarkCount();
    }
    if (markCurrent >= 1)
        ui->Viewer->gotoMark(markCurrent);
}

void MainWindow::on_btnNextMark_clicked()
{
    // Starting from 0 this selects the first mark. At the last one the number stays and the viewer
    // returns to it.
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
    // Opens the menu just below the button, with a gap of two pixels.
    at.ry() += ui->btnMarkTemplateMenu->height() + 2;
    templateMenu->exec(at);
}

void MainWindow::slot_markAreaIdChanged()
{
    markTotal = ui->Viewer->markCount();
    // After the last of five marks is removed, 5/5 becomes 4/4; removing the only mark leads to
    // 0/0.
    if (markTotal < markCurrent)
        markCurrent = markTotal;
    refreshMarkCount();
}

void MainWindow::slot_templateMenuTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // Must match the captions given to the menu's actions in the constructor.
    if (action->text() == tr("保存")) {
        if (ui->Viewer->markCount() <= 0) {
            showMessage(this, QMessageBox::Information,
                        tr("没有签名区标记，请先添加签名区并调整位置"));
            return;
        }
        MarkList marks = ui->Viewer->collectMarks();
        TemplateSaveDlg dialog;
        const int result = dialog.run(marks);
        // The collected list is cleared here whether or not the template was saved.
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
    // The path is tested first because openDocument would answer an empty one with a file dialog.
    // Unlike the toolbar action, this reports anything short of an open document as a failure.
    if (!path.isEmpty() && openDocument(path, cancelled))
        return true;
    showMessage(this, QMessageBox::Critical, tr(kOpenFailedText));
    return false;
}
