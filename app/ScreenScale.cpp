// Device-pixel rectangles in Qt's scaled window coordinates.
#include "app/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>

QRect toQtScreenRect(const QRect& devicePixels, const QVector<ScaledScreen>& screens)
{
    for (const ScaledScreen& screen : screens) {
        // Skipped because the scale is a divisor below.
        if (screen.scale <= 0)
            continue;
        const QPoint origin = screen.geometry.topLeft();
        // The screen's extent in device pixels: 1280x720 at (1920,0) with scale 1.5 covers
        // 1920x1080 from the same corner.
        const QRect native(origin, (QSizeF(screen.geometry.size()) * screen.scale).toSize());
        // The centre picks the screen, so a rectangle crossing an edge belongs to one screen only.
        if (!native.contains(devicePixels.center()))
            continue;
        // On that screen, (2220,150) sized 300x150 becomes (2120,100) sized 200x100.
        const QPointF topLeft = QPointF(origin) + QPointF(devicePixels.topLeft() - origin) / screen.scale;
        return QRectF(topLeft, QSizeF(devicePixels.size()) / screen.scale).toRect();
    }
    return devicePixels;
}

QRect toQtScreenRect(const QRect& devicePixels)
{
    QVector<ScaledScreen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    return toQtScreenRect(devicePixels, screens);
}
