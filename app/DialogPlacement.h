// Where a signer dialog goes on the signer's screen so that the mark it is for stays in sight.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner for a dialog of the given size on screen. The dialog is centred on the
// screen unless that covers the visible part of the mark; then it goes below or above the
// mark (the side with more room, centred on the mark across and kept on the screen); a mark
// with no room above or below gets the dialog beside it, left or right; with no room anywhere
// the dialog goes back to the centre. An empty mark (none, or out of view) centres.
QPoint placeBesideMark(const QSize& dialog, const QRect& mark, const QRect& screen);
