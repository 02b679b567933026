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

    const int roomAbove = shown.top() - screen.top() - kMarkGap;
    const int roomBelow = screen.top() + screen.height() - (shown.top() + shown.height()) - kMarkGap;
    const bool fitsAbove = roomAbove >= dialog.height();
    const bool fitsBelow = roomBelow >= dialog.height();
    if (fitsBelow && (!fitsAbove || roomBelow >= roomAbove))
        return QPoint(x, shown.top() + shown.height() + kMarkGap);
    if (fitsAbove)
        return QPoint(x, shown.top() - kMarkGap - dialog.height());

    // A mark too tall for either: beside it, level with its middle, if a side has room.
    int y = shown.center().y() + 1 - dialog.height() / 2;
    y = qBound(screen.top(), y, qMax(screen.top(), screen.top() + screen.height() - dialog.height()));
    const int roomLeft = shown.left() - screen.left() - kMarkGap;
    const int roomRight = screen.left() + screen.width() - (shown.left() + shown.width()) - kMarkGap;
    const bool fitsLeft = roomLeft >= dialog.width();
    const bool fitsRight = roomRight >= dialog.width();
    if (fitsRight && (!fitsLeft || roomRight >= roomLeft))
        return QPoint(shown.left() + shown.width() + kMarkGap, y);
    if (fitsLeft)
        return QPoint(shown.left() - kMarkGap - dialog.width(), y);
    return centred;
}
