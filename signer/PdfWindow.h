// The signer's document window on the pen tablet's screen: the document in a second page
// viewer above a toolbar of large pen-pressable buttons that step the signer through the tags.
#pragma once

#include "common/SignResult.h"
#include "device/SSPenDataPacket.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QVector>

#include <memory>

class PdfViewer;
class QLabel;
class QPushButton;
class QTimer;
class SignViewer;

namespace Ui {
class PdfWindow;
}

class PdfWindow : public QDialog {
    Q_OBJECT

public:
    // Event ids of this window's buttons, one number space with the other signer windows.
    enum EventId {
        EventCancel = 11,
        EventPrevPage = 12,
        EventNextPage = 13,
        EventBeginSign = 14,
        EventBeginFinger = 15,
        EventConfirm = 16,
        EventPrevSign = 17,
        EventNextSign = 18,
    };

    explicit PdfWindow(QWidget* parent = nullptr);
    ~PdfWindow() override;

    // The signer's page viewer.
    PdfViewer* viewer() const;

    // Button texts and per-button font sizes for the signer's language.
    void setLanguage(bool english);
    void setLoadingVisible(bool visible);
    // Puts the eight buttons' screen rectangles into the ink canvas's range table (11 ... 18;
    // 14 and 15 only when the document has tags).
    void registerButtonRanges();
    // Whether the button of id (11 ... 18) is enabled; false for any other id.
    bool isButtonEnabled(int id) const;
    // Press feedback for a pen tap: an enabled button is disabled for 50 ms while other
    // events go on; other ids and disabled buttons are left alone.
    void flashButton(int id);

    void showPrevPage();
    void showNextPage();
    // Tag navigation: shows the previous / next tag's page and moves the view towards it.
    void showPrevTag();
    void showNextTag();

    // An accepted signature / fingerprint for the current tag; advances the steps.
    void signatureAccepted(const QImage& image, const PenEvidence& evidence = PenEvidence());
    void fingerprintAccepted(const QImage& image);

    // Pen drags over the document scroll it.
    void handlePenPacket(const std::shared_ptr<SSPenDataPacket>& packet);
    // Forgets a pen drag in progress (the drag state is kept once for the whole program).
    static void resetPenDrag();

    // Toolbar back to its idle look ("btnConfirm" keeps its state).
    void resetState();

    // Guiding the signer: with it on, the window brings the tag whose step is current into
    // the middle of the view and marks it with a frame and what to do there ("请在此签名",
    // "请按指纹"); after an accepted result the view stays on it for resultPause ms before
    // it moves on to the next tag. Off, the window keeps the plain behaviour.
    void setGuiding(bool on);
    void setResultPause(int ms) { resultPauseMs = ms; }
    // Brings the current tag into view and marks it (nothing when all tags are done).
    void showCurrentTag();
    // The mark over the current tag, for tests and screenshots; null while none is shown.
    QWidget* currentTagHighlight() const;
    // What the mark over the current tag says; empty while none is shown.
    QString currentTagPrompt() const;

    // Index of the tag whose step is current, and the tag last shown by tag navigation.
    int currentSignIndex() const { return signIndex; }
    int currentTagCursor() const { return tagCursor; }
    bool documentHasTags() const { return hasTags; }

    // The registry of pen-pressable buttons and source of the tablet's record; not owned.
    SignViewer* inkCanvas = nullptr;

signals:
    void windowRCEvent(int id);

public slots:
    void slot_pageNumberChanged(int num);
    void slot_pdfOpen();
    // Opens the document from exactly these bytes with the run's results (144 dpi), so the
    // signer sees what the operator's viewer holds; Opening then runs through pdfOpen().
    bool slot_pdfOpen(const QByteArray& bytes, const QVector<SignResult>& results);
    void slot_pdfClosed();
    void on_btnPrevPage_clicked();
    void on_btnNextPage_clicked();
    void UpdatePageNum();
    void UpdatePageButtonStatus();
    void ResetToolbarLayout(QSize wndSize);
    void ButtonEnable(QPushButton* btn, bool b);
    void on_btnCancel_clicked();
    void on_btnBeginSign_clicked();
    void on_btnBeginFinger_clicked();
    void on_btnConfirm_clicked();
    void on_btnPrevSign_clicked();
    void on_btnNextSign_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* buttonOf(int id) const;
    // Enables the first step of tag index (both disabled first); "btnConfirm" when no tag is left.
    void enableStepOf(int index);
    // Shows the tag at tagCursor: its page at the top, then down towards the tag.
    void showTagAtCursor();

    // Puts the frame and prompt over the current tag, or hides them.
    void placeHighlight();
    void hideHighlight();
    // After an accepted result: the view moves on after the pause.
    void moveOnAfterPause();

    Ui::PdfWindow* ui;
    bool guiding = false;
    bool english = false;
    int resultPauseMs = 1200;
    QTimer* moveOnTimer = nullptr;
    QPointer<QWidget> highlight;
    QPointer<QLabel> prompt;
    int signIndex = 0;
    int tagCursor = 0;
    bool hasTags = false;
};
