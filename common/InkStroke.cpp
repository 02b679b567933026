// The one rule for the ink's width and for which reports draw, shared by the canvas and the
// vector ink of the signed copy.
#include "common/InkStroke.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

double inkWidth(int pressure, int maxPressure, int largestWidth)
{
    const double largest = 2.0 * largestWidth;
    if (maxPressure == 0)
        return largest;
    return double(pressure) * largest / double(maxPressure);
}

QVector<QVector<InkPoint>> inkStrokes(const PenEvidence& evidence)
{
    QVector<QVector<InkPoint>> out;
    if (evidence.inkLargestWidth <= 0 || evidence.imageSize.isEmpty())
        return out;
    const double* t = evidence.deviceToImage;
    const int skip = evidence.firstReportPlacesPen ? 1 : 0;
    for (const QVector<PenSample>& stroke : evidence.strokes) {
        // The canvas draws a segment per report after the first drawn one.
        if (stroke.size() < skip + 2)
            continue;
        QVector<InkPoint> points;
        points.reserve(stroke.size() - skip);
        for (int i = skip; i < stroke.size(); ++i) {
            const PenSample& s = stroke.at(i);
            const double x = double(s.x), y = double(s.y);
            // At no pressure the canvas still draws a hairline of one canvas pixel; the ink
            // keeps at least that width, so that the ends of a stroke show.
            const double canvasWidth =
                std::max(1.0, inkWidth(s.pressure, evidence.maxPressure, evidence.inkLargestWidth));
            points.append(
                InkPoint{QPointF(t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]), canvasWidth / 2});
        }
        points[0].width = points.at(1).width;
        out.append(points);
    }
    return out;
}

QVector<QVector<InkPoint>> inkStrokesIn(const PenEvidence& evidence, const QSizeF& box)
{
    QVector<QVector<InkPoint>> strokes = inkStrokes(evidence);
    if (strokes.isEmpty() || box.isEmpty())
        return {};
    const double sx = box.width() / evidence.imageSize.width();
    const double sy = box.height() / evidence.imageSize.height();
    const double sw = std::sqrt(sx * sy);
    for (QVector<InkPoint>& stroke : strokes)
        for (InkPoint& p : stroke)
            p = InkPoint{QPointF(p.pos.x() * sx, p.pos.y() * sy), p.width * sw};
    return strokes;
}
