// Shared open document: page sizes at opening, background rendering, a bounded page cache.
#include "viewer/PdfDocument.h"

#include "document/folvex.h"
#include "viewer/RenderPool.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <thread>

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

// Page sizes read at opening, before the rest are read in the background.
std::atomic<qint64> g_syncSizingNs{4 * 1000 * 1000};

QString unsizedReason()
{
    return QStringLiteral("页面大小无法读取");
}
}  // namespace

// Reads the sizes of pages 1 ... count - 1 on its own thread with the opening handle, and
// hands them to the document in batches.
struct PdfDocument::SizeReader {
    std::atomic<bool> stop{false};
    std::thread thread;
    // The reader starts once the first page has arrived (or after a moment): reading every
    // page of a long document beside the first page's rendering only slows that page down.
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    void start()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            started = true;
        }
        wake.notify_all();
    }
    void waitForStart()
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(300), [this] { return started || stop; });
    }
    ~SizeReader()
    {
        stop = true;
        start();
        if (thread.joinable())
            thread.join();  // it stops within one page
    }
};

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
    // Every viewer starts on the first page: a worker opens the bytes and renders it while
    // they are opened here, not after.
    auto source = std::make_shared<RenderSource>(bytes, dpi, nullptr);
    source->setWanted(openingClient(), {0}, 1);
    RenderPool::instance().wake(source);
    PdfHandle* handle = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    const int count = handle ? GetPageCounts(handle) : 0;
    if (count <= 0) {
        if (handle)
            ClosePdf(handle);
        source->cancel();
        RenderPool::instance().wake(nullptr);
        return nullptr;
    }

    // The first pages are measured here, as many as a few milliseconds allow (every page of a
    // short document); the rest on a thread of their own. Until a page is measured it has the
    // size of the last page measured (A4 when even the first cannot be).
    QVector<QSize> sizes(count);
    QVector<int> unsized;
    QSize fallback(int(std::lround(8.27 * dpi)), int(std::lround(11.69 * dpi)));
    int known = 0;
    QElapsedTimer clock;
    clock.start();
    while (known < count && (known == 0 || clock.nsecsElapsed() < g_syncSizingNs)) {
        QSize size = measurePage(handle, known, dpi);
        if (size.isEmpty()) {
            size = fallback;
            unsized.append(known);
        }
        sizes[known++] = size;
        fallback = size;
    }
    for (int i = known; i < count; ++i)
        sizes[i] = fallback;
    std::shared_ptr<PdfDocument> document(new PdfDocument(bytes, dpi, std::move(sizes), std::move(source)));
    document->m_sizesKnown = known;
    for (int index : unsized) {
        document->m_unsized.insert(index);
        document->m_failed.insert(index, unsizedReason());
    }
    if (known < count) {
        document->m_sizeReader = std::make_unique<SizeReader>();
        SizeReader* reader = document->m_sizeReader.get();
        PdfDocument* target = document.get();
        reader->thread = std::thread([reader, target, handle, count, dpi, known, fallback]() mutable {
            reader->waitForStart();
            int next = known;
            // Small batches first, so that the pages near the start are right soon.
            int batchSize = 64;
            while (next < count && !reader->stop) {
                const int from = next;
                QVector<QSize> batch;
                QVector<int> failed;
                while (next < count && batch.size() < batchSize && !reader->stop) {
                    QSize size = measurePage(handle, next, dpi);
                    if (size.isEmpty()) {
                        size = fallback;
                        failed.append(next);
                    }
                    batch.append(size);
                    fallback = size;
                    ++next;
                }
                if (reader->stop)
                    break;
                batchSize = std::min(batchSize * 4, 4096);
                // The document joins this thread before it goes, so it is alive here; the call
                // is run on the document's thread.
                QMetaObject::invokeMethod(
                    target, [target, from, batch, failed] { target->receiveSizes(from, batch, failed); },
                    Qt::QueuedConnection);
            }
            ClosePdf(handle);
        });
    } else {
        ClosePdf(handle);
    }
    live.push_back(document);
    return document;
}

void PdfDocument::setSyncSizingBudget(qint64 nanoseconds)
{
    g_syncSizingNs = nanoseconds;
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
    m_sizeReader.reset();
    m_source->cancel();
    RenderPool::instance().wake(nullptr);  // idle workers let go of the document
}

void PdfDocument::receiveSizes(int first, const QVector<QSize>& sizes, const QVector<int>& unsized)
{
    if (first < 0 || first + sizes.size() > pageCount() || sizes.isEmpty())
        return;
    int changedFrom = -1;
    int changedTo = -1;
    auto set = [&](int index, const QSize& size) {
        if (m_sizes[index] == size)
            return;
        m_sizes[index] = size;
        if (changedFrom < 0)
            changedFrom = index;
        changedTo = index;
    };
    for (int k = 0; k < sizes.size(); ++k)
        set(first + k, sizes[k]);
    for (int index : unsized) {
        m_unsized.insert(index);
        m_failed.insert(index, unsizedReason());
    }
    m_sizesKnown = std::max(m_sizesKnown, first + int(sizes.size()));
    // The pages still unknown look like the last one known.
    const QSize estimate = m_sizes[m_sizesKnown - 1];
    for (int index = m_sizesKnown; index < pageCount(); ++index)
        set(index, estimate);
    if (changedFrom >= 0)
        emit pageSizesChanged(changedFrom, changedTo);
    for (int index : unsized)
        emit pageReady(index);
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
    QSet<int>& wished = m_wished[client];
    wished.clear();
    QSet<int>& next = m_next[client];
    next.clear();
    for (int index : ahead) {
        if (next.size() >= kKeptAhead)
            break;
        next.insert(index);
    }
    for (int index : visible)
        wished.insert(index);
    for (int index : ahead)
        wished.insert(index);
    forgetUnwantedFailures();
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
    m_wished.remove(client);
    m_next.remove(client);
    m_source->dropClient(client);
    forgetUnwantedFailures();
}

void PdfDocument::forgetUnwantedFailures()
{
    // A page that failed is not tried again while it is wanted (a page that hangs costs one
    // time limit, not a loop); once no viewer wants it, it may be tried again later.
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        bool wanted = m_unsized.contains(it.key());
        for (auto w = m_wished.cbegin(); !wanted && w != m_wished.cend(); ++w)
            wanted = w->contains(it.key());
        if (wanted) {
            ++it;
            continue;
        }
        m_source->forget(it.key());
        it = m_failed.erase(it);
    }
}

void PdfDocument::receive(RenderedPage page)
{
    if (m_sizeReader)
        m_sizeReader->start();
    const int index = page.index;
    if (index < 0 || index >= pageCount())
        return;
    if (page.image.isNull()) {
        m_failed.insert(index, page.failure.isEmpty() ? QStringLiteral("页面无法渲染") : page.failure);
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
    // Pages a viewer shows or will show next stay whatever they cost: letting one go would
    // only have it rendered again at once, round and round. The rest go oldest first.
    QSet<int> wished;
    for (const QSet<int>& pages : qAsConst(m_next))
        wished.unite(pages);
    for (const QSet<int>& pages : qAsConst(m_shown))
        wished.unite(pages);
    std::vector<std::pair<quint64, int>> order;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it) {
        if (!wished.contains(it.key()))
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
