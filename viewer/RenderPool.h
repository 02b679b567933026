// Background page rendering, shared by every open document: a few threads, each driving one
// render worker process (RenderWorker.h) that opens the document's bytes from shared memory
// and renders the pages that document wants most into shared memory. A page that crashes its
// worker, takes longer than the time limit or exhausts the worker's memory costs that one
// page (the worker is replaced); the program goes on. Each image goes to the document's sink.
// Closing a document never waits: its queue is dropped and a page still being rendered is
// thrown away when it is done. Where no worker process can be started, the threads render
// themselves, each with its own Folvex handle.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "document/folvex.h"

// A rendered page as a worker delivers it. The image may be smaller than the page's size at
// the document's resolution (a huge page is rendered coarser and scaled up when shown).
struct RenderedPage {
    int index = -1;  // 0-based
    QImage image;    // Format_ARGB32, opaque; null when the page could not be rendered
    QString failure; // why, for the user, when it could not
    bool abandoned = false;  // stopped because nobody wanted it any more: not delivered
};

// One document's side of the workers: its bytes, what its viewers want rendered and where the
// images go. Shared by the document and the workers; every member is guarded by its mutex.
class RenderSource {
public:
    // spare: an open handle on bytes that the source takes over (may be null); it is handed to
    // the first thread that renders itself, which spares it opening the document again.
    RenderSource(const QByteArray& bytes, double dpi, PdfHandle* spare);
    ~RenderSource();
    RenderSource(const RenderSource&) = delete;
    RenderSource& operator=(const RenderSource&) = delete;

    // The pages (0-based, in order of urgency) one client wants now; replaces that client's
    // earlier wish. The client most recently heard from is served first. The first urgent
    // pages are the ones on screen. Where the machine has a core for every worker and the
    // GUI, pages wanted ahead may take every worker (a page coming into view then waits for
    // at most one page of the usual kind: an unwanted slow one is stopped for it). Elsewhere
    // they never take the last idle worker, so that a page coming into view (a jump) starts
    // at once, and no worker starts on them while a page in view is being rendered, so that
    // the pages in view get the machine to themselves.
    void setWanted(const void* client, const std::vector<int>& pages, size_t urgent = 0);
    // Hands over one more open handle on the bytes, for the next worker that needs one.
    void addSpare(PdfHandle* handle);
    void dropClient(const void* client);
    // The page's image was let go: it may be rendered again when wanted.
    void forget(int index);
    // The page is still wanted by some client of a document that is still open.
    bool isWanted(int index) const;
    // A page in view is wanted that no worker has taken yet.
    bool urgentWaiting() const;
    // How long this document's pages take to render, as far as seen (ms).
    void noteRenderTime(int ms);
    int usualPageMs() const;
    // Called on a worker thread for every finished page, under the source's lock; pages
    // finished before it was set are handed to it at once.
    void setSink(std::function<void(RenderedPage)> sink);
    // Nothing more is rendered or delivered; workers let go of their handles.
    void cancel();
    bool isCancelled() const;

    const QByteArray& bytes() const { return m_bytes; }
    double dpi() const { return m_dpi; }
    // The pool's name for the document in its worker processes.
    uint32_t id() const { return m_id; }

    // Largest page image a worker makes, in pixels; a larger page is rendered at a lower
    // resolution so that it fits.
    static constexpr qint64 kMaxPixels = qint64(8) << 20;

private:
    friend class RenderPool;
    friend class WorkerProcess;
    // Under m_mutex: the next page to render, marked as taken; false when none is wanted.
    // Pages wanted only ahead are taken when ahead is true, and while pages in view are being
    // rendered only when besideUrgent is true as well.
    bool takeJobLocked(int* index, bool ahead = true, bool besideUrgent = false);
    PdfHandle* takeSpareLocked();
    void deliver(RenderedPage page);
    // A page stopped half-way because it was no longer wanted: as if never taken.
    void abandon(int index);
    // The bytes as read-only shared memory for the workers, made when first asked for: one
    // object per piece of *pieceLength bytes (written side by side, which is much faster than
    // one object written whole); empty when it cannot be made.
    std::vector<int> sharedBytes(uint64_t* pieceLength);

    const QByteArray m_bytes;  // the handles read these bytes in place
    const double m_dpi;
    const uint32_t m_id;
    std::vector<int> m_shared;  // guarded by m_mutex
    uint64_t m_pieceLength = 0;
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
    // Pages wanted ahead that finished while a page in view was still being rendered: handed
    // on after it (or once they are in view themselves), so that the page in view comes first.
    std::vector<RenderedPage> m_heldBack;
    void handOnLocked(RenderedPage page);
    void releaseHeldBackLocked();
    bool m_cancelled = false;
    int m_delivered = 0;  // pages finished so far
    std::atomic<int> m_usualPageMs{-1};
};

class WorkerProcess;

class RenderPool {
public:
    // The pool, started (with its worker processes) on first use; the program starts it at
    // once so that the workers are ready when the first document opens.
    static RenderPool& instance();
    ~RenderPool();

    // The source has (new) wishes: wake a worker.
    void wake(const std::shared_ptr<RenderSource>& source);
    int workerCount() const { return int(m_threads.size()); }

    // Limits of each worker process: the time one page may take before its worker is killed
    // and replaced, and the address space a worker may use. Tests shorten them.
    static constexpr int kPageTimeLimitMs = 20000;
    static constexpr qint64 kWorkerMemoryLimit = qint64(2) << 30;
    static void setLimits(int pageTimeLimitMs, qint64 workerMemoryLimit);
    // For tests: the worker that next renders page index (0-based) of any document has the
    // fault (renderworker::Fault) instead, once. An empty map: no faults.
    static void setTestFaults(const std::map<int, int>& faults);
    static int testFaultsLeft();
    // Process ids of the running workers (for tests and figures).
    std::vector<int> workerProcessIds() const;

    // Renders one page on the calling thread with a handle of the caller's; used where no
    // worker process runs and by tests. The result is capped at RenderSource::kMaxPixels.
    static RenderedPage renderPage(PdfHandle* handle, int index, double dpi);
    // The resolution at most dpi at which the page fits maxPixels, with its size there.
    static bool fitPage(PdfHandle* handle, int index, double dpi, qint64 maxPixels, double* renderDpi,
                        PageInfo* info);
    // Draws one blank page, so that the renderer's process-wide set-up is done once, alone.
    static bool warmUpRenderer();

private:
    RenderPool();
    void run(int slot);
    static RenderedPage renderCapped(PdfHandle* handle, int index, double dpi);
    // Under m_mutex: a source with a job, its job taken; drops sources that are done.
    std::shared_ptr<RenderSource> nextJobLocked(int* index);

    int m_busy = 0;  // threads rendering a page; guarded by m_mutex
    bool m_aheadBesideUrgent = false;  // the machine has a core for every worker and the GUI

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::weak_ptr<RenderSource>> m_sources;  // most recently woken first
    bool m_stop = false;
    std::atomic<bool> m_stopping{false};  // m_stop, for the threads outside m_mutex
    std::vector<std::unique_ptr<WorkerProcess>> m_workers;  // one per thread; guarded by m_mutex
    std::vector<std::thread> m_threads;
};
