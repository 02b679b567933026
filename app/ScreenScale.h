// Rectangles from the system's display services (device pixels) in the coordinates Qt uses
// for windows and positions once it scales high-density screens.
#pragma once

#include <QRect>
#include <QVector>

struct ScaledScreen {
    QRect geometry;  // as QScreen::geometry() gives it
    qreal scale;     // QScreen::devicePixelRatio()
};

// Qt keeps a screen's top-left corner in device pixels and divides its size by the scale;
// a rectangle on that screen is scaled about that corner. A rectangle on no screen, and one
// on a screen of scale 1, comes back unchanged.
QRect toQtScreenRect(const QRect& devicePixels, const QVector<ScaledScreen>& screens);

// The same over the application's screens.
QRect toQtScreenRect(const QRect& devicePixels);
