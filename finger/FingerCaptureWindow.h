// The fingerprint dialog on the tablet screen: scans on a background thread until a print
// is good enough, shows it as red ink on transparency, and reports its buttons as event ids.
#pragma once

#include "finger/CaptureWorker.h"
#include "finger/FingerScanner.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <atomic>

class QMovie;
class SignViewer;

namespace Ui {
class FingerCaptureWindow;
}

class FingerCaptureWindow : public QDialog {
    Q_OBJECT

public:
    // Event ids of the dialog's buttons, shared with the main window's dispatch.
    enum EventId { EventCancel = 21, EventRescan = 22, EventConfirm = 23 };

    explicit FingerCaptureWindow(QWidget* parent = nullptr);
    ~FingerCaptureWindow() override;

    // The ink canvas whose pen ranges carry this dialog's buttons; may be null.
    void setRangeTarget(SignViewer* target);

    // Starts scanning with a minimum quality clamped to 30..90 (any running scan is stopped).
    void startCapture(unsigned char threshold);
    // Ends the scan and forgets any capture; the label keeps what it shows.
    void stopCapture();
    // A deep copy of the captured print; false (out untouched) when nothing is captured.
    bool capturedImage(QImage& out);
    unsigned char threshold() const { return threshold_; }
    // True while a capture thread exists that no stop has joined yet.
    bool hasCaptureThread() const { return worker.hasThread(); }

    // Puts the three buttons' screen rectangles into the range target (ids 21..23).
    void registerButtonRanges();
    // Press feedback: the button of id is disabled for 50 ms; other events go on meanwhile.
    void flashButton(int id);
    // The scanning texts of the buttons and the prompt.
    void setLanguage(bool english);

    // Whatever ends the dialog (close(), reject(), the Escape key) stops the scan.
    void done(int result) override;

    // A raw grey scan as red ink: red = value, opaque where the value is not 0.
    static QImage rawToImage(const unsigned char* raw, int width, int height);

signals:
    void windowRCEvent(int id);
    void imageCaptured(QImage img);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private slots:
    void on_btnCancel_clicked();
    void on_btnRescan_clicked();
    void on_btnConfirm_clicked();
    void showCaptured(QImage img);

private:
    // Capture thread: keeps an accepted scan and hands it to the GUI thread.
    void acceptCapture(const unsigned char* raw);

    FingerScanner scanner;  // declared first: torn down after everything else
    Ui::FingerCaptureWindow* ui;
    QPointer<SignViewer> rangeTarget;
    QMovie* movie;
    QImage image;                   // written by the capture thread before captured is set
    unsigned char threshold_ = 60;  // written only while no capture thread runs
    std::atomic<unsigned char> captured{0};
    CaptureWorker worker;  // the capture thread and its stop flag
    bool english = false;  // the signer's language, for the prompt after a capture
};
