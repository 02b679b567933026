// The handwriting dialog on the tablet screen: the ink canvas between a title band and the
// cancel, clear and confirm buttons, which it reports as event ids, by mouse and by pen.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>

struct SettingConfig;
class QLabel;
class QPushButton;
class QTimer;
class SignViewer;

// The handwriting pad for a mark of markSize (any unit; only its shape counts) on a screen of
// screenSize: the mark's aspect at the height of base (the pad of the settings' preset), so
// that the ink fills the mark without being squeezed. A wide mark is given at most the
// screen's width (less a margin) and keeps that height; a tall one gets the width the three
// buttons need and the height its aspect asks, within the screen.
QSize padSizeForMark(const QSize& markSize, const QSize& screenSize, const QSize& base);

namespace Ui {
class SignWindow;
}

class SignWindow : public QDialog {
    Q_OBJECT

public:
    // Event ids of the dialog's buttons, shared with the main window's dispatch.
    enum EventId { EventCancel = 1, EventClean = 2, EventConfirm = 3 };

    explicit SignWindow(QWidget* parent = nullptr);
    ~SignWindow() override;

    // The ink canvas; it also holds the pen-range table of every signer-side window.
    SignViewer* viewer() const;

    // Takes the dialog's four options from the record (title shown and its text, ink area
    // preset, buttons shown), lays the dialog out and applies flags and style sheet.
    void applyConfig(const SettingConfig& config);
    // Gives the ink area another size than the preset (after applyConfig) and lays the dialog
    // out for it.
    void setInkSize(const QSize& size);
    QSize currentInkSize() const { return inkSize; }
    // Button texts; the title line is not translated.
    void setLanguage(bool english);
    // Puts the three buttons' screen rectangles into the canvas's range table (ids 1..3),
    // whether the buttons are shown or not.
    void registerButtonRanges();
    // Press feedback: the button of id is disabled for 50 ms; other events go on meanwhile.
    void flashButton(int id);
    // A short note over the pad that there is nothing to confirm yet, in the signer's
    // language; it goes by itself after a moment and whenever the dialog is hidden.
    void showSignFirstHint();
    bool isHintShown() const;
    QString hintText() const;

signals:
    void windowRCEvent(int id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void on_btnCancel_clicked();
    void on_btnClean_clicked();
    void on_btnConfirm_clicked();

private:
    void layoutDialog();
    QPushButton* buttonFor(int id) const;
    // Height of the band above the canvas, which is also the band the dialog is dragged by.
    int topBand() const { return signTitleHidden ? 10 : 50; }
    int bottomBand() const { return signButtonsHidden ? 10 : 100; }

    Ui::SignWindow* ui;
    bool signTitleHidden = false;
    QString signTitle;
    int signAreaMode = 1;
    bool signButtonsHidden = false;
    QSize inkSize;  // taken from the canvas as the form builds it
    bool dragging = false;
    QPoint dragLastGlobal;
    bool english = false;
    QLabel* hint = nullptr;
    QTimer* hintTimer = nullptr;
};
