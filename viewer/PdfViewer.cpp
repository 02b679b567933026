// Page viewer: renders every page once at opening through Folvex, shows each page as a label
// and moves the strip of labels for scrolling and paging.
#include "viewer/PdfViewer.h"

#include "document/folvex.h"

#include "common/MarkKind.h"
#include "common/SignerLanguage.h"
#include "viewer/STMarkArea.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
// Only the first pages of a longer document are shown; this bounds memory.
constexpr int kMaxPages = 100;

// A pixmap of an opaque page image. The page is rendered on opaque white, so its pixels can be
// read as RGB32, which a raster pixmap takes as it is: the pixmap then shares the page image's
// pixels instead of holding a converted copy. The shared image is kept alive by the pixmap
// (released in the cleanup function), and writing to the page image would detach it first.
void releaseSharedPage(void* page)
{
    delete static_cast<QImage*>(page);
}

QPixmap opaquePagePixmap(const QImage& page)
{
    QImage* keep = new QImage(page);
    const QImage opaqueView(keep->constBits(), keep->width(), keep->height(), keep->bytesPerLine(),
                            QImage::Format_RGB32, releaseSharedPage, keep);
    return QPixmap::fromImage(opaqueView);
}
void freePageBuffer(void* buffer)
{
    std::free(buffer);
}

// An ARGB32 image of the page's size whose pixels live in a buffer of their own. On Linux the
// buffer is aligned for huge pages and asked to use them: a page image is several megabytes
// and stays for as long as the document is open, and huge pages spare the thousands of
// small page faults that filling it would otherwise take.
QImage newPageImage(int width, int height)
{
    const size_t bytes = size_t(width) * 4 * size_t(height);
#if defined(__linux__)
    constexpr size_t kHuge = size_t(2) << 20;
    void* buffer = nullptr;
    if (bytes >= kHuge && posix_memalign(&buffer, kHuge, (bytes + kHuge - 1) / kHuge * kHuge) == 0) {
        madvise(buffer, (bytes + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
        QImage image(static_cast<uchar*>(buffer), width, height, width * 4, QImage::Format_ARGB32,
                     freePageBuffer, buffer);
        if (!image.isNull())
            return image;
        std::free(buffer);
        return QImage();
    }
#else
    Q_UNUSED(bytes);
#endif
    return QImage(width, height, QImage::Format_ARGB32);
}
}  // namespace

PdfViewer::PdfViewer(QWidget* parent) : QWidget(parent) {}

PdfViewer::~PdfViewer()
{
    if (m_handle)
        ClosePdf(m_handle);
}

bool PdfViewer::openFile(const QString& path, const QVector<SignResult>& results, int dpi)
{
    if (m_handle)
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
    m_handle =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(m_fileData.constData()), m_fileData.size());
    if (!m_handle) {
        m_fileData.clear();
        return false;
    }
    m_pageCount = GetPageCounts(m_handle);
    if (m_pageCount > kMaxPages)
        m_pageCount = kMaxPages;
    if (m_pageCount <= 0) {
        ClosePdf(m_handle);
        m_handle = nullptr;
        m_fileData.clear();
        m_pageCount = 0;
        return false;
    }

    m_currentPage = 1;
    m_results.clear();
    for (const SignResult& r : results) {
        if (r.page >= 1 && r.page <= m_pageCount)
            m_results.append(r);
    }

    m_dpi = dpi;
    renderPages();
    createPageLabels();
    layoutPages();
    emit pdfOpen();
    return true;
}

void PdfViewer::renderPages()
{
    m_pageImages.clear();
    if (!m_handle || m_pageCount <= 0)
        return;
    m_pageImages.reserve(m_pageCount);
    for (int i = 0; i < m_pageCount; ++i) {
        PageInfo info{};
        if (!GetPageInfo(m_handle, i, m_dpi, &info))
            break;
        const qint64 bytes = qint64(info.height) * info.bytesPerRow;
        if (info.width <= 0 || info.height <= 0 || info.bytesPerRow != 4 * info.width || bytes > INT_MAX)
            break;  // no image of this size can be made
        // Rendered straight into the image's own pixels: an ARGB32 row of width pixels is
        // exactly bytesPerRow long, so no second buffer and no copy are needed.
        QImage image = newPageImage(info.width, info.height);
        if (image.isNull())
            break;
        if (!RenderPage(m_handle, i, m_dpi, image.bits(), static_cast<int>(bytes))) {
            // A white page of the right size keeps later pages on their page numbers, so marks
            // and stamps still land on the pages they were meant for.
            image.fill(Qt::white);
        }
        m_pageImages.append(image);
    }
}

void PdfViewer::createPageLabels()
{
    for (int i = 0; i < m_pageImages.size(); ++i) {
        const QPixmap pixmap = opaquePagePixmap(m_pageImages.at(i));
        if (pixmap.isNull())
            continue;
        QLabel* label = new QLabel(this);
        label->resize(pixmap.size());
        label->setPixmap(pixmap);
        label->show();
        m_pageLabels.append(label);
        repaintPage(m_pageLabels.size());
    }
}

QPixmap PdfViewer::cleanPagePixmap(int n) const
{
    return opaquePagePixmap(m_pageImages.at(n - 1));
}

QLabel* PdfViewer::pageLabel(int n) const
{
    if (n < 1 || n > m_pageLabels.size())
        return nullptr;
    return m_pageLabels.at(n - 1);
}

void PdfViewer::closePdf()
{
    clearMarks();
    m_pageImages.clear();
    m_results.clear();
    m_scrollOffset = 0;
    m_pageCount = 0;
    clearMask();
    if (!m_handle)
        return;
    ClosePdf(m_handle);
    m_handle = nullptr;
    m_fileData.clear();
    qDeleteAll(m_pageLabels);
    m_pageLabels.clear();
    emit pdfClosed();
}

void PdfViewer::layoutPages()
{
    if (!isVisible() || m_pageImages.isEmpty())
        return;
    int width = this->width();
    for (const QImage& image : m_pageImages)
        width = qMax(width, image.width());
    if (QWidget* parent = parentWidget()) {
        resize(width, parent->height() - 2 * m_spacing);
        move((parent->width() - width) / 2, m_spacing);
    }
    int y = m_scrollOffset;
    for (QLabel* label : m_pageLabels) {
        label->move((width - label->width()) / 2, y);
        y += label->height() + m_spacing;
    }
}

void PdfViewer::scrollBy(int delta)
{
    if (m_pageLabels.isEmpty())
        return;
    m_scrollOffset -= delta;
    if (m_scrollOffset >= m_spacing)
        m_scrollOffset = 0;
    // The last page's bottom edge never rises above the viewer's bottom row; this wins over
    // the top clamp, so a strip shorter than the viewer is pushed down to the bottom. The
    // bottom is taken where the strip will be at the new offset, not where its labels stand.
    const int bottom = m_scrollOffset + stripHeight();
    if (bottom < rect().bottom())
        m_scrollOffset += rect().bottom() - bottom;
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
    const int a = qAbs(m_scrollOffset);
    const int h = height();
    int s = 0;
    int n = 1;
    for (const QLabel* label : m_pageLabels) {
        if (a < m_spacing - h / 2 + label->height() + s)
            break;
        n += 1;
        s += label->height() + m_spacing;
    }
    // A strip pushed down below the top (shorter than the viewer) would otherwise count past
    // its last page.
    return qMin(n, m_pageLabels.size());
}

int PdfViewer::stripHeight() const
{
    int height = 0;
    for (const QLabel* label : m_pageLabels)
        height += label->height() + m_spacing;
    return m_pageLabels.isEmpty() ? 0 : height - m_spacing;
}

int PdfViewer::offsetOfPage(int n) const
{
    int offset = 0;
    for (int i = 0; i < n - 1 && i < m_pageLabels.size(); ++i)
        offset -= m_pageLabels.at(i)->height() + m_spacing;
    return offset;
}

bool PdfViewer::gotoPage(int n)
{
    if (n <= 0 || n > m_pageLabels.size())
        return false;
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
    if (m_currentPage > 1) {
        --m_currentPage;
        emit pageNumberChanged(m_currentPage);
    }
    m_scrollOffset = offsetOfPage(m_currentPage);
    layoutPages();
}

bool PdfViewer::pageScale(int page, double* sx, double* sy) const
{
    if (page <= 0 || page > m_pageLabels.size() || !sx || !sy || page > m_pageImages.size())
        return false;
    const QLabel* label = m_pageLabels.at(page - 1);
    const QImage& image = m_pageImages.at(page - 1);
    *sx = double(label->width()) / double(image.width());
    *sy = double(label->height()) / double(image.height());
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

void PdfViewer::mousePressEvent(QMouseEvent*)
{
    m_lastDragX = 0;
    m_lastDragY = 0;
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int previousY = m_lastDragY;
    m_lastDragX = event->pos().x();
    m_lastDragY = event->pos().y();
    if (previousY != 0)
        scrollBy(previousY - event->pos().y());
}

void PdfViewer::wheelEvent(QWheelEvent* event)
{
    scrollBy(-event->angleDelta().y());
}

STMarkArea* PdfViewer::createMarkArea(int page, int kind)
{
    auto* area = new STMarkArea(m_pageLabels.at(page - 1));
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
    area->resize(width, height);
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
        area->resize(mark->area.size());
        area->move(mark->area.topLeft());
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
            marks.append(new MarkRecord{it.key(), QRect(area->pos(), area->size()), area->kind()});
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
