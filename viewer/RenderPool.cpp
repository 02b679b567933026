// Background page rendering: worker threads, each with its own Folvex handle per document.
#include "viewer/RenderPool.h"

#include "document/folvex.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {
// Workers for all documents together; rendering is CPU-bound and the GUI needs a core too.
int workerCountForMachine()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::max(2u, std::min(4u, cores == 0 ? 2u : cores)));
}
}  // namespace

// ---- RenderSource ---------------------------------------------------------------------------

RenderSource::RenderSource(const QByteArray& bytes, double dpi, PdfHandle* spare) : m_bytes(bytes), m_dpi(dpi)
{
    if (spare)
        m_spare.push_back(spare);
}

RenderSource::~RenderSource()
{
    for (PdfHandle* handle : m_spare)
        ClosePdf(handle);
}

void RenderSource::setWanted(const void* client, const std::vector<int>& pages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted.erase(std::remove_if(m_wanted.begin(), m_wanted.end(),
                                  [client](const auto& entry) { return entry.first == client; }),
                   m_wanted.end());
    if (!pages.empty())
        m_wanted.insert(m_wanted.begin(), {client, pages});
}

void RenderSource::dropClient(const void* client)
{
    setWanted(client, {});
}

void RenderSource::forget(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken.erase(index);
}

void RenderSource::setSink(std::function<void(RenderedPage)> sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void RenderSource::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_sink = nullptr;
    m_wanted.clear();
}

bool RenderSource::isCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

bool RenderSource::hasJobLocked() const
{
    if (m_cancelled)
        return false;
    for (const auto& entry : m_wanted) {
        for (int index : entry.second) {
            if (!m_taken.count(index))
                return true;
        }
    }
    return false;
}

bool RenderSource::takeJobLocked(int* index)
{
    if (m_cancelled)
        return false;
    for (const auto& entry : m_wanted) {
        for (int candidate : entry.second) {
            if (m_taken.insert(candidate).second) {
                *index = candidate;
                return true;
            }
        }
    }
    return false;
}

PdfHandle* RenderSource::takeSpareLocked()
{
    if (m_spare.empty())
        return nullptr;
    PdfHandle* handle = m_spare.back();
    m_spare.pop_back();
    return handle;
}

void RenderSource::deliver(RenderedPage page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled || !m_sink) {
        m_taken.erase(page.index);
        return;
    }
    m_sink(std::move(page));
}

// ---- RenderPool -----------------------------------------------------------------------------

RenderPool& RenderPool::instance()
{
    static RenderPool pool;
    return pool;
}

RenderPool::RenderPool()
{
    const int count = workerCountForMachine();
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { run(); });
}

RenderPool::~RenderPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void RenderPool::wake(const std::shared_ptr<RenderSource>& source)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(),
                                       [&source](const std::weak_ptr<RenderSource>& s) {
                                           auto locked = s.lock();
                                           return !locked || locked == source;
                                       }),
                        m_sources.end());
        if (source)
            m_sources.insert(m_sources.begin(), source);
    }
    m_wake.notify_all();
}

std::shared_ptr<RenderSource> RenderPool::nextJobLocked(int* index)
{
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        std::shared_ptr<RenderSource> source = it->lock();
        if (!source) {
            it = m_sources.erase(it);
            continue;
        }
        std::lock_guard<std::mutex> lock(source->m_mutex);
        if (source->m_cancelled) {
            it = m_sources.erase(it);
            continue;
        }
        if (source->takeJobLocked(index))
            return source;
        ++it;
    }
    return nullptr;
}

void RenderPool::run()
{
    // This worker's handles, one per document it has worked on; a handle goes when its
    // document is closed.
    std::map<RenderSource*, std::pair<std::shared_ptr<RenderSource>, PdfHandle*>> handles;
    auto releaseClosed = [&handles] {
        for (auto it = handles.begin(); it != handles.end();) {
            if (it->second.first->isCancelled()) {
                ClosePdf(it->second.second);
                it = handles.erase(it);
            } else {
                ++it;
            }
        }
    };

    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        int index = -1;
        std::shared_ptr<RenderSource> source;
        m_wake.wait(lock, [&] {
            if (m_stop)
                return true;
            source = nextJobLocked(&index);
            if (source)
                return true;
            // Woken for a closed document: let its handle go while idle.
            for (const auto& entry : handles) {
                if (entry.second.first->isCancelled())
                    return true;
            }
            return false;
        });
        if (m_stop)
            break;
        lock.unlock();
        releaseClosed();
        if (source) {
            auto found = handles.find(source.get());
            PdfHandle* handle = found != handles.end() ? found->second.second : nullptr;
            if (!handle) {
                {
                    std::lock_guard<std::mutex> sourceLock(source->m_mutex);
                    handle = source->takeSpareLocked();
                }
                if (!handle)
                    handle = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(source->bytes().constData()),
                                               source->bytes().size());
                if (handle)
                    handles[source.get()] = {source, handle};
            }
            RenderedPage page;
            page.index = index;
            if (handle && !source->isCancelled())
                page = renderPage(handle, index, source->dpi());
            source->deliver(std::move(page));
            source.reset();
            releaseClosed();
        }
        lock.lock();
    }
    lock.unlock();
    for (auto& entry : handles)
        ClosePdf(entry.second.second);
}

RenderedPage RenderPool::renderPage(PdfHandle* handle, int index, double dpi)
{
    RenderedPage page;
    page.index = index;
    // Find a resolution whose image Folvex can make and that stays within the pixel cap.
    PageInfo info{};
    double renderDpi = dpi;
    bool sized = false;
    for (int attempt = 0; attempt < 12 && renderDpi > 0.5; ++attempt) {
        if (!GetPageInfo(handle, index, renderDpi, &info) || info.width <= 0 || info.height <= 0) {
            renderDpi /= 4;  // too large for one buffer: try much smaller
            continue;
        }
        const qint64 pixels = qint64(info.width) * info.height;
        if (pixels <= RenderSource::kMaxPixels) {
            sized = true;
            break;
        }
        renderDpi *= std::sqrt(double(RenderSource::kMaxPixels) / double(pixels)) * 0.99;
    }
    if (!sized || info.bytesPerRow != 4 * info.width)
        return page;
    QImage image(info.width, info.height, QImage::Format_ARGB32);
    if (image.isNull())
        return page;
    if (!RenderPage(handle, index, renderDpi, image.bits(), int(image.sizeInBytes())))
        return page;
    page.image = std::move(image);
    return page;
}
