// Shared open document: page sizes at opening, background rendering, a bounded page cache.
#include "viewer/PdfDocument.h"

#include "document/folvex.h"
#include "viewer/RenderPool.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace {
// Documents that viewers hold now, so a second viewer over the same bytes shares them.
std::vector<std::weak_ptr<PdfDocument>>& liveDocuments()
{
    static std::vector<std::weak_ptr<PdfDocument>> documents;
    return documents;
}

// The wish made at opening, before any viewer has said what it shows.
const void* openingClient()
{
    static const char key = 0;
    return &key;
}

// Size of a page at dpi in pixels. A page too large for one image at dpi is measured at a
// lower resolution and scaled; null when Folvex cannot size it at all.
QSize measurePage(PdfHandle* handle, int index, double dpi)
{
    PageInfo info{};
    if (GetPageInfo(handle, index, dpi, &info) && info.width > 0 && info.height > 0)
        return QSize(info.width, info.height);
    for (double low = dpi / 8; low >= 0.5; low /= 8) {
        if (GetPageInfo(handle, index, low, &info) && info.width > 0 && info.height > 0) {
            const double scale = dpi / low;
            return QSize(int(std::min(1e7, std::ceil(info.width * scale))),
                         int(std::min(1e7, std::ceil(info.height * scale))));
        }
    }
    return QSize();
}
}  // namespace

std::shared_ptr<PdfDocument> PdfDocument::open(const QByteArray& bytes, double dpi)
{
    auto& live = liveDocuments();
    live.erase(std::remove_if(live.begin(), live.end(), [](const auto& d) { return d.expired(); }), live.end());
    for (const auto& weak : live) {
        std::shared_ptr<PdfDocument> document = weak.lock();
        // The same shared buffer cannot differ in content, so pointers decide.
        if (document && document->m_dpi == dpi && document->m_bytes.size() == bytes.size() &&
            document->m_bytes.constData() == bytes.constData())
            return document;
    }

    if (bytes.isEmpty())
        return nullptr;
    PdfHandle* handle = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    if (!handle)
        return nullptr;
    const int count = GetPageCounts(handle);
    if (count <= 0) {
        ClosePdf(handle);
        return nullptr;
    }
    // Every viewer starts on the first page: a worker renders it while the sizes of all the
    // pages are read here, on a handle of its own.
    auto source = std::make_shared<RenderSource>(bytes, dpi, nullptr);
    source->setWanted(openingClient(), {0}, 1);
    RenderPool::instance().wake(source);

    QVector<QSize> sizes(count);
    QSet<int> unsized;
    // A page Folvex cannot size keeps its place with the size of the page before it (or A4),
    // so every later page keeps its number.
    QSize fallback(int(std::lround(8.27 * dpi)), int(std::lround(11.69 * dpi)));
    for (int i = 0; i < count; ++i) {
        QSize size = measurePage(handle, i, dpi);
        if (size.isEmpty()) {
            size = fallback;
            unsized.insert(i);
        }
        sizes[i] = size;
        fallback = size;
    }
    // The opening handle goes to the next worker that needs one; the GUI thread renders nothing.
    source->addSpare(handle);
    std::shared_ptr<PdfDocument> document(new PdfDocument(bytes, dpi, std::move(sizes), std::move(source)));
    document->m_failed = unsized;
    live.push_back(document);
    return document;
}

PdfDocument::PdfDocument(const QByteArray& bytes, double dpi, QVector<QSize> sizes,
                         std::shared_ptr<RenderSource> source)
    : m_bytes(bytes), m_dpi(dpi), m_sizes(std::move(sizes)), m_source(std::move(source))
{
    m_source->setSink([this](RenderedPage page) {
        // On a worker thread, under the source's lock: the document is alive until it has
        // cancelled the source, and a queued call to a deleted document is discarded.
        QMetaObject::invokeMethod(
            this, [this, page = std::move(page)]() mutable { receive(std::move(page)); }, Qt::QueuedConnection);
    });
}

PdfDocument::~PdfDocument()
{
    m_source->cancel();
    RenderPool::instance().wake(nullptr);  // idle workers let go of their handles
}

QImage PdfDocument::image(int index)
{
    auto it = m_cache.find(index);
    if (it == m_cache.end())
        return QImage();
    it->lastUse = ++m_clock;
    return it->image;
}

void PdfDocument::want(const void* client, const QVector<int>& visible, const QVector<int>& ahead)
{
    // From now on the viewers say what they need.
    m_source->dropClient(openingClient());
    QSet<int>& shown = m_shown[client];
    shown.clear();
    std::vector<int> pages;
    pages.reserve(size_t(visible.size() + ahead.size()));
    for (int index : visible) {
        if (index < 0 || index >= pageCount())
            continue;
        shown.insert(index);
        auto it = m_cache.find(index);
        if (it != m_cache.end())
            it->lastUse = ++m_clock;
        else if (!m_failed.contains(index))
            pages.push_back(index);
    }
    const size_t urgent = pages.size();
    for (int index : ahead) {
        if (index >= 0 && index < pageCount() && !m_cache.contains(index) && !m_failed.contains(index))
            pages.push_back(index);
    }
    m_source->setWanted(client, pages, urgent);
    if (!pages.empty())
        RenderPool::instance().wake(m_source);
}

void PdfDocument::dropClient(const void* client)
{
    m_shown.remove(client);
    m_source->dropClient(client);
}

void PdfDocument::receive(RenderedPage page)
{
    const int index = page.index;
    if (index < 0 || index >= pageCount())
        return;
    if (page.image.isNull()) {
        m_failed.insert(index);
        emit pageReady(index);
        return;
    }
    Entry entry;
    entry.bytes = page.image.sizeInBytes();
    entry.image = std::move(page.image);
    entry.lastUse = ++m_clock;
    m_cachedBytes += entry.bytes;
    m_cache.insert(index, std::move(entry));
    evict();
    if (m_cache.contains(index))
        emit pageReady(index);
}

void PdfDocument::evict()
{
    if (m_cachedBytes <= kCacheBudget)
        return;
    QSet<int> shown;
    for (const QSet<int>& pages : qAsConst(m_shown))
        shown.unite(pages);
    // Oldest first; pages on screen stay whatever they cost.
    std::vector<std::pair<quint64, int>> order;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        if (!shown.contains(it.key()))
            order.emplace_back(it->lastUse, it.key());
    }
    std::sort(order.begin(), order.end());
    for (const auto& victim : order) {
        if (m_cachedBytes <= kCacheBudget)
            break;
        m_cachedBytes -= m_cache.value(victim.second).bytes;
        m_cache.remove(victim.second);
        m_source->forget(victim.second);
        emit pageDropped(victim.second);
    }
}
