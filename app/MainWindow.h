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
class QKeyEvent;
class QMenu;
class QResizeEvent;
class STQuickMenuPage;
class SignWindow;
class PdfWindow;
class FingerCaptureWindow;
class MarkSearch;
class QLabel;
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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool deviceRuleAdvised = false;  // the udev advice is shown once per program run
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
    void showMarksNotice(const QString& text);
    // Saving the signed copy.
    void saveSignedCopy();
    // The signing run.
    void dispatchEvent(int id);
    QRect signerScreenRect() const;
    void showSignDialog(QWidget* parent);
    void showFingerDialog(QWidget* parent);
    void closeSignDialog();
    // Ends whatever the signer has open over the document window: both dialogs closed, the
    // scan stopped, ink and print dropped, so nothing of this run reaches the next.
    void closeSignerDialogs();
    // A run in progress ends with the document it shows (closing or replacing it).
    void endRunWithDocument();
    // The visible part of the current tag on the signer's screen; empty when out of view.
    QRect currentTagOnScreen() const;
    void cancelSignerWindow();
    void takeSignerResults();
    void followSignerPage();
    QVector<SignResult> resultsFromMarks() const;

    Ui::MainWindow* ui;
    STQuickMenuPage* quickPage = nullptr;
    int markTotal = 0;
    int markCurrent = 0;
    int penWidth = 8;
    QColor penColor = QColor(0, 0, 0);
    // Tablet discovery, hot-plug and the packet queue, for the window's whole life; its
    // decoding is stopped first in the destructor.
    SSApplicationManager deviceManager;
    SignWindow* signWindow = nullptr;
    PdfWindow* pdfWindow = nullptr;
    FingerCaptureWindow* fingerWindow = nullptr;
    // Counts every showing and hiding of a signer window. An action delayed by its press
    // feedback runs only when nothing was shown or hidden meanwhile, i.e. the window it was
    // meant for is still the one on screen.
    quint64 signerWindowChanges = 0;
    SettingConfig settings;
    QString documentPath;
    QMenu* templateMenu = nullptr;
    QList<QAction*> toolbarActions;  // no Qt parent; deleted with the window
    MarkSearch* markSearch = nullptr;
    QLabel* marksNotice = nullptr;
};
