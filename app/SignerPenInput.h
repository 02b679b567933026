// Pen input of the signer's windows from sources other than the maker's pen display: the
// simulated display (the mouse is the pen) or a system pen tablet (the operating system's
// tablet events). Watches the three signer windows whenever they are shown, so a window that
// got a new native window on the way is followed.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class MainWindow;
class PenInputBridge;
class QWidget;
class QWindow;

// The screen that shows the signer's windows with a system pen tablet: the screen of that name,
// the primary screen when there is none of that name (or no name). Null without any screen.
QRect systemTabletScreen(const QString& screenName);

class SignerPenInput : public QObject {
    Q_OBJECT

public:
    // With simulatedDisplay the mouse and tablet events over the signer's windows feed the
    // simulated pen display; otherwise a system pen tablet feeds them while the settings
    // choose one ("系统手写板") and nothing changes while they choose the maker's display.
    SignerPenInput(MainWindow& window, bool simulatedDisplay);
    ~SignerPenInput() override;

    PenInputBridge* bridge() const { return m_bridge.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool systemTabletChosen() const;
    void follow(QWidget* signerWindow);
    void prepareSystemTablet();

    MainWindow& m_window;
    bool m_simulatedDisplay;
    std::unique_ptr<PenInputBridge> m_bridge;
    QList<QPointer<QWidget>> m_signerWindows;
    QList<QPointer<QWindow>> m_watched;
};
