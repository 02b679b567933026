// The signing run: takes the operator's document with its marks to the signer's screen, steps
// the signer through the marks in the three signer windows, routes the tablet's packets and
// the windows' event ids, and hands each accepted result back to the operator's viewer. The
// operator's window only wires its buttons to it.
#pragma once

#include "common/SignResult.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVector>

#include <functional>

class FingerCaptureWindow;
class PdfViewer;
class PdfWindow;
class QWidget;
class SSApplicationManager;
class SignWindow;
struct SettingConfig;

class SigningRun : public QObject {
    Q_OBJECT

public:
    // How a run ended.
    enum class EndReason {
        Finished,           // the signer pressed the finish button
        SignerCancelled,    // the signer pressed "取消" on the document window
        OperatorCancelled,  // the operator's "取消"
        DocumentClosed,     // the operator closed or replaced the document
        Other,              // the window went some other way (Escape)
    };

    // What the run asks of the operator's side while it goes on.
    struct Station {
        std::function<const SettingConfig&()> settings;  // the settings in force
        std::function<QColor()> penColor;                // the signer's ink
        std::function<int()> penWidth;
    };

    // Creates the three signer windows as children of owner (handwriting dialog, document
    // window, fingerprint dialog, in that order) and connects them. viewer is the operator's
    // page viewer the results go back to.
    SigningRun(QWidget* owner, PdfViewer* viewer, SSApplicationManager& devices, Station station);
    ~SigningRun() override;

    PdfWindow* documentWindow() const { return m_pdf; }
    SignWindow* signDialog() const { return m_sign; }
    FingerCaptureWindow* fingerDialog() const { return m_finger; }

    // A run is on while the signer's document window is up.
    bool isRunning() const;
    // Something the signer can sign with: the maker's pen display (or its simulation), or a
    // system pen tablet chosen in the settings.
    bool hasSigningDevice() const;

    // Builds the results from the operator's marks, shows the document on the signer's
    // screen and starts at the first mark. False (nothing shown) when there is nothing to
    // sign or no document path.
    bool start(const QString& documentPath);
    // The operator's "取消": closes the signer's document window.
    void cancelByOperator();
    // The document the run shows is closed or replaced: the run ends with it.
    void endWithDocument();
    // "清除签名": drops the results in both viewers.
    void clearResults();

    // Results the signer gave that no saved copy holds yet.
    bool hasUnsavedResults() const { return m_unsaved; }
    void resultsSaved() { m_unsaved = false; }
    // Forgets the results without saving them (the operator said so).
    void discardResults() { m_unsaved = false; }

    // Marks done and marks of the run in progress.
    int marksDone() const;
    int markCount() const;

    // One event id of the signer windows (from a click, a pen tap or a tablet key).
    void dispatchEvent(int id);
    // Takes every waiting device packet and routes it.
    void routePackets();
    // A tablet came or went.
    void tabletChanged(bool arrived);

    // The screen the signer's windows go to: the tablet's own screen when it can be found,
    // the system tablet's chosen screen, otherwise the primary screen.
    QRect signerScreenRect() const;

    // The results a run starts from: one per mark of viewer, pages ascending, each page's
    // marks in order, the mark's displayed place turned back into page units.
    static QVector<SignResult> resultsFromMarks(PdfViewer& viewer);

signals:
    void started();
    void ended(SigningRun::EndReason reason);
    // The signer's results so far reached the operator's viewer.
    void resultsTaken(const QVector<SignResult>& results);
    // The signer went on to another mark (or finished the last one).
    void progressChanged(int done, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSignDialog();
    void showFingerDialog();
    void closeSignDialog();
    // Ends whatever the signer has open over the document window: both dialogs closed, the
    // scan stopped, ink and print dropped, so nothing of this run reaches the next.
    void closeSignerDialogs();
    // The visible part of the current tag on the signer's screen; empty when out of view.
    QRect currentTagOnScreen() const;
    void closeDocumentWindow(EndReason reason);
    void takeSignerResults();
    void followSignerPage();
    unsigned char fingerThreshold() const;

    QWidget* m_owner;
    PdfViewer* m_viewer;
    SSApplicationManager& m_devices;
    Station m_station;
    SignWindow* m_sign = nullptr;
    PdfWindow* m_pdf = nullptr;
    FingerCaptureWindow* m_finger = nullptr;
    // Counts every showing and hiding of a signer window. An action delayed by its press
    // feedback runs only when nothing was shown or hidden meanwhile, i.e. the window it was
    // meant for is still the one on screen.
    quint64 m_windowChanges = 0;
    bool m_unsaved = false;
    bool m_running = false;
    EndReason m_endReason = EndReason::Other;
};
