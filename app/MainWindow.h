// The operator's window: toolbar, page viewer, page and signing controls, start page.
#pragma once

#include "common/SignResult.h"
#include "config/SettingConfig.h"
#include "device/SSApplicationManager.h"

#include <QColor>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QVector>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QComboBox;
class QMenu;
class QResizeEvent;
class STQuickMenuPage;
class SigningRun;
class MarkSearch;
class QEventLoop;
class MarkDrawing;
struct FoundMarks;
struct MarkRecord;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    // Shows the window where it was when last closed, maximised the first time.
    void showAtLastPlace();

    // The one main window, while it is being or has been constructed; null otherwise.
    static MainWindow* instance();

    // True exactly when the operator chose English ("英") for the signer side.
    bool isEnglishSelected() const;

    // Opens a document; an empty path asks with a file dialog. cancelled becomes true only
    // when the operator cancels that dialog.
    bool openDocument(const QString& path, bool& cancelled);
    // Opens a document named on the command line; a failure shows the same message as
    // "打开文档". False when it could not be opened.
    bool openStartDocument(const QString& path);

    // Replaces the settings in force (after the settings dialog saved them).
    void applySettings(const SettingConfig& s);
    const SettingConfig& currentSettings() const { return settings; }

    // The ink the signer's pen will use.
    QColor currentPenColor() const { return penColor; }
    int currentPenWidth() const { return penWidth; }

    // Shows the tablet connection on the "DevState" button.
    void showDeviceState(bool connected);

    // The tablet layer, for the signing run and for tests.
    SSApplicationManager& devices() { return deviceManager; }

    // The signing run behind the "开始签名" and "取消" buttons.
    SigningRun& signingRun() const { return *run; }

signals:
    // The window was closed for good (after any question about unsaved results).
    void closed();

public slots:
    void slot_usbHotplug(bool state);
    void slot_dataPacketRecv();
    void slot_rangeClicked(int id);
    void slot_windowRCEvent(int id);

private slots:
    void adviseDeviceRule();
    void on_tablePenColor_cellClicked(int row, int column);
    void on_btnPS1_clicked();
    void on_btnPS2_clicked();
    void on_btnPS3_clicked();
    void on_VScrollBar_valueChanged(int value);
    void on_VScrollBar_sliderMoved(int position);
    void on_btnPrevPage_clicked();
    void on_btnNextPage_clicked();
    void on_btnSign_clicked();
    void on_btnPrevMark_clicked();
    void on_btnNextMark_clicked();
    void on_btnClearMark_clicked();
    void on_btnCancel_clicked();
    void on_btnMarkTemplateMenu_clicked();
    void on_btnCN_clicked();
    void on_btnEN_clicked();
    void on_btnOpenTemplate_clicked();

    void slot_actionTriggered();
    void slot_pageNumberChanged(int num);
    void slot_markAreaIdChanged();
    void slot_templateMenuTriggered();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool deviceRuleAdvised = false;  // the udev advice is shown once per program run
    QEventLoop* markWait = nullptr;  // "开始签名" waiting for the document's marks to be found
    void createToolbarActions();
    void createShortcuts();
    void fillPenColorTable();
    void centreQuickPage();
    void closeDocument();
    void setDocumentControlsEnabled(bool enabled);
    // Mark editing.
    void refreshMarkCount();
    void addMark();
    void applyMarkTemplate();
    // Marks that place themselves: the document's signature fields and tags, and the anchored
    // marks of a template, found in the background and added when found.
    void startMarkSearch(const QList<MarkRecord*>& templateMarks);
    void placeSearchedMarks(const FoundMarks& found);
    // Starts the run over the marks there are (or says that there are none).
    void startRunWithMarks();
    void showMarksNotice(const QString& text);
    void showZoom();
    // Saving the signed copy; true when a copy was written.
    bool saveSignedCopy();
    // Before signer results that no saved copy holds would be dropped: asks "保存 / 不保存 /
    // 取消". True when the operator may go on (saved, or not wanted), false to stay.
    bool settleUnsavedResults();
    // The signing run's start, end and results as the operator sees them.
    void runEnded(int reason);
    void showRunProgress(int done, int total);
    // Locks the controls that change the document's marks or results while a run is on.
    void setRunLock(bool locked);
    // The run's notice over the document; an empty text hides it.
    void showRunNotice(const QString& text);
    void placeRunNotice();

    Ui::MainWindow* ui;
    STQuickMenuPage* quickPage = nullptr;
    int markTotal = 0;
    int markCurrent = 0;
    int penWidth = 8;
    QColor penColor = QColor(0, 0, 0);
    // Tablet discovery, hot-plug and the packet queue, for the window's whole life; its
    // decoding is stopped first in the destructor.
    SSApplicationManager deviceManager;
    // The signing run and its three signer windows (children of this window).
    SigningRun* run = nullptr;
    QLabel* runNotice = nullptr;
    SettingConfig settings;
    QString documentPath;
    QMenu* templateMenu = nullptr;
    QList<QAction*> toolbarActions;  // no Qt parent; deleted with the window
    MarkSearch* markSearch = nullptr;
    // "标注签名区" arms it; the operator then draws the mark on a page.
    MarkDrawing* markDrawing = nullptr;
    int drawKind = 0;
    QComboBox* zoomBox = nullptr;  // kind chosen beside the button for this session; 0: the setting's
    QLabel* marksNotice = nullptr;
};
