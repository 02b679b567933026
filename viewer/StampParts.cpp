/*
 * Prepares a signing result for its page in two forms: a raster of the signature and fingerprint
 * layers, or pen strokes as vector ink. Both are laid out on a canvas twice the area's width and
 * height. stampPixels passes an image on with the area's own position and size, so its resolution
 * is independent of its place on the page.
 */
#include "viewer/StampParts.h"

#include "common/InkStroke.h"
#include "common/MarkKind.h"

#include <QColor>
#include <QPainter>

namespace stamps {

QSize stampSize(const QRect& area)
{
    return QSize(2 * area.width(), 2 * area.height());
}

QImage transparentImage(const QSize& size)
{
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    // A new QImage holds uninitialised memory; without the fill, pixels no layer covers would be
    // garbage.
    image.fill(Qt::transparent);
    return image;
}

bool hasFingerprint(const SignResult& result)
{
    return MarkKind::wantsFingerprint(result.kind) && !result.fingerImage.isNull();
}

// The two flags alone choose the layers; result.kind is not consulted here. An empty area gives a
// null image.
QImage composeLayers(const SignResult& result, bool withSignature, bool withFingerprint)
{
    const QSize size = stampSize(result.area);
    QImage canvas = transparentImage(size);
    if (canvas.isNull())
        return QImage();
    const int w = size.width();
    const int h = size.height();
    QPainter painter(&canvas);
    // Smooth scaling. Qt's "high quality antialiasing" hint is obsolete and ignored by the
    // raster engine these images are painted with, so it is not set.
    painter.setRenderHints(QPainter::SmoothPixmapTransform);
    painter.setOpacity(kOpacity);
    if (withSignature)
        painter.drawImage(QRect(0, 0, w, h), result.signImage);
    if (withFingerprint && !result.fingerImage.isNull() && result.fingerImage.height() > 0) {
        // The fingerprint keeps its proportions at full canvas height: a 300x400 print on a
        // 200x120 canvas becomes 90 wide and starts at x = 55. One wider than the canvas gets a
        // negative x and is cropped equally on both sides.
        const int fingerWidth = static_cast<int>(float(result.fingerImage.width()) /
                                                 float(result.fingerImage.height()) * float(h));
        painter.drawImage(QRect((w - fingerWidth) / 2, 0, fingerWidth, h), result.fingerImage);
    }
    painter.end();
    return canvas;
}

bool stampPixels(PdfHandle* copy, const SignResult& result, const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    if (pixels.isNull())
        return false;
    const int pos[2] = {result.area.x(), result.area.y()};
    const int size[2] = {result.area.width(), result.area.height()};
    // result.page counts from 1, the call from 0.
    return InsertImageFromPixels(copy, result.page - 1, pixels.constBits(), pixels.width(), pixels.height(),
                                 pixels.bytesPerLine(), pos, size);
}

bool inkStampOf(const SignResult& result, bool opaqueInk, InkStamp& out)
{
    out = InkStamp();
    const QSize size = stampSize(result.area);
    const QVector<QVector<InkPoint>> strokes = inkStrokesIn(result.penEvidence, QSizeF(size));
    if (strokes.isEmpty())
        return false;
    out.points.reserve(size_t(strokes.size()));
    for (const QVector<InkPoint>& stroke : strokes) {
        std::vector<FolvexInkPoint> p;
        p.reserve(size_t(stroke.size()));
        for (const InkPoint& q : stroke)
            p.push_back(FolvexInkPoint{q.pos.x(), q.pos.y(), q.width});
        out.points.push_back(std::move(p));
    }
    // A second pass, because out.strokes points into the buffers of out.points and out.ink into
    // out.strokes. Growing either vector afterwards could leave those pointers dangling.
    for (const std::vector<FolvexInkPoint>& p : out.points)
        out.strokes.push_back(FolvexInkStroke{p.data(), int(p.size())});
    const QColor colour = QColor::fromRgba(result.penEvidence.inkArgb);
    out.ink = FolvexInk{out.strokes.data(),
                        int(out.strokes.size()),
                        size.width(),
                        size.height(),
                        static_cast<unsigned char>(colour.red()),
                        static_cast<unsigned char>(colour.green()),
                        static_cast<unsigned char>(colour.blue()),
                        hasFingerprint(result) && !opaqueInk ? kOpacity : 1.0};
    return out.ink.strokeCount > 0;
}

}  // namespace stamps
