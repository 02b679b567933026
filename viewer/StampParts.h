// The pieces a signing result is stamped from, shared by the plain and the sealed save: the
// stamp's size and opacity, its picture layers, and the vector ink its pen reports draw.
#pragma once

#include "common/SignResult.h"
#include "document/folvex.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

namespace stamps {

// Beside a fingerprint a signature is drawn at this opacity (unless opaque ink is asked for),
// and so is the fingerprint.
constexpr double kOpacity = 0.75;

// Stamps are composed at twice the area's size, so that Folvex, given the area's size, draws
// them at half scale and they stay sharp on paper.
QSize stampSize(const QRect& area);

// A transparent image of size; null for an empty size.
QImage transparentImage(const QSize& size);

// Whether the result's mark asks for a fingerprint and one is there to lay under the ink (the
// run gives every result a blank fingerprint layer, which a signature-only mark never shows).
bool hasFingerprint(const SignResult& result);

// The layers of a signature-and-fingerprint stamp: the signature stretched over the whole
// stamp and the fingerprint centred on it at full height, each at kOpacity.
QImage composeLayers(const SignResult& result, bool withSignature, bool withFingerprint);

// Stamps image over the result's area on its page of copy, as plain pixels (no encoding; the
// alpha becomes the stamp's mask).
bool stampPixels(PdfHandle* copy, const SignResult& result, const QImage& image);

// The ink a result's pen reports drew, in the stamp's units, stretched over the stamp as its
// picture is, with the signature's opacity in the picture: full alone, kOpacity beside a
// fingerprint unless opaqueInk. ink points into points and strokes: copy the whole object
// only as a whole.
struct InkStamp {
    std::vector<std::vector<FolvexInkPoint>> points;
    std::vector<FolvexInkStroke> strokes;
    FolvexInk ink{};
};
// False (out left empty) when the reports give no ink.
bool inkStampOf(const SignResult& result, bool opaqueInk, InkStamp& out);

}  // namespace stamps
