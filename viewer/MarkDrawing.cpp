// The viewer's drawing mode for new marks, as an event filter over the viewer and its window.
#include "viewer/MarkDrawing.h"

#include "viewer/PdfViewer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>

namespace {
// A press and release closer than this is a click, not a drag.
constexpr int kClickDistance = 6;
}  // namespace

// The viewer is also the QObject parent, so this object doesn't outlive it under normal ownership.
MarkDrawing::MarkDrawing(PdfViewer* viewer) : QObject(viewer), m_viewer(viewer)
{
    m_viewer->installEventFilter(this);
}

MarkDrawing::~MarkDrawing()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void MarkDrawing::arm(const QSize& defaultSize)
{
    // Without pages there is nothing to press on; the mode stays off and no signal is sent.
    if (m_viewer->pageImageCount() <= 0)
        return;
    m_defaultSize = defaultSize;
    m_armed = true;
    m_page = 0;
    m_viewer->setCursor(Qt::CrossCursor);
    // Escape reaches the window, wherever the focus is.
    if (!m_window) {
        // window() returns the viewer itself when it is top-level. It already has the filter, so
        // m_window goes back to null and the next arm() looks again. Once installed, the window's
        // filter stays and lets events through while unarmed.
        m_window = m_viewer->window();
        if (m_window && m_window != m_viewer)
            m_window->installEventFilter(this);
        else
            m_window = nullptr;
    }
}

void MarkDrawing::cancel()
{
    if (!m_armed)
        return;
    // Disarmed before the signal, so a slot may call arm() again without having its new state
    // cleared.
    disarm();
    emit cancelled();
}

void MarkDrawing::disarm()
{
    m_armed = false;
    m_page = 0;
    delete m_band;
    m_band = nullptr;
    m_viewer->unsetCursor();
}

// A label's geometry is in its parent's coordinates, so this test needs the labels to be placed
// directly in the viewer's coordinates.
int MarkDrawing::pageAt(const QPoint& viewerPos) const
{
    for (int n = 1; n <= m_viewer->pageImageCount(); ++n) {
        const QLabel* label = m_viewer->pageLabel(n);
        if (label && label->isVisible() && label->geometry().contains(viewerPos))
            return n;
    }
    return 0;
}

void MarkDrawing::finish(const QPoint& viewerPos)
{
    QLabel* label = m_viewer->pageLabel(m_page);
    // Kept because disarm() sets m_page to 0 before drawn is emitted.
    const int page = m_page;
    if (!label) {
        cancel();
        return;
    }
    const QRect pageRect = label->rect();
    const QPoint end = label->mapFrom(m_viewer, viewerPos);
    QRect rect;
    // The distance is the sum of both axes: 3 across and 2 down is 5, a click; 4 and 2 is 6,
    // already a drag.
    if ((end - m_start).manhattanLength() < kClickDistance) {
        rect = QRect(m_start - QPoint(m_defaultSize.width() / 2, m_defaultSize.height() / 2), m_defaultSize);
    } else {
        // Normalizing allows drags up or to the left; the part that runs off the page is cut away.
        rect = QRect(m_start, end).normalized().intersected(pageRect);
    }
    // On the page where it fits; a mark larger than the page keeps its top-left corner there.
    if (rect.right() > pageRect.right())
        rect.moveRight(pageRect.right());
    if (rect.bottom() > pageRect.bottom())
        rect.moveBottom(pageRect.bottom());
    // Left and top come last so that they win: a mark 500 wide on a page 400 wide is first moved
    // to x -100, then back to 0.
    if (rect.left() < 0)
        rect.moveLeft(0);
    if (rect.top() < 0)
        rect.moveTop(0);
    disarm();
    emit drawn(page, rect);
}

bool MarkDrawing::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_armed)
        return false;
    // Accepting ShortcutOverride claims Escape from any shortcut bound to it, so that it arrives
    // as a KeyPress, and only that one cancels.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (event->type() == QEvent::KeyPress)
                cancel();
            event->accept();
            return true;
        }
        return false;
    }
    // The window is watched for Escape alone; its mouse events pass through.
    if (watched != m_viewer)
        return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) {
                cancel();
                return true;
            }
            m_page = pageAt(e->pos());
            if (m_page == 0) {
                cancel();
                return true;
            }
            QLabel* label = m_viewer->pageLabel(m_page);
            m_start = label->mapFrom(m_viewer, e->pos());
            // A child of the page's label, so its geometry is in the same page pixels as m_start.
            // disarm() deletes it.
            m_band = new QRubberBand(QRubberBand::Rectangle, label);
            m_band->setGeometry(QRect(m_start, QSize()));
            m_band->show();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Before a press, moves go on to the viewer; once a page is pressed they are
            // swallowed, even with the left button up.
            if (m_page == 0 || !(e->buttons() & Qt::LeftButton))
                return m_page != 0;
            QLabel* label = m_viewer->pageLabel(m_page);
            const QPoint at = label->mapFrom(m_viewer, e->pos());
            if (m_band)
                m_band->setGeometry(QRect(m_start, at).normalized().intersected(label->rect()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A release with no press on a page, such as one from a press made before arming, is
            // swallowed and the mode stays armed.
            if (m_page == 0 || e->button() != Qt::LeftButton)
                return true;
            finish(e->pos());
            return true;
        }
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return false;
    }
}
