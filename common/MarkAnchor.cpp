// Names and positions of the nine anchor points.
#include "common/MarkAnchor.h"

#include <QRectF>

namespace {
// Converts the nine grid points to template words, back again, and to coordinates. All three work
// through the enum's numeric value, which indexes this table, so the table must keep the enum's
// row-by-row order.
const char* const kNames[] = {"top-left",    "top",    "top-right", "left",        "center",
                              "right",       "bottom-left", "bottom", "bottom-right"};
}

QString anchorPointName(AnchorPoint point)
{
    return QString::fromLatin1(kNames[static_cast<int>(point)]);
}

bool anchorPointFromName(const QString& name, AnchorPoint* point)
{
    const QString n = name.trimmed().toLower();
    for (int i = 0; i < 9; ++i) {
        if (n == QLatin1String(kNames[i]) ||
            (i == static_cast<int>(AnchorPoint::Center) && n == QLatin1String("centre"))) {
            if (point)
                *point = static_cast<AnchorPoint>(i);
            return true;
        }
    }
    return false;
}

QPointF anchorPointOf(const QRectF& rect, AnchorPoint point)
{
    const int i = static_cast<int>(point);
    // Remainder gives the column, quotient the row: Right is 5, so column 2, row 1, the right edge
    // at half height.
    const int column = i % 3;
    const int row = i / 3;
    return QPointF(rect.left() + rect.width() * column / 2.0, rect.top() + rect.height() * row / 2.0);
}
