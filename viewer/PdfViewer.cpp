// Page viewer: lays every page out from its size at opening, shows each page as a label that
// is filled as its image arrives from the background workers, and moves the strip of labels
// for scrolling and paging.
#include "viewer/PdfViewer.h"

#include "common/MarkKind.h"
#include "common/SignerLanguage.h"
#include "viewer/PdfDocument.h"
#include "viewer/RenderPool.h"
#include "viewer/STMarkArea.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Pages rendered ahead of the view in the scroll direction, and behind it. Someone reading
// page after page gets more ahead: with only as many pages ahead as there are workers, one
// slow page leaves the others idle until it arrives, and the next page is late.
constexpr int kPagesAhead = 3;
constexpr int kPagesAheadInSequence = 5;
constexpr int kPagesBehind = 1;
// Moves to the next page in a row after which the user counts as reading page after page.
constexpr int kMovesInSequence = 2;
// Why a page could not be rendered, kept on its label for painting.
const char* const kFailureProperty = "penvoraFailure";

// A page of the strip. It shows its pixmap stretched over its own size (a huge page's image
// is coarser than the page), and a plain placeholder while it has none, with a short text
// when the page could not be rendered.
class PageLabel : public QLabel {
public:
    explicit PageLabel(QWidget* parent) : QLabel(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setClipRect(event->rect());
        const QPixmap shown = pixmap(Qt::ReturnByValue);
        if (!shown.isNull()) {
            if (shown.size() == size()) {
                painter.drawPixmap(event->rect().topLeft(), shown, event->rect());
            } else {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawPixmap(QRectF(rect()), shown, QRectF(shown.rect()));
            }
            return;
        }
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QColor(200, 200, 200));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        if (!text().isEmpty()) {
            painter.setPen(QColor(90, 90, 90));
            QFont font = painter.font();
            font.setPointSize(14);
            painter.setFont(font);
            // Centred in the part of the page that is in view, so that it can be read on a
            // page larger than the viewer; the reason, when known, on the line below.
            const QRect visible = visibleRegion().boundingRect();
            const QString reason = property(kFailureProperty).toString();
            painter.drawText(visible.isEmpty() ? rect() : visible, Qt::AlignCenter | Qt::TextWordWrap,
                             reason.isEmpty() ? text() : text() + QLatin1Char('\n') + reason);
        }
    }
};
}  // namespace

PdfViewer::PdfViewer(QWidget* parent) : QWidget(parent)
{
    // The render workers start with the first viewer, so they are ready for its first page.
    RenderPool::instance();
    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_hBar->hide();
    connect(m_hBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (value != m_hOffset)
            setHorizontalOffset(value);
    });
}

PdfViewer::~PdfViewer()
{
    if (m_document)
        m_document->dropClient(this);
}

bool PdfViewer::openFile(const QString& path, const QVector<SignResult>& results, int dpi)
{
    if (m_document)
        closePdf();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    return openData(bytes, results, dpi);
}

bool PdfViewer::openData(const QByteArray& bytes, const QVector<SignResult>& results, int dpi)
{
    closePdf();
    m_fileData = bytes;
    // Another viewer over the same bytes shares its document: its sizes and rendered pages.
    m_document = PdfDocument::open(m_fileData, dpi);
    if (!m_document) {
        m_fileData.clear();
        return false;
    }
    m_pageCount = m_document->pageCount();
    connect(m_document.get(), &PdfDocument::pageReady, this, &PdfViewer::onPageReady);
    connect(m_document.get(), &PdfDocument::pageDropped, this, &PdfViewer::onPageDropped);
    connect(m_document.get(), &PdfDocument::pageSizesChanged, this, &PdfViewer::onPageSizesChanged);

    m_currentPage = 1;
    m_results.clear();
    for (const SignResult& r : results) {
        if (r.page >= 1 && r.page <= m_pageCount)
            m_results.append(r);
    }

    m_dpi = dpi;
    m_hOffset = -1;
    m_scrollDirection = 1;
    m_lastCurrent = 0;  // opening on the first page is no move
    m_pagesInSequence = 0;
    createPageLabels();
    layoutPages();
    emit pdfOpen();
    return true;
}

void PdfViewer::createPageLabels()
{
    m_pageTops.resize(m_pageCount);
    m_widestPage = 0;
    int top = 0;
    for (int i = 0; i < m_pageCount; ++i) {
        const QSize size = zoomed(m_document->pageSize(i));
        QLabel* label = new PageLabel(this);
        label->resize(size);
        label->setAttribute(Qt::WA_OpaquePaintEvent);
        // Shown when layout brings it near the view; thousands of hidden labels cost nothing.
        label->hide();
        m_pageLabels.append(label);
        m_pageTops[i] = top;
        top += size.height() + m_spacing;
        m_widestPage = qMax(m_widestPage, size.width());
        if (m_document->hasFailed(i))
            label->setProperty(kFailureProperty, m_document->failure(i));
        repaintPage(i + 1);
    }
    m_hBar->raise();
}

QVector<QImage> PdfViewer::pageImages() const
{
    QVector<QImage> images(m_pageCount);
    for (int i = 0; i < m_pageCount; ++i)
        images[i] = m_document->cachedImage(i);
    return images;
}

QSize PdfViewer::pageSize(int n) const
{
    if (n < 1 || n > m_pageCount)
        return QSize();
    return m_document->pageSize(n - 1);
}

bool PdfViewer::isPageRendered(int n) const
{
    return n >= 1 && n <= m_pageCount && m_document->hasImage(n - 1);
}

bool PdfViewer::hasPageFailed(int n) const
{
    return n >= 1 && n <= m_pageCount && m_document->hasFailed(n - 1);
}

QLabel* PdfViewer::pageLabel(int n) const
{
    if (n < 1 || n > m_pageLabels.size())
        return nullptr;
    return m_pageLabels.at(n - 1);
}

void PdfViewer::onPageReady(int index)
{
    if (QLabel* label = pageLabel(index + 1))
        label->setProperty(kFailureProperty, m_document->failure(index));
    repaintPage(index + 1);
}

void PdfViewer::onPageSizesChanged(int first, int last)
{
    if (m_pageLabels.isEmpty() || first < 0 || last >= m_pageLabels.size())
        return;
    // What the user looks at stays where it is: the page at the viewer's top edge and how
    // far into it the view is.
    const int top = -m_scrollOffset;
    const int anchor = m_scrollOffset < 0 ? pagesBetween(0, 1).first : -1;
    const int into = anchor >= 0 ? top - m_pageTops.at(anchor) : 0;
    for (int i = first; i <= last; ++i) {
        QLabel* label = m_pageLabels.at(i);
        const QSize size = zoomed(m_document->pageSize(i));
        if (label->size() != size) {
            label->resize(size);
            repaintPage(i + 1);
        }
    }
    int y = first > 0 ? m_pageTops.at(first - 1) + m_pageLabels.at(first - 1)->height() + m_spacing : 0;
    m_widestPage = 0;
    for (int i = 0; i < m_pageLabels.size(); ++i) {
        if (i >= first) {
            m_pageTops[i] = y;
            y += m_pageLabels.at(i)->height() + m_spacing;
        }
        m_widestPage = qMax(m_widestPage, m_pageLabels.at(i)->width());
    }
    if (anchor >= 0)
        m_scrollOffset = -(m_pageTops.at(anchor) + qMin(into, m_pageLabels.at(anchor)->height()));
    scrollBy(0);
}

void PdfViewer::onPageDropped(int index)
{
    // The cache let the image go: so does the label, or memory would not be bounded.
    if (QLabel* label = pageLabel(index + 1))
        label->setPixmap(QPixmap());
}

void PdfViewer::closePdf()
{
    clearMarks();
    m_results.clear();
    m_scrollOffset = 0;
    m_pageCount = 0;
    clearMask();
    if (!m_document)
        return;
    // Workers still rendering for this document finish on their own; their pages are thrown
    // away, and the document's bytes stay alive for them until then.
    m_document->dropClient(this);
    disconnect(m_document.get(), nullptr, this, nullptr);
    m_document.reset();
    m_fileData.clear();
    qDeleteAll(m_pageLabels);
    m_pageLabels.clear();
    m_pageTops.clear();
    m_widestPage = 0;
    m_hBar->hide();
    emit pdfClosed();
}

int PdfViewer::horizontalRange() const
{
    return qMax(0, m_widestPage - width());
}

void PdfViewer::setHorizontalOffset(int offset)
{
    m_hOffset = qBound(0, offset, horizontalRange());
    layoutPages();
}

void PdfViewer::scrollHorizontallyBy(int delta)
{
    if (m_pageLabels.isEmpty())
        return;
    const int current = m_hOffset < 0 ? horizontalRange() / 2 : m_hOffset;
    setHorizontalOffset(current + delta);
}

void PdfViewer::setBottomRoom(int pixels)
{
    m_bottomRoom = qMax(0, pixels);
    scrollBy(0);
}

void PdfViewer::updateHorizontalBar(int viewWidth)
{
    const int range = qMax(0, m_widestPage - viewWidth);
    if (range <= 0) {
        m_hBar->hide();
        return;
    }
    const int barHeight = m_hBar->sizeHint().height();
    // Above the bar that covers the viewer's lowest rows, so the operator can reach it.
    m_hBar->setGeometry(0, qMax(0, height() - m_bottomRoom - barHeight), viewWidth, barHeight);
    const QSignalBlocker block(m_hBar);
    m_hBar->setRange(0, range);
    m_hBar->setPageStep(viewWidth);
    m_hBar->setSingleStep(40);
    m_hBar->setValue(m_hOffset);
    m_hBar->show();
    m_hBar->raise();
}

void PdfViewer::layoutPages()
{
    if (!isVisible() || m_pageLabels.isEmpty())
        return;
    int width = qMax(this->width(), m_widestPage);
    if (QWidget* parent = parentWidget()) {
        // Never wider than the parent: pages wider than that scroll sideways instead of being
        // cut on both sides.
        if (width > parent->width())
            width = qMax(1, parent->width());
        resize(width, parent->height() - 2 * m_spacing);
        move((parent->width() - width) / 2, m_spacing);
    }
    const int range = qMax(0, m_widestPage - width);
    if (m_hOffset < 0 || m_hOffset > range)
        m_hOffset = m_hOffset < 0 ? range / 2 : range;
    const int stripWidth = qMax(width, m_widestPage);

    // Only the pages near the view are shown; the others are moved while hidden, which costs
    // nothing, so every label always stands where its page is.
    const auto near = pagesBetween(-height(), 2 * height());
    for (int i = 0; i < m_pageLabels.size(); ++i) {
        QLabel* label = m_pageLabels.at(i);
        label->move((stripWidth - label->width()) / 2 - m_hOffset, m_scrollOffset + m_pageTops.at(i));
        const bool show = i >= near.first && i <= near.second;
        if (show != label->isVisible())
            label->setVisible(show);
    }
    updateHorizontalBar(width);
    requestPages();
}

std::pair<int, int> PdfViewer::pagesBetween(int top, int bottom) const
{
    if (m_pageTops.isEmpty())
        return {0, -1};
    // In strip coordinates.
    const int from = top - m_scrollOffset;
    const int to = bottom - m_scrollOffset;
    auto first = std::upper_bound(m_pageTops.cbegin(), m_pageTops.cend(), from);
    int a = int(first - m_pageTops.cbegin()) - 1;
    if (a < 0)
        a = 0;
    // A page whose bottom is above the range does not count.
    if (m_pageTops.at(a) + m_pageLabels.at(a)->height() <= from && a + 1 < m_pageTops.size())
        ++a;
    auto last = std::lower_bound(m_pageTops.cbegin(), m_pageTops.cend(), to);
    int b = int(last - m_pageTops.cbegin()) - 1;
    b = qBound(0, b, m_pageTops.size() - 1);
    return {a, qMax(a, b)};
}

void PdfViewer::requestPages()
{
    if (!m_document || m_pageLabels.isEmpty())
        return;
    const auto shown = pagesBetween(0, height());
    // The page the user is on first, then the rest of what is in view.
    QVector<int> visible;
    const int current = qBound(shown.first, pageAtOffset() - 1, shown.second);
    visible.append(current);
    for (int i = shown.first; i <= shown.second; ++i) {
        if (i != current)
            visible.append(i);
    }
    QVector<int> ahead;
    const int forward = m_scrollDirection >= 0 ? 1 : -1;
    // A jump (or a turn) starts over with the usual few pages ahead: what lies beyond the
    // target is not known to be read next.
    if (current == m_lastCurrent + forward)
        ++m_pagesInSequence;
    else if (current != m_lastCurrent)
        m_pagesInSequence = 0;
    m_lastCurrent = current;
    const int pagesAhead = m_pagesInSequence >= kMovesInSequence ? kPagesAheadInSequence : kPagesAhead;
    const int edgeAhead = forward > 0 ? shown.second : shown.first;
    const int edgeBehind = forward > 0 ? shown.first : shown.second;
    for (int k = 1; k <= pagesAhead; ++k)
        ahead.append(edgeAhead + forward * k);
    for (int k = 1; k <= kPagesBehind; ++k)
        ahead.append(edgeBehind - forward * k);
    m_document->want(this, visible, ahead);
}

void PdfViewer::scrollBy(int delta)
{
    if (m_pageLabels.isEmpty())
        return;
    if (delta != 0)
        m_scrollDirection = delta > 0 ? 1 : -1;
    m_scrollOffset -= delta;
    if (m_scrollOffset >= m_spacing)
        m_scrollOffset = 0;
    // The last page's bottom edge never rises above the viewer's bottom row less the room kept
    // below it; this wins over the top clamp, so a strip shorter than the viewer is pushed
    // down towards the bottom.
    const int bottom = m_scrollOffset + stripHeight();
    const int lowest = rect().bottom() - m_bottomRoom;
    if (bottom < lowest)
        m_scrollOffset += lowest - bottom;
    layoutPages();
    const int page = pageAtOffset();
    if (page != m_currentPage) {
        m_currentPage = page;
        emit pageNumberChanged(page);
    }
}

void PdfViewer::setScrollOffset(int offset)
{
    m_scrollOffset = offset < m_spacing ? offset : 0;
    scrollBy(0);
}

int PdfViewer::pageAtOffset() const
{
    if (m_pageTops.isEmpty())
        return 1;
    // The page that covers the line half-way down the viewer: the first page whose bottom
    // (plus the gap after it) lies below that line.
    const int a = qAbs(m_scrollOffset);
    const int line = a - m_spacing + height() / 2;
    int n = 1;
    int lo = 0;
    int hi = m_pageTops.size() - 1;
    // Smallest i with line < tops[i] + height(i).
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (line < m_pageTops.at(mid) + m_pageLabels.at(mid)->height())
            hi = mid;
        else
            lo = mid + 1;
    }
    n = lo + 1;
    return qMin(n, m_pageLabels.size());
}

int PdfViewer::stripHeight() const
{
    if (m_pageTops.isEmpty())
        return 0;
    return m_pageTops.last() + m_pageLabels.last()->height();
}

int PdfViewer::offsetOfPage(int n) const
{
    if (n <= 1 || m_pageTops.isEmpty())
        return 0;
    return -m_pageTops.at(qMin(n, m_pageTops.size()) - 1);
}

bool PdfViewer::gotoPage(int n)
{
    if (n <= 0 || n > m_pageLabels.size())
        return false;
    m_scrollDirection = n >= m_currentPage ? 1 : -1;
    m_currentPage = n;
    m_scrollOffset = offsetOfPage(n);
    layoutPages();
    emit pageNumberChanged(n);
    return true;
}

void PdfViewer::nextPage()
{
    if (m_pageLabels.isEmpty())
        return;
    m_scrollDirection = 1;
    if (m_currentPage < m_pageLabels.size()) {
        ++m_currentPage;
        emit pageNumberChanged(m_currentPage);
    }
    m_scrollOffset = offsetOfPage(m_currentPage);
    layoutPages();
}

void PdfViewer::prevPage()
{
    if (m_pageLabels.isEmpty())
        return;
    m_scrollDirection = -1;
    if (m_currentPage > 1) {
        --m_currentPage;
        emit pageNumberChanged(m_currentPage);
    }
    m_scrollOffset = offsetOfPage(m_currentPage);
    layoutPages();
}

bool PdfViewer::pageScale(int page, double* sx, double* sy) const
{
    if (page <= 0 || page > m_pageLabels.size() || !sx || !sy)
        return false;
    // Against the page's size at the viewer's resolution, which a huge page's coarser image
    // does not change.
    const QLabel* label = m_pageLabels.at(page - 1);
    const QSize size = m_document->pageSize(page - 1);
    *sx = double(label->width()) / double(size.width());
    *sy = double(label->height()) / double(size.height());
    return true;
}

void PdfViewer::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void PdfViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Pages opened while the viewer was hidden get their places now.
    layoutPages();
}

QSize PdfViewer::zoomed(const QSize& size) const
{
    if (m_zoom == 1.0)
        return size;
    return QSize(qMax(1, qRound(size.width() * m_zoom)), qMax(1, qRound(size.height() * m_zoom)));
}

QRect PdfViewer::displayedRect(const QRect& r) const
{
    if (m_zoom == 1.0)
        return r;
    const int left = qRound(r.x() * m_zoom);
    const int top = qRound(r.y() * m_zoom);
    return QRect(left, top, qRound((r.x() + r.width()) * m_zoom) - left, qRound((r.y() + r.height()) * m_zoom) - top);
}

namespace {
const char* const kPageRectProperty = "penvoraPageRect";
}

QRect PdfViewer::markPageRect(const STMarkArea* area) const
{
    // Kept from the last placement as long as the area was not moved since: no rounding
    // creeps in from zooming back and forth.
    const QRect stored = area->property(kPageRectProperty).toRect();
    if (!stored.isNull() && displayedRect(stored) == area->geometry())
        return stored;
    if (m_zoom == 1.0)
        return area->geometry();
    const QRect g = area->geometry();
    const int left = qRound(g.x() / m_zoom);
    const int top = qRound(g.y() / m_zoom);
    return QRect(left, top, qRound((g.x() + g.width()) / m_zoom) - left, qRound((g.y() + g.height()) / m_zoom) - top);
}

void PdfViewer::setZoom(double zoom)
{
    m_fit = Fit::None;
    applyZoom(zoom);
}

void PdfViewer::fitWidth(bool enlarge)
{
    m_fit = Fit::Width;
    m_fitEnlarges = enlarge;
    m_fitParentSize = QSize();
    if (const double z = fitZoom(m_fit))
        applyZoom(z);
}

void PdfViewer::fitPage()
{
    m_fit = Fit::Page;
    m_fitEnlarges = true;
    m_fitParentSize = QSize();
    if (const double z = fitZoom(m_fit))
        applyZoom(z);
}

namespace {
const double kZoomSteps[] = {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
}

void PdfViewer::zoomIn()
{
    for (double step : kZoomSteps) {
        if (step > m_zoom * 1.001) {
            setZoom(step);
            return;
        }
    }
}

void PdfViewer::zoomOut()
{
    for (int i = int(sizeof kZoomSteps / sizeof kZoomSteps[0]) - 1; i >= 0; --i) {
        if (kZoomSteps[i] < m_zoom * 0.999) {
            setZoom(kZoomSteps[i]);
            return;
        }
    }
}

double PdfViewer::fitZoom(Fit fit) const
{
    const QWidget* parent = parentWidget();
    if (fit == Fit::None || !parent || !m_document || m_pageCount <= 0)
        return 0;
    // Room for the page and a gap on each side; a vertical scroll bar beside the parent is the
    // window's own.
    const int roomWidth = parent->width() - 2 * m_spacing;
    const int roomHeight = parent->height() - 2 * m_spacing - m_bottomRoom;
    if (roomWidth <= 0)
        return 0;
    if (fit == Fit::Width) {
        int widest = 0;
        for (int i = 0; i < m_pageCount; ++i)
            widest = qMax(widest, m_document->pageSize(i).width());
        if (widest <= 0)
            return 0;
        const double z = double(roomWidth) / widest;
        return m_fitEnlarges ? z : qMin(1.0, z);
    }
    const QSize page = m_document->pageSize(qBound(0, m_currentPage - 1, m_pageCount - 1));
    if (page.isEmpty() || roomHeight <= 0)
        return 0;
    return qMin(double(roomWidth) / page.width(), double(roomHeight) / page.height());
}

void PdfViewer::applyZoom(double zoom)
{
    zoom = qBound(kMinZoom, zoom, kMaxZoom);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    if (m_pageLabels.isEmpty()) {
        m_zoom = zoom;
        emit zoomChanged(m_zoom);
        return;
    }
    // The marks in page terms before the pages change size.
    QHash<STMarkArea*, QRect> pageRects;
    for (const QList<STMarkArea*>& areas : qAsConst(m_markAreas))
        for (STMarkArea* area : areas)
            pageRects.insert(area, markPageRect(area));
    // What the user looks at stays in view: the same point of the same page at the top.
    const int anchor = pagesBetween(0, 1).first;
    const double into = m_pageLabels.isEmpty() ? 0
                                               : double(-m_scrollOffset - m_pageTops.value(anchor)) /
                                                     qMax(1, m_pageLabels.at(anchor)->height());
    m_zoom = zoom;
    int y = 0;
    m_widestPage = 0;
    for (int i = 0; i < m_pageLabels.size(); ++i) {
        QLabel* label = m_pageLabels.at(i);
        label->resize(zoomed(m_document->pageSize(i)));
        m_pageTops[i] = y;
        y += label->height() + m_spacing;
        m_widestPage = qMax(m_widestPage, label->width());
    }
    for (auto it = pageRects.cbegin(); it != pageRects.cend(); ++it) {
        STMarkArea* area = it.key();
        area->setMinimumMarkSize(zoomed(QSize(128, 64)));
        area->setPixelsPerPoint(2.0 * m_zoom);
        area->setGeometry(displayedRect(it.value()));
        area->setProperty(kPageRectProperty, it.value());
    }
    m_scrollOffset = -(m_pageTops.value(anchor) + qRound(qMax(0.0, into) * m_pageLabels.at(anchor)->height()));
    m_hOffset = -1;
    scrollBy(0);
    emit zoomChanged(m_zoom);
}

void PdfViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A fit follows the parent's size.
    if (m_fit != Fit::None && parentWidget() && parentWidget()->size() != m_fitParentSize) {
        m_fitParentSize = parentWidget()->size();
        if (const double z = fitZoom(m_fit))
            applyZoom(z);
    }
    // A taller viewer shows more pages; they are asked for here.
    requestPages();
}

namespace {
// The keys that turn pages while the viewer has the focus: 1 forward, -1 back, 2 to the last
// page, -2 to the first, 0 none.
int pageKeyStep(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_PageDown:
        return plain ? 1 : 0;
    case Qt::Key_PageUp:
        return plain ? -1 : 0;
    case Qt::Key_Right:
        return plain ? 1 : 0;
    case Qt::Key_Left:
        return plain ? -1 : 0;
    case Qt::Key_Home:
        return plain || modifiers == Qt::ControlModifier ? -2 : 0;
    case Qt::Key_End:
        return plain || modifiers == Qt::ControlModifier ? 2 : 0;
    default:
        return 0;
    }
}
}  // namespace

bool PdfViewer::event(QEvent* event)
{
    // The page keys are the viewer's while it has the focus, even where a window binds them
    // to a button as well: a button's shortcut plays its press for a moment and swallows
    // presses that come quicker, so a held key would not keep up.
    if (event->type() == QEvent::ShortcutOverride && !m_pageLabels.isEmpty() &&
        pageKeyStep(static_cast<QKeyEvent*>(event)) != 0) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void PdfViewer::keyPressEvent(QKeyEvent* event)
{
    const int step = m_pageLabels.isEmpty() ? 0 : pageKeyStep(event);
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // One page per press, auto-repeated presses included; the pictures catch up on their own.
    if (step == 1)
        nextPage();
    else if (step == -1)
        prevPage();
    else if (step == 2)
        gotoPage(m_pageLabels.size());
    else
        gotoPage(1);
    event->accept();
}

void PdfViewer::mousePressEvent(QMouseEvent*)
{
    m_lastDragX = 0;
    m_lastDragY = 0;
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int previousX = m_lastDragX;
    const int previousY = m_lastDragY;
    m_lastDragX = event->pos().x();
    m_lastDragY = event->pos().y();
    if (previousY != 0) {
        // The pages follow the pointer, sideways too when they are wider than the view.
        if (horizontalRange() > 0 && previousX != event->pos().x())
            scrollHorizontallyBy(previousX - event->pos().x());
        scrollBy(previousY - event->pos().y());
    }
}

void PdfViewer::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl + wheel zooms, a step per notch.
        if (event->angleDelta().y() > 0)
            zoomIn();
        else if (event->angleDelta().y() < 0)
            zoomOut();
        event->accept();
        return;
    }
    if (event->angleDelta().x() != 0 && horizontalRange() > 0)
        scrollHorizontallyBy(-event->angleDelta().x());
    if (event->angleDelta().y() != 0 || event->angleDelta().x() == 0)
        scrollBy(-event->angleDelta().y());
}

STMarkArea* PdfViewer::createMarkArea(int page, int kind)
{
    auto* area = new STMarkArea(m_pageLabels.at(page - 1));
    area->setMinimumMarkSize(zoomed(QSize(128, 64)));
    area->setPixelsPerPoint(2.0 * m_zoom);
    if (kind >= MarkKind::Signature && kind <= MarkKind::SignatureAndFingerprint)
        area->setKind(kind);
    connect(area, &STMarkArea::deleteSelf, this, &PdfViewer::onMarkAreaDeleted);
    return area;
}

bool PdfViewer::addMarkAtCenter(int page, const QString& label, int kind, int width, int height)
{
    if (page <= 0 || page > m_pageLabels.size())
        return false;
    STMarkArea* area = createMarkArea(page, kind);
    area->resize(zoomed(QSize(width, height)).expandedTo(area->minimumSize()));
    area->setLabel(label);
    // Centred on the middle of what the viewer shows, wherever that falls on the page.
    const QLabel* pageLabel = m_pageLabels.at(page - 1);
    const QPoint centre = pageLabel->mapFromGlobal(mapToGlobal(rect().center()));
    area->move(centre - area->rect().center());
    area->show();
    m_markAreas[page].append(area);
    return true;
}

bool PdfViewer::addMarkAreas(const QList<MarkRecord*>& marks, bool english)
{
    const QString word = MarkKind::markWord(english);
    int number = 1;
    for (const MarkRecord* mark : marks) {
        if (!mark || mark->page < 1 || mark->page > m_pageLabels.size())
            continue;
        STMarkArea* area = createMarkArea(mark->page, mark->kind);
        area->setLabel(QStringLiteral("%1%2").arg(word).arg(number));
        // At least the mark's smallest size, in page terms as on screen.
        const QRect pageRect(mark->area.topLeft(), mark->area.size().expandedTo(QSize(128, 64)));
        const QRect shown = displayedRect(pageRect);
        area->setGeometry(QRect(shown.topLeft(), shown.size().expandedTo(area->minimumSize())));
        area->setProperty(kPageRectProperty, pageRect);
        area->show();
        m_markAreas[mark->page].append(area);
        ++number;
    }
    return true;
}

QList<MarkRecord*> PdfViewer::collectMarks() const
{
    QList<MarkRecord*> marks;
    for (auto it = m_markAreas.cbegin(); it != m_markAreas.cend(); ++it) {
        for (const STMarkArea* area : it.value())
            marks.append(new MarkRecord{it.key(), markPageRect(area), area->kind()});
    }
    return marks;
}

int PdfViewer::markCount() const
{
    int count = 0;
    for (const QList<STMarkArea*>& areas : m_markAreas)
        count += areas.size();
    return count;
}

void PdfViewer::clearMarks()
{
    for (const QList<STMarkArea*>& areas : qAsConst(m_markAreas)) {
        for (STMarkArea* area : areas) {
            area->close();
            delete area;
        }
    }
    m_markAreas.clear();
}

void PdfViewer::onMarkAreaDeleted(const QString& uuid)
{
    for (auto it = m_markAreas.begin(); it != m_markAreas.end(); ++it) {
        QList<STMarkArea*>& areas = it.value();
        auto found =
            std::find_if(areas.begin(), areas.end(), [&uuid](STMarkArea* a) { return a->uuid() == uuid; });
        if (found == areas.end())
            continue;
        STMarkArea* area = *found;
        areas.erase(found);
        area->close();
        area->deleteLater();  // it is still inside its own menu's signal
        emit markAreaIdChanged();
        break;
    }
    const QString word = MarkKind::markWord(isEnglishSelected());
    int number = 1;
    for (const QList<STMarkArea*>& areas : qAsConst(m_markAreas)) {
        for (STMarkArea* area : areas)
            area->setLabel(QStringLiteral("%1%2").arg(word).arg(number++));
    }
}

void PdfViewer::gotoMark(int k)
{
    if (k <= 0)
        return;
    int count = 0;
    for (auto it = m_markAreas.cbegin(); it != m_markAreas.cend(); ++it) {
        for (const STMarkArea* area : it.value()) {
            if (++count == k) {
                gotoPage(it.key());
                scrollBy(area->y());
                return;
            }
        }
    }
}
