// Background page rendering: a few worker threads shared by every open document. Each worker
// opens its own Folvex handle on a document's bytes (a handle is used by one thread only),
// renders the pages that document wants most, and hands each image to the document's sink.
// Closing a document never waits: its queue is dropped and a page still being rendered is
// thrown away when it is done.
#pragma once

#include <QByteArray>
#include <QImage>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct PdfHandle;

// A rendered page as a worker delivers it. The image may be smaller than the page's size at
// the document's resolution (a huge page is rendered coarser and scaled up when shown).
struct RenderedPage {
    int index = -1;  // 0-based
    QImage image;    // Format_ARGB32, opaque; null when the page could not be rendered
};

// One document's side of the workers: its bytes, what its viewers want rendered and where the
// images go. Shared by the document and the workers; every member is guarded by its mutex.
class RenderSource {
public:
    // spare: an open handle on bytes that the source takes over (may be null); it is handed to
    // the first worker, which spares that worker opening the document again.
    RenderSource(const QByteArray& bytes, double dpi, PdfHandle* spare);
    ~RenderSource();
    RenderSource(const RenderSource&) = delete;
    RenderSource& operator=(const RenderSource&) = delete;

    // The pages (0-based, in order of urgency) one client wants now; replaces that client's
    // earlier wish. The client most recently heard from is served first. The first urgent
    // pages are the ones on screen: while any of them is being rendered, no worker starts on
    // a page that is only wanted ahead, so the pages in view get the machine to themselves.
    void setWanted(const void* client, const std::vector<int>& pages, size_t urgent = 0);
    // Hands over one more open handle on the bytes, for the next worker that needs one.
    void addSpare(PdfHandle* handle);
    void dropClient(const void* client);
    // The page's image was let go: it may be rendered again when wanted.
    void forget(int index);
    // Called on a worker thread for every finished page, under the source's lock; pages
    // finished before it was set are handed to it at once.
    void setSink(std::function<void(RenderedPage)> sink);
    // Nothing more is rendered or delivered; workers let go of their handles.
    void cancel();
    bool isCancelled() const;

    const QByteArray& bytes() const { return m_bytes; }
    double dpi() const { return m_dpi; }

    // Largest page image a worker makes, in pixels; a larger page is rendered at a lower
    // resolution so that it fits.
    static constexpr qint64 kMaxPixels = qint64(8) << 20;

private:
    friend class RenderPool;
    // Under m_mutex: the next page to render, marked as taken; false when none is wanted.
    bool takeJobLocked(int* index);
    PdfHandle* takeSpareLocked();
    void deliver(RenderedPage page);

    const QByteArray m_bytes;  // the handles read these bytes in place
    const double m_dpi;
    mutable std::mutex m_mutex;
    struct Wish {
        const void* client;
        std::vector<int> pages;
        size_t urgent;
    };
    std::vector<Wish> m_wanted;  // most recent first
    std::set<int> m_taken;       // in work, delivered or kept
    std::set<int> m_urgentInWork;
    std::vector<PdfHandle*> m_spare;
    std::function<void(RenderedPage)> m_sink;
    std::vector<RenderedPage> m_early;  // finished before the sink was set
    bool m_cancelled = false;
};

class RenderPool {
public:
    static RenderPool& instance();
    ~RenderPool();

    // The source has (new) wishes: wake a worker.
    void wake(const std::shared_ptr<RenderSource>& source);
    int workerCount() const { return int(m_threads.size()); }

    // Renders one page on the calling thread with a handle of the caller's; used by the
    // workers and by tests. The result is capped at RenderSource::kMaxPixels.
    static RenderedPage renderPage(PdfHandle* handle, int index, double dpi);

private:
    RenderPool();
    void run();
    static RenderedPage renderCapped(PdfHandle* handle, int index, double dpi);
    // Under m_mutex: a source with a job, its job taken; drops sources that are done.
    std::shared_ptr<RenderSource> nextJobLocked(int* index);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::weak_ptr<RenderSource>> m_sources;  // most recently woken first
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
