// Background page rendering: worker threads, each with its own Folvex handle per document.
#include "viewer/RenderPool.h"

#include "document/folvex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
#if defined(__linux__)
struct MappedPixels {
    void* address;
    size_t length;
};

void unmapPixels(void* info)
{
    auto* mapped = static_cast<MappedPixels*>(info);
    ::munmap(mapped->address, mapped->length);
    delete mapped;
}
#endif

// An ARGB32 image for a rendered page. On Linux its pixels are a mapping of their own, given
// back to the system the moment the image goes: page images come and go all the time, and
// the allocator would otherwise keep the freed megabytes of every worker thread for itself.
QImage newPageImage(int width, int height)
{
#if defined(__linux__)
    const size_t length = size_t(width) * 4 * size_t(height);
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return QImage();
    // A page image is megabytes filled at once: huge pages spare thousands of page faults.
    ::madvise(address, length, MADV_HUGEPAGE);
    auto* mapped = new MappedPixels{address, length};
    QImage image(static_cast<uchar*>(address), width, height, width * 4, QImage::Format_ARGB32, unmapPixels,
                 mapped);
    if (image.isNull())
        unmapPixels(mapped);
    return image;
#else
    return QImage(width, height, QImage::Format_ARGB32);
#endif
}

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

void RenderSource::setWanted(const void* client, const std::vector<int>& pages, size_t urgent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted.erase(std::remove_if(m_wanted.begin(), m_wanted.end(),
                                  [client](const Wish& wish) { return wish.client == client; }),
                   m_wanted.end());
    if (!pages.empty())
        m_wanted.insert(m_wanted.begin(), Wish{client, pages, std::min(urgent, pages.size())});
}

void RenderSource::addSpare(PdfHandle* handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled) {
        ClosePdf(handle);
        return;
    }
    m_spare.push_back(handle);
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
    if (m_sink && !m_cancelled) {
        for (RenderedPage& page : m_early)
            m_sink(std::move(page));
    }
    m_early.clear();
}

void RenderSource::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_sink = nullptr;
    m_wanted.clear();
    m_early.clear();
}

bool RenderSource::isCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

bool RenderSource::takeJobLocked(int* index)
{
    if (m_cancelled)
        return false;
    for (const Wish& wish : m_wanted) {
        for (size_t i = 0; i < wish.urgent; ++i) {
            if (m_taken.insert(wish.pages[i]).second) {
                *index = wish.pages[i];
                m_urgentInWork.insert(*index);
                return true;
            }
        }
    }
    if (!m_urgentInWork.empty())
        return false;
    for (const Wish& wish : m_wanted) {
        for (size_t i = wish.urgent; i < wish.pages.size(); ++i) {
            if (m_taken.insert(wish.pages[i]).second) {
                *index = wish.pages[i];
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
    m_urgentInWork.erase(page.index);
    if (m_cancelled) {
        m_taken.erase(page.index);
        return;
    }
    if (!m_sink) {
        m_early.push_back(std::move(page));
        return;
    }
    m_sink(std::move(page));
}

// ---- RenderPool -----------------------------------------------------------------------------

namespace {
// A one-page document of nothing, to draw once before any real page.
QByteArray blankDocument()
{
    const char* bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"};
    QByteArray pdf("%PDF-1.4\n");
    QByteArray xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const int start = pdf.size();
    pdf += xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(start) + "\n%%EOF\n";
    return pdf;
}

// The PDF renderer sets up process-wide colour-management state, unguarded, the first time
// it draws a page. One blank page of 72 x 72 pixels is drawn alone before any worker draws a
// real one, so that this state is made once; a slow first page holds up nobody.
bool warmUpRenderer()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        const QByteArray bytes = blankDocument();
        PdfHandle* handle = OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        PageInfo info{};
        if (handle && GetPageInfo(handle, 0, 72, &info) && info.width > 0 && info.height > 0) {
            std::vector<unsigned char> pixels(size_t(info.bytesPerRow) * size_t(info.height));
            ready = RenderPage(handle, 0, 72, pixels.data(), int(pixels.size()));
        }
        ClosePdf(handle);
    });
    return ready;
}
}  // namespace


RenderPool& RenderPool::instance()
{
    static RenderPool pool;
    return pool;
}

RenderPool::RenderPool()
{
#if defined(__GLIBC__)
    // Rendering a page allocates and frees several page-sized buffers on each worker thread.
    // With a fixed threshold every such buffer is mapped on its own and given back when freed;
    // left to itself the allocator raises the threshold and keeps the freed megabytes in each
    // thread's heap, so memory would grow with the number of workers.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // Set up the libraries underneath once, on this thread, before any worker starts: their
    // process-wide state then also outlives the workers at exit.
    warmUpRenderer();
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
            m_wake.notify_all();  // pages held back behind this one may start now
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
    if (warmUpRenderer())
        return renderCapped(handle, index, dpi);
    // Without the blank page drawn, real pages are drawn one at a time until one succeeds.
    static std::mutex firstRender;
    static std::atomic<bool> drawn{false};
    if (!drawn.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(firstRender);
        if (!drawn.load(std::memory_order_relaxed)) {
            RenderedPage page = renderCapped(handle, index, dpi);
            if (!page.image.isNull())
                drawn.store(true, std::memory_order_release);
            return page;
        }
    }
    return renderCapped(handle, index, dpi);
}

RenderedPage RenderPool::renderCapped(PdfHandle* handle, int index, double dpi)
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
    QImage image = newPageImage(info.width, info.height);
    if (image.isNull())
        return page;
    if (!RenderPage(handle, index, renderDpi, image.bits(), int(image.sizeInBytes())))
        return page;
    page.image = std::move(image);
    return page;
}
