// The ink canvas: pen packets become strokes on a double-resolution image that is shown
// scaled down (which smooths the aliased strokes) and exported as the signature; pen taps on
// registered screen rectangles become event ids.
#include "signer/SignViewer.h"

#include "common/InkStroke.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>

#include <QVector>

#include <cmath>

namespace {
constexpr int kPenWidthLimit = 24;
// Repaints per second while a stroke is drawn.
constexpr int kStrokeRepaintRate = 40;
// The shortest stroke, in widget pixels, that counts as writing rather than a touch.
constexpr double kShortestInkStroke = 4.0;

// The length of the part of a segment that lies inside a rectangle (Liang-Barsky clipping).
double lengthInside(const QPointF& from, const QPointF& to, const QRectF& rect)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {from.x() - rect.left(), rect.right() - from.x(), from.y() - rect.top(),
                         rect.bottom() - from.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return 0.0;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = qMax(t0, t);
        else
            t1 = qMin(t1, t);
        if (t0 > t1)
            return 0.0;
    }
    return (t1 - t0) * std::hypot(dx, dy);
}

// Strokes are drawn aliased on the double-size canvas; the 2 : 1 reduction when it is shown or
// exported smooths their edges. The high-quality hint is kept for paint engines that still
// honour it (the raster engine ignores it, so it never turns on per-segment antialiasing).
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
constexpr QPainter::RenderHint kHighQualityHint = QPainter::HighQualityAntialiasing;
QT_WARNING_POP
constexpr QPainter::RenderHints kCanvasHints =
    QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform | kHighQualityHint;
constexpr QPainter::RenderHints kExportHints = QPainter::SmoothPixmapTransform | kHighQualityHint;

// The stroke in progress. The program has exactly one canvas, so one stroke state serves it.
struct StrokeState {
    bool tipDown = false;
    bool firstPoint = false;
    QPointF lastPoint = QPointF(-1, -1);
    bool repaintClockStarted = false;
    quint32 lastRepaintMs = 0;
};
StrokeState g_stroke;

// A steady millisecond count: wall-clock jumps must neither stall nor flood the repaints.
quint32 systemMilliseconds()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return static_cast<quint32>(timer.elapsed());
}
}  // namespace

SignViewer::SignViewer(QWidget* parent) : QWidget(parent), m_clock(systemMilliseconds)
{
    createCanvas();
}

SignViewer::~SignViewer()
{
    delete m_canvasPainter;
}

void SignViewer::resetStrokeState()
{
    g_stroke = StrokeState();
}

void SignViewer::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(systemMilliseconds);
}

void SignViewer::createCanvas()
{
    if (width() < 0 || height() < 0)
        return;
    delete m_canvasPainter;
    m_canvasPainter = nullptr;
    m_canvas = QImage(2 * width(), 2 * height(), QImage::Format_RGBA8888);
    if (m_canvas.isNull())
        return;
    m_canvas.fill(Qt::transparent);
    m_longestStroke = 0;
    m_strokeLength = 0;
    forgetEvidence();
    m_canvasPainter = new QPainter(&m_canvas);
    m_canvasPainter->setRenderHints(kCanvasHints);
}

void SignViewer::setDeviceContext(const SSDeviceContext& context)
{
    m_deviceContext = context;
}

void SignViewer::addRange(int id, QRect globalRect)
{
    ranges.insert(id, Range{id, globalRect});
}

void SignViewer::removeRange(int id)
{
    if (id == 0)
        ranges.clear();
    else
        ranges.remove(id);
}

void SignViewer::setPenWidthRange(int min, int max)
{
    if (min < 1 || min > kPenWidthLimit)
        min = 1;
    if (max > kPenWidthLimit)
        max = kPenWidthLimit;
    m_widthRange = QSize(min, max);
}

void SignViewer::setPenColor(int r, int g, int b)
{
    const auto component = [](int c) { return ((c % 256) + 256) % 256; };
    m_penColor = QColor(component(r), component(g), component(b), 255);
}

QPointF SignViewer::screenPosition(const SSPenDataPacket& packet) const
{
    const QRect& screen = m_deviceContext.screenRect;
    return QPointF(screen.left() + double(packet.x) * screen.width() / double(m_deviceContext.maxX),
                   screen.top() + double(packet.y) * screen.height() / double(m_deviceContext.maxY));
}

QPointF SignViewer::tabletToCanvas(const SSPenDataPacket& packet) const
{
    const float rx = float(m_canvas.width()) / float(m_deviceContext.maxX);
    const float ry = float(m_canvas.height()) / float(m_deviceContext.maxY);
    return QPointF(double(packet.x) * double(rx), double(packet.y) * double(ry));
}

bool SignViewer::handlePenPacket(const std::shared_ptr<SSPenDataPacket>& packet)
{
    if (!m_canvasPainter || !packet || m_deviceContext.maxX == 0 || m_deviceContext.maxY == 0)
        return false;

    enum class Event { Hover, Leave, Down, Move, Up } event = Event::Hover;
    switch (packet->status) {
        case SSPenDataPacket::InRange:
            event = g_stroke.tipDown ? Event::Up : Event::Hover;
            g_stroke.tipDown = false;
            break;
        case SSPenDataPacket::TipDown:
            event = g_stroke.tipDown ? Event::Move : Event::Down;
            g_stroke.tipDown = true;
            break;
        case SSPenDataPacket::OutOfRange:
            event = g_stroke.tipDown ? Event::Up : Event::Leave;
            g_stroke.tipDown = false;
            break;
        default:
            break;
    }

    // At full pressure a stroke is as wide on screen as the largest width.
    const double width = inkWidth(packet->pressure, m_deviceContext.maxPressure, m_widthRange.height());

    switch (event) {
        case Event::Hover:
        case Event::Leave:
            break;
        case Event::Down:
            m_strokeLength = 0;
            // The first contact belongs to the pen data even where it only places the pen.
            m_evidenceStrokeOpen = false;
            if (isVisible())
                recordSample(*packet);
            if (!m_deviceContext.hasScreen) {
                g_stroke.lastPoint = tabletToCanvas(*packet);
            } else {
                g_stroke.firstPoint = true;
                const QPointF pos = screenPosition(*packet);
                const QPoint hit(static_cast<int>(pos.x()), static_cast<int>(pos.y()));
                // The ids are collected first: a receiver may register its ranges anew.
                QVector<int> hits;
                for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) {
                    if (it.value().rect.contains(hit))
                        hits.append(it.key());
                }
                for (int id : hits)
                    emit rangeClicked(id);
            }
            break;
        case Event::Move: {
            if (!isVisible())
                break;
            recordSample(*packet);
            if (!m_deviceContext.hasScreen) {
                const QPointF point = tabletToCanvas(*packet);
                drawSegment(g_stroke.lastPoint, point, width);
                g_stroke.lastPoint = point;
                requestRepaint(kStrokeRepaintRate);
                break;
            }
            const QPointF pos = screenPosition(*packet);
            const QPoint origin = mapToGlobal(QPoint(0, 0));
            const QPointF point((pos.x() - origin.x()) * m_canvas.width() / double(qMax(1, this->width())),
                                (pos.y() - origin.y()) * m_canvas.height() / double(qMax(1, this->height())));
            if (g_stroke.firstPoint)
                g_stroke.firstPoint = false;
            else
                drawSegment(g_stroke.lastPoint, point, width);
            g_stroke.lastPoint = point;
            const QPoint hit(static_cast<int>(pos.x()), static_cast<int>(pos.y()));
            if (QRect(origin, size()).contains(hit))
                requestRepaint(kStrokeRepaintRate);
            break;
        }
        case Event::Up:
            m_strokeLength = 0;
            m_evidenceStrokeOpen = false;
            requestRepaint(0);
            g_stroke.lastPoint = QPointF(-1, -1);
            break;
    }
    return true;
}

void SignViewer::drawSegment(const QPointF& from, const QPointF& to, double width)
{
    QPen pen(QBrush(m_penColor), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // Round caps join consecutive segments of different widths without gaps.
    pen.setCapStyle(Qt::RoundCap);
    m_canvasPainter->setPen(pen);
    m_canvasPainter->drawLine(from, to);
    if (width > 0) {
        m_strokeLength += lengthInside(from, to, QRectF(m_canvas.rect()));
        m_longestStroke = qMax(m_longestStroke, m_strokeLength);
    }
}

bool SignViewer::hasInk() const
{
    return m_longestStroke >= 2.0 * kShortestInkStroke;
}

void SignViewer::requestRepaint(int rate)
{
    if (!isVisible())
        return;
    const int r = rate == 0 ? 1 : rate;
    const quint32 interval = quint32(1000 / r);
    const quint32 now = m_clock();
    if (!g_stroke.repaintClockStarted) {
        g_stroke.repaintClockStarted = true;
        g_stroke.lastRepaintMs = now;
    }
    // Unsigned difference: correct across the 32-bit wrap of the millisecond count.
    if (r <= 1 || now - g_stroke.lastRepaintMs >= interval) {
        update();
        g_stroke.lastRepaintMs = now;
    }
}

void SignViewer::clear()
{
    if (!m_canvasPainter)
        return;
    m_canvasPainter->setPen(QPen(QBrush(m_penColor), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_canvasPainter->setCompositionMode(QPainter::CompositionMode_Source);
    m_canvasPainter->fillRect(m_canvas.rect(), Qt::transparent);
    m_canvasPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_longestStroke = 0;
    m_strokeLength = 0;
    forgetEvidence();
    repaint();
}

void SignViewer::forgetEvidence()
{
    m_evidence = PenEvidence();
    m_evidenceStrokeOpen = false;
}

void SignViewer::recordSample(const SSPenDataPacket& packet)
{
    const quint32 now = m_clock();
    if (!m_evidenceStrokeOpen) {
        if (m_evidence.strokes.isEmpty())
            m_firstContactMs = now;
        m_evidenceStrokeOpen = true;
        m_evidence.strokes.append(QVector<PenSample>());
        m_evidence.model = m_deviceContext.productName;
        m_evidence.serial = m_deviceContext.serialNumber;
        m_evidence.maxX = m_deviceContext.maxX;
        m_evidence.maxY = m_deviceContext.maxY;
        m_evidence.maxPressure = m_deviceContext.maxPressure;
        m_evidence.imageSize = size();
        // How this ink is drawn, so that it can be drawn again from the reports.
        m_evidence.inkArgb = m_penColor.rgba();
        m_evidence.inkLargestWidth = m_widthRange.height();
        m_evidence.firstReportPlacesPen = m_deviceContext.hasScreen;
        // The same mapping the strokes are drawn with, halved from canvas to widget pixels.
        double* t = m_evidence.deviceToImage;
        if (!m_deviceContext.hasScreen) {
            const float rx = float(m_canvas.width()) / float(m_deviceContext.maxX);
            const float ry = float(m_canvas.height()) / float(m_deviceContext.maxY);
            t[0] = double(rx) / 2.0 * (double(width()) * 2.0 / qMax(1, m_canvas.width()));
            t[3] = double(ry) / 2.0 * (double(height()) * 2.0 / qMax(1, m_canvas.height()));
            t[1] = t[2] = t[4] = t[5] = 0;
        } else {
            const QRect screen = m_deviceContext.screenRect;
            const QPoint origin = mapToGlobal(QPoint(0, 0));
            t[0] = double(screen.width()) / double(m_deviceContext.maxX);
            t[3] = double(screen.height()) / double(m_deviceContext.maxY);
            t[1] = t[2] = 0;
            t[4] = double(screen.left() - origin.x());
            t[5] = double(screen.top() - origin.y());
        }
    }
    m_evidence.strokes.last().append(PenSample{packet.x, packet.y, packet.pressure, now - m_firstContactMs});
}

PenEvidence SignViewer::penEvidence() const
{
    PenEvidence evidence = m_evidence;
    const double* t = evidence.deviceToImage;
    const QRectF image(QPointF(0, 0), QSizeF(evidence.imageSize));
    QVector<QVector<PenSample>> drawn;
    for (const QVector<PenSample>& stroke : qAsConst(evidence.strokes)) {
        for (const PenSample& s : stroke) {
            const QPointF p(t[0] * s.x + t[2] * s.y + t[4], t[1] * s.x + t[3] * s.y + t[5]);
            if (image.contains(p)) {
                drawn.append(stroke);
                break;
            }
        }
    }
    evidence.strokes = drawn;
    return evidence;
}

bool SignViewer::exportImage(QImage& out, int width, int height, bool transparent)
{
    if (!m_canvasPainter)
        return false;
    const int w = width > 0 ? width : this->width();
    const int h = height > 0 ? height : this->height();
    if (transparent && QSize(w, h) == m_canvas.size()) {
        // Full canvas resolution asked for: the ink as it is, without a resampling pass.
        out = m_canvas.copy();
        return true;
    }
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull())
        return false;
    image.fill(transparent ? QColor(Qt::transparent) : m_backgroundColor);
    {
        // One scaling step straight from the canvas; at the widget's size this is the same
        // 2 : 1 reduction the screen shows.
        QPainter painter(&image);
        painter.setRenderHints(kExportHints);
        painter.drawImage(QRect(0, 0, w, h), m_canvas);
    }
    out = image;
    return true;
}

void SignViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
    painter.setRenderHints(kCanvasHints);
    if (!m_canvas.isNull())
        painter.drawImage(rect(), m_canvas);
    painter.setPen(QPen(QBrush(m_borderColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void SignViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    createCanvas();
}
