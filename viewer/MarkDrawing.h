// Drawing a mark with the mouse: once armed, pressing on a page and dragging draws the mark's
// rectangle (a rubber band follows the pointer); a click without dragging asks for the default
// size centred where it was clicked. Escape, or a press beside the pages, gives up.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class PdfViewer;
class QRubberBand;

class MarkDrawing : public QObject {
    Q_OBJECT

public:
    explicit MarkDrawing(PdfViewer* viewer);
    ~MarkDrawing() override;

    // Waits for the next press on a page; defaultSize is a click's mark, in page pixels.
    void arm(const QSize& defaultSize);
    void cancel();
    bool isArmed() const { return m_armed; }

signals:
    // A rectangle in pixels of page (1-based), inside the page.
    void drawn(int page, const QRect& rect);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page under a point of the viewer, 0 for none.
    int pageAt(const QPoint& viewerPos) const;
    void finish(const QPoint& viewerPos);
    void disarm();

    PdfViewer* m_viewer;
    QWidget* m_window = nullptr;
    bool m_armed = false;
    int m_page = 0;  // the page a press started on; 0 before the press
    QPoint m_start;  // in that page's pixels
    QSize m_defaultSize;
    QRubberBand* m_band = nullptr;
};
