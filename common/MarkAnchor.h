// A template mark placed relative to a text of the document instead of at a fixed place.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// A point of a box on a 3 x 3 grid: corners, middles of the edges, centre.
enum class AnchorPoint { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

struct MarkAnchor {
    QString text;                // the text looked for; empty: the mark is not anchored
    bool regex = false;          // text is a regular expression, not a literal text
    bool caseSensitive = true;
    int occurrence = 1;          // n-th (1-based) in the document; kAll or kLast
    AnchorPoint textPoint = AnchorPoint::BottomLeft;  // point on the found text's box ...
    AnchorPoint markPoint = AnchorPoint::TopLeft;     // ... that this point of the mark is put on
    QPointF offset;              // then moved by this many points (y downwards)
    QString label;               // shown on the mark; empty: the usual numbered label

    static constexpr int kAll = 0;
    static constexpr int kLast = -1;

    bool isSet() const { return !text.isEmpty(); }
};

// The word a template file uses for a point ("top-left", "top", ..., "bottom-right") and back;
// false for a word that names none.
QString anchorPointName(AnchorPoint point);
bool anchorPointFromName(const QString& name, AnchorPoint* point);
// The point of rect named by point.
QPointF anchorPointOf(const QRectF& rect, AnchorPoint point);
