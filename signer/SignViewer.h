// The ink canvas of the handwriting dialog. It draws the signer's strokes from raw pen packets
// on an off-screen image at twice its own resolution and exports them as a transparent image.
// Besides the ink it keeps the one table of on-screen buttons the tablet pen can press:
// windows register their buttons' screen rectangles under event ids, and a pen tap inside one
// becomes rangeClicked(id).
#pragma once

#include "common/PenEvidence.h"
#include "device/SSDeviceContext.h"
#include "device/SSPenDataPacket.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;

class SignViewer : public QWidget {
    Q_OBJECT

public:
    // A pen-pressable rectangle in global (screen) coordinates.
    struct Range {
        int id = 0;
        QRect rect;
    };

    // Milliseconds of some steady clock; only differences are used.
    using Clock = std::function<quint32()>;

    explicit SignViewer(QWidget* parent = nullptr);
    ~SignViewer() override;

    void setDeviceContext(const SSDeviceContext& context);
    SSDeviceContext deviceContext() const { return m_deviceContext; }

    // Inserts or replaces the entry for id.
    void addRange(int id, QRect globalRect);
    // Removes the entry for id; 0 removes every entry.
    void removeRange(int id);

    // Processes one pen packet: ink while the canvas is shown, taps on registered ranges
    // whether shown or not. False when the packet was dropped (no canvas, no packet, or no
    // tablet record with a pen range yet); the stroke state is then untouched.
    bool handlePenPacket(const std::shared_ptr<SSPenDataPacket>& packet);

    // Erases the ink.
    void clear();
    // True once the ink holds at least one stroke of real length on the canvas: a tap, a
    // dot or a stroke drawn wholly off the canvas is no signature.
    bool hasInk() const;
    // The ink as a new RGBA8888 image of width x height (<= 0: the widget's own size), on
    // transparency or on the paper colour; not cropped to the ink. False without a canvas.
    bool exportImage(QImage& out, int width, int height, bool transparent);

    // Smallest and largest stroke width in screen pixels; the smallest is kept to 1..24 and
    // the largest to at most 24.
    void setPenWidthRange(int min, int max);
    QSize penWidthRange() const { return m_widthRange; }
    void setPenColor(int r, int g, int b);
    QColor penColor() const { return m_penColor; }

    // The pen reports behind the ink since it was last erased, stroke by stroke, mapped onto
    // an image of the widget's size (what exportImage(image, 0, 0, true) gives). Strokes that
    // fell wholly outside the canvas drew nothing and are left out.
    PenEvidence penEvidence() const;

    // The double-resolution ink image itself.
    const QImage& canvasImage() const { return m_canvas; }

    // The clock behind the repaint rate; the system clock unless a test puts its own.
    void setClock(Clock clock);
    // Forgets the stroke in progress (the stroke state is kept once for the whole program).
    static void resetStrokeState();

    QMap<int, Range> ranges;

signals:
    void rangeClicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createCanvas();
    // Where a pen position falls on the tablet's own screen, in desktop pixels.
    QPointF screenPosition(const SSPenDataPacket& packet) const;
    // The whole tablet surface mapped onto the whole canvas (tablets without a screen).
    QPointF tabletToCanvas(const SSPenDataPacket& packet) const;
    void drawSegment(const QPointF& from, const QPointF& to, double width);
    // update() at most rate times a second; rate 0 repaints at once.
    void requestRepaint(int rate);

    SSDeviceContext m_deviceContext;
    QImage m_canvas;
    QPainter* m_canvasPainter = nullptr;
    QColor m_penColor = QColor(0, 0, 0, 255);
    QColor m_borderColor = QColor(50, 50, 50, 255);
    QColor m_backgroundColor = QColor(255, 255, 255, 255);
    QSize m_widthRange = QSize(1, 4);
    Clock m_clock;
    // Length of the longest stroke drawn on the canvas since it was last cleared or made,
    // in canvas pixels, counting only the parts that fall on the canvas.
    double m_longestStroke = 0;
    double m_strokeLength = 0;

    // Pen evidence of the ink on the canvas.
    void recordSample(const SSPenDataPacket& packet);
    void forgetEvidence();
    PenEvidence m_evidence;
    bool m_evidenceStrokeOpen = false;
    quint32 m_firstContactMs = 0;
};
