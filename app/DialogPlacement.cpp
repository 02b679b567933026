// Placing a signer dialog beside the mark it is for.
#include "app/DialogPlacement.h"

#include <QtGlobal>

namespace {
// Space left between the mark and the dialog.
constexpr int kMarkGap = 8;
}  // namespace

QPoint placeBesideMark(const QSize& dialog, const QRect& mark, const QRect& screen)
{
    const QPoint centred(screen.left() + (screen.width() - dialog.width()) / 2,
                         screen.top() + (screen.height() - dialog.height()) / 2);
    const QRect shown = mark.intersected(screen);
    if (shown.isEmpty() || !QRect(centred, dialog).intersects(shown))
        return centred;

    // Across: under the mark's middle, but never past the screen's edges.
    int x = shown.center().x() + 1 - dialog.width() / 2;
    if (dialog.width() >= screen.width())
        x = centred.x();
    else
        x = qBound(screen.left(), x, screen.left() + screen.width() - dialog.width());

    // Room on each side of the mark; the gap shrinks when a side is only just big enough.
    const int above = shown.top() - screen.top();
    const int below = screen.top() + screen.height() - (shown.top() + shown.height());
    const int left = shown.left() - screen.left();
    const int right = screen.left() + screen.width() - (shown.left() + shown.width());
    const auto gap = [](int room, int extent) { return qMin(kMarkGap, room - extent); };

    if (below >= dialog.height() && (above < dialog.height() || below >= above))
        return QPoint(x, shown.top() + shown.height() + gap(below, dialog.height()));
    if (above >= dialog.height())
        return QPoint(x, shown.top() - gap(above, dialog.height()) - dialog.height());

    // A mark too tall for either: beside it, level with its middle, if a side has room.
    int y = shown.center().y() + 1 - dialog.height() / 2;
    y = qBound(screen.top(), y, qMax(screen.top(), screen.top() + screen.height() - dialog.height()));
    if (right >= dialog.width() && (left < dialog.width() || right >= left))
        return QPoint(shown.left() + shown.width() + gap(right, dialog.width()), y);
    if (left >= dialog.width())
        return QPoint(shown.left() - gap(left, dialog.width()) - dialog.width(), y);
    return centred;
}
