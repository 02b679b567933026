// Wiring of the pen input bridge to the signer's windows.
#include "app/SignerPenInput.h"

#include "app/MainWindow.h"
#include "device/PenInputBridge.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QRect systemTabletScreen(const QString& screenName)
{
    if (!screenName.isEmpty()) {
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->name() == screenName)
                return screen->geometry();
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return primary->geometry();
    return QRect();
}

SignerPenInput::SignerPenInput(MainWindow& window, bool simulatedDisplay)
    : m_window(window), m_simulatedDisplay(simulatedDisplay)
{
    m_bridge = std::make_unique<PenInputBridge>(
        simulatedDisplay ? PenInputBridge::Source::SimulatedDisplay : PenInputBridge::Source::SystemTablet,
        &window.devices());
    // The signer windows are the main window's children for the program's whole run.
    m_signerWindows << window.findChild<PdfWindow*>() << window.findChild<SignWindow*>()
                    << window.findChild<FingerCaptureWindow*>();
    // A tablet of the maker's plugged in during a run gives the ink canvas its own record
    // (after the main window has handled the plug): the system tablet's goes back.
    connect(
        &window.devices(), &SSApplicationManager::usbHotplug, this,
        [this] {
            auto* pdf = m_window.findChild<PdfWindow*>();
            if (!m_simulatedDisplay && pdf && pdf->isVisible())
                prepareSystemTablet();
        },
        Qt::QueuedConnection);
    for (QWidget* w : qAsConst(m_signerWindows)) {
        if (!w)
            continue;
        w->installEventFilter(this);
        if (w->isVisible())
            follow(w);
    }
}

SignerPenInput::~SignerPenInput()
{
    for (QWidget* w : qAsConst(m_signerWindows))
        if (w)
            w->removeEventFilter(this);
}

bool SignerPenInput::systemTabletChosen() const
{
    return m_window.currentSettings().signDevice == 1;
}

bool SignerPenInput::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && m_signerWindows.contains(w)) {
            if (!m_simulatedDisplay && qobject_cast<PdfWindow*>(w) && event->type() == QEvent::Show)
                prepareSystemTablet();
            follow(w);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Starts (or, with the maker's display chosen, stops) feeding one signer window's pointer
// events to the bridge.
void SignerPenInput::follow(QWidget* signerWindow)
{
    QWindow* handle = signerWindow->windowHandle();
    if (!handle)
        return;
    const bool wanted = m_simulatedDisplay || systemTabletChosen();
    bool known = false;
    for (int i = m_watched.size() - 1; i >= 0; --i) {
        if (!m_watched[i]) {
            m_watched.removeAt(i);
        } else if (m_watched[i] == handle) {
            known = true;
            if (!wanted) {
                m_bridge->unwatch(handle);
                m_watched.removeAt(i);
            }
        }
    }
    if (wanted && !known) {
        m_bridge->watch(handle);
        m_watched << handle;
    }
}

// A run starts with a system pen tablet: its packets are given in the range of the screen
// that shows the signer's windows, and the ink canvas maps them with the same record.
void SignerPenInput::prepareSystemTablet()
{
    if (!systemTabletChosen())
        return;
    m_bridge->setScreenArea(systemTabletScreen(m_window.currentSettings().signScreenName));
    if (auto* sign = m_window.findChild<SignWindow*>())
        sign->viewer()->setDeviceContext(m_bridge->deviceContext());
}
