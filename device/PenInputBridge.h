// Pen input from sources other than the maker's pen display, taken from the pointer events of
// the signer's windows and turned into the same pen packets:
// - the simulated pen display: the mouse is the pen (left button down = touching with half
//   the maximum pressure, moves with the button down = strokes, release = lift, moves without
//   a button = hover) and a system tablet's pen events give their own pressure; both become
//   the display's input reports;
// - a system pen tablet: its pen events become pen packets in the device range of the screen
//   that shows the signer's windows, posted to the device manager's packet queue; mouse events
//   pass untouched, as with the maker's display.
// Nothing downstream knows which source a packet came from.
#pragma once

#include "device/SSDeviceContext.h"

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QVector>
#include <cstdint>

class QWindow;
class SSApplicationManager;

class PenInputBridge : public QObject {
    Q_OBJECT

public:
    enum class Source { SimulatedDisplay, SystemTablet };

    // `manager` receives the packets of a system tablet; the simulated display does not need it.
    PenInputBridge(Source source, SSApplicationManager* manager, QObject* parent = nullptr);
    ~PenInputBridge() override;

    Source source() const { return m_source; }

    // System tablet: the screen that shows the signer's windows (desktop coordinates); pen
    // positions are given in the device range of this area.
    void setScreenArea(const QRect& area);
    QRect screenArea() const { return m_screenArea; }

    // System tablet: the record for the ink canvas and the signer document window (a pen
    // display over the screen area, with the ranges below).
    SSDeviceContext deviceContext() const;

    // Filters the pointer events of one signer window (the widget's windowHandle()); a window
    // that is destroyed is forgotten.
    void watch(QWindow* window);
    void unwatch(QWindow* window);

    // Device range of a system tablet's packets.
    static constexpr uint32_t kSystemMaxX = 100000;
    static constexpr uint32_t kSystemMaxY = 100000;
    static constexpr uint16_t kSystemMaxPressure = 8191;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isWatched(QObject* object) const;
    bool handleMouse(QEvent* event);
    bool handleTablet(QEvent* event);
    void postSystemPen(const QPointF& globalPos, double pressure, bool touching);

    Source m_source;
    QPointer<SSApplicationManager> m_manager;
    QRect m_screenArea;
    QVector<QPointer<QWindow>> m_windows;
    bool m_mouseDown = false;
};
