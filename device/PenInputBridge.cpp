// Pointer events of the signer's windows as pen input.
#include "device/PenInputBridge.h"

#include "device/SSApplicationManager.h"
#include "device/SSPenDataPacket.h"
#include "device/SimulatedPenDisplay.h"

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kMousePressure = 0.5;  // the mouse presses with half the maximum pressure

uint32_t toDevice(double offset, int extent, uint32_t max)
{
    if (extent <= 0)
        return 0;
    // The smallest device value that maps back into the same screen pixel: the canvas maps a
    // device value to left + value * extent / max and truncates.
    const double value = std::ceil(offset * double(max) / double(extent) - 1e-9);
    return uint32_t(std::clamp(value, 0.0, double(max)));
}
}  // namespace

PenInputBridge::PenInputBridge(Source source, SSApplicationManager* manager, QObject* parent)
    : QObject(parent), m_source(source), m_manager(manager)
{
}

PenInputBridge::~PenInputBridge()
{
    for (const QPointer<QWindow>& window : m_windows) {
        if (window)
            window->removeEventFilter(this);
    }
}

void PenInputBridge::setScreenArea(const QRect& area)
{
    m_screenArea = area;
}

SSDeviceContext PenInputBridge::deviceContext() const
{
    SSDeviceContext context;
    context.productName = QStringLiteral("System pen tablet");
    context.maxX = kSystemMaxX;
    context.maxY = kSystemMaxY;
    context.maxPressure = kSystemMaxPressure;
    context.coordBytes = 3;
    context.hasScreen = true;
    context.screenRect = m_screenArea;
    return context;
}

void PenInputBridge::watch(QWindow* window)
{
    if (!window || isWatched(window))
        return;
    m_windows.removeAll(QPointer<QWindow>());
    m_windows.append(window);
    window->installEventFilter(this);
}

void PenInputBridge::unwatch(QWindow* window)
{
    if (!window)
        return;
    window->removeEventFilter(this);
    m_windows.removeAll(QPointer<QWindow>(window));
}

bool PenInputBridge::isWatched(QObject* object) const
{
    for (const QPointer<QWindow>& window : m_windows) {
        if (window && window == object)
            return true;
    }
    return false;
}

bool PenInputBridge::eventFilter(QObject* watched, QEvent* event)
{
    if (!isWatched(watched))
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return handleMouse(event);
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return handleTablet(event);
        default:
            return false;
    }
}

bool PenInputBridge::handleMouse(QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Mouse events made from pen events were already taken as pen input.
    if (mouse->source() != Qt::MouseEventNotSynthesized)
        return true;
    // With a system tablet the mouse is not the pen: it reaches the windows as with the
    // maker's display.
    if (m_source != Source::SimulatedDisplay)
        return false;
    // A double click follows its press, which already put the tip down.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton)
                m_mouseDown = true;
            break;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::LeftButton)
                m_mouseDown = false;
            break;
        default:
            break;
    }
    // The press of another button, or its release, changes nothing of the pen.
    if (event->type() != QEvent::MouseMove && mouse->button() != Qt::LeftButton)
        return true;
    SimulatedPenDisplay::penInput(mouse->screenPos(), kMousePressure, m_mouseDown, true);
    return true;  // the pen is the signer's only input: no click reaches the windows
}

bool PenInputBridge::handleTablet(QEvent* event)
{
    auto* tablet = static_cast<QTabletEvent*>(event);
    tablet->accept();  // taken as pen input: Qt makes no mouse event of it
    const bool touching = event->type() != QEvent::TabletRelease &&
                          (event->type() == QEvent::TabletPress || (tablet->buttons() & Qt::LeftButton));
    const double pressure = std::clamp(tablet->pressure(), 0.0, 1.0);
    if (m_source == Source::SimulatedDisplay)
        SimulatedPenDisplay::penInput(tablet->globalPosF(), pressure, touching, true);
    else
        postSystemPen(tablet->globalPosF(), pressure, touching);
    return true;
}

void PenInputBridge::postSystemPen(const QPointF& globalPos, double pressure, bool touching)
{
    if (!m_manager || m_screenArea.isEmpty())
        return;
    auto pen = std::make_shared<SSPenDataPacket>();
    pen->x = toDevice(globalPos.x() - m_screenArea.x(), m_screenArea.width(), kSystemMaxX);
    pen->y = toDevice(globalPos.y() - m_screenArea.y(), m_screenArea.height(), kSystemMaxY);
    pen->pressure = touching ? uint16_t(std::lround(pressure * kSystemMaxPressure)) : 0;
    pen->status = touching ? SSPenDataPacket::TipDown : SSPenDataPacket::InRange;
    m_manager->postPacket(std::move(pen));
}
