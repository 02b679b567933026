// Handwriting as vector paths: each stroke's outline (round caps and joins, width changing
// smoothly from point to point) as PDF path operators, for stamps and signature appearances.
#ifndef FOLVEX_INKSTROKES_H
#define FOLVEX_INKSTROKES_H

#include "folvex.h"

#include <string>

namespace folvex {

// True when ink can be drawn: a positive size, readable strokes, finite numbers, widths not
// negative, an opacity within 0..1.
bool validInk(const FolvexInk& ink);

// Path operators (m, l, c, h) outlining every stroke of ink, its own units (ink.width x
// ink.height, y downwards) mapped onto the box (x0, y0) - (x1, y1) of the content's user space
// (y upwards): (0, 0) of the ink lands on (x0, y1), (width, height) on (x1, y0). Widths scale by
// the geometric mean of the two scale factors, so a squeezed box keeps round strokes. Each
// stroke is one closed path turning counter-clockwise (a dot is a circle); fill them all at
// once with the non-zero rule ("f") so that strokes and their crossings are covered exactly
// once. Empty when nothing is to be drawn.
std::string inkOutline(const FolvexInk& ink, double x0, double y0, double x1, double y1);

// A complete drawing of ink in that box: "q", the box as clip, the ink's colour, its opacity
// through the graphics state named opacityState when the opacity is below 1 and a name is given
// (the caller's resources must then hold /opacityState << /ca opacity >>), the outline filled
// once, "Q". Empty when nothing is to be drawn.
std::string inkContent(const FolvexInk& ink, double x0, double y0, double x1, double y1,
                       const std::string& opacityState);

}  // namespace folvex

#endif
