// How pen reports become ink: the width a report draws with, and the strokes the canvas drew
// from a signature's reports. The canvas draws with it while the signer writes, and the signed
// copy redraws the same strokes from the kept reports as vector ink.
#pragma once

#include "common/PenEvidence.h"

#include <QPointF>
#include <QSizeF>
#include <QVector>

// The ink's width for a report, in canvas pixels (the canvas has twice the resolution of the
// signature image): linear in pressure from 0 up to twice the largest width; a tablet that
// reports no pressure range draws at that width throughout.
double inkWidth(int pressure, int maxPressure, int largestWidth);

// A point of ink on the signature image (evidence.imageSize pixels) and the ink's width there
// in the same pixels.
struct InkPoint {
    QPointF pos;
    double width = 0;
};

// The strokes the canvas drew from the evidence's reports, on its signature image: per stroke
// the reports that drew ink, each with the width the canvas drew its segment with (the first
// point takes the first segment's width, as the canvas's round cap did; nothing is thinner than
// the one-canvas-pixel hairline the canvas draws at no pressure). Strokes that drew nothing (a tap) are
// left out. Empty when the evidence does not say how its ink was drawn.
QVector<QVector<InkPoint>> inkStrokes(const PenEvidence& evidence);

// The same strokes stretched over a box of box.width() x box.height() units (the signature
// image stretched over a mark), from the box's top-left corner: positions scale with the box,
// widths by the geometric mean of the two scales, so that a squeezed box keeps round strokes.
QVector<QVector<InkPoint>> inkStrokesIn(const PenEvidence& evidence, const QSizeF& box);
