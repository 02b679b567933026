// Background page rendering: threads driving render worker processes (or, where none can
// be started, rendering themselves with a Folvex handle per document).
#include "viewer/RenderPool.h"

#include "document/folvex.h"
#include "viewer/RenderWorker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <cmath>
#include <map>

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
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

#if defined(__linux__)
// Shared memory the workers render pages into. Each buffer is mapped here once, read-only,
// and lives on after its page image: a page image gone gives its buffer back for the next
// page, so pages do not cost fresh memory (zeroed, faulted in on both sides) every time.
// A few free buffers are kept; the rest go back to the system. Buffers are sealed against
// shrinking, so no worker can pull pages out from under the images shown here.
class PixelBuffers {
public:
    struct Buffer {
        int fd = -1;
        uchar* address = nullptr;
        size_t extent = 0;  // bytes that may hold memory (used since it was last trimmed)
    };
    // Room for the largest page image a worker makes.
    static constexpr size_t kCapacity = size_t(RenderSource::kMaxPixels) * 4;
    // A buffer made afresh costs the worker its page's worth of page faults, so a few are kept.
    // Paging through lets go of about one image for every page it asks for: two kept free are
    // as fast as four, and each one more holds a whole page of memory.
    static constexpr size_t kKeptFree = 2;

    static PixelBuffers& instance()
    {
        static PixelBuffers* const buffers = new PixelBuffers;  // outlives images freed at exit
        return *buffers;
    }

    // A free buffer, or a new one; null when none can be made.
    Buffer* take()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                Buffer* buffer = m_free.back();
                m_free.pop_back();
                return buffer;
            }
        }
        const int fd = ::memfd_create("penvora-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return nullptr;
        void* address = MAP_FAILED;
        if (::ftruncate(fd, off_t(kCapacity)) == 0 &&
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
            address = ::mmap(nullptr, kCapacity, PROT_READ, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        return new Buffer{fd, static_cast<uchar*>(address), 0};
    }

    void giveBack(Buffer* buffer)
    {
        if (!buffer)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_free.size() < kKeptFree) {
                m_free.push_back(buffer);
                return;
            }
        }
        destroy(buffer);
    }

    // A page of length bytes arrived in the buffer: its memory beyond them, left from a larger
    // page, goes back to the system; its pages are mapped here before the GUI paints them.
    static void used(Buffer* buffer, size_t length)
    {
        if (buffer->extent > length + (size_t(1) << 20))
            ::fallocate(buffer->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(length),
                        off_t(buffer->extent - length));
        buffer->extent = length;
#if defined(MADV_POPULATE_READ)
        ::madvise(buffer->address, length, MADV_POPULATE_READ);
#endif
    }

    // One free buffer with memory for a page of length bytes, so that the first page opened
    // finds its buffer ready.
    void prepare(size_t length)
    {
        Buffer* buffer = take();
        if (!buffer)
            return;
        if (::fallocate(buffer->fd, 0, 0, off_t(length)) == 0)
            buffer->extent = std::max(buffer->extent, length);
        giveBack(buffer);
    }

private:
    static void destroy(Buffer* buffer)
    {
        ::munmap(buffer->address, kCapacity);
        ::close(buffer->fd);
        delete buffer;
    }

    std::mutex m_mutex;
    std::vector<Buffer*> m_free;
};

void giveBackPixels(void* buffer)
{
    PixelBuffers::instance().giveBack(static_cast<PixelBuffers::Buffer*>(buffer));
}
#endif

// Limits and test faults, read by every thread.
std::atomic<int> g_pageTimeLimitMs{RenderPool::kPageTimeLimitMs};
std::atomic<qint64> g_workerMemoryLimit{RenderPool::kWorkerMemoryLimit};
std::mutex g_faultMutex;
std::map<int, int> g_faults;

// Each fault is had once, by the first render of its page.
int takeFault(int index)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    auto found = g_faults.find(index);
    if (found == g_faults.end())
        return 0;
    const int fault = found->second;
    g_faults.erase(found);
    return fault;
}

std::atomic<uint32_t> g_nextSourceId{1};
}  // namespace

#if defined(__linux__)
// One render worker process and its channel, driven by one pool thread.
class WorkerProcess {
public:
    // Only a slow page is stopped: replacing the worker (starting it, opening the document
    // again) costs more than finishing a page of the usual kind. While a page in view waits
    // for a worker (every worker is busy), a page nobody wants any more is stopped sooner:
    // once it has taken a few times as long as this document's pages usually take.
    static constexpr std::chrono::milliseconds kAbandonAfter{1000};
    static constexpr int kAbandonForWaitingMs = 60;

    ~WorkerProcess() { stop(); }

    bool alive() const { return m_pid > 0; }
    int pid() const { return m_pid; }

    // Starts the program again as a worker; false when it cannot be started.
    bool start()
    {
        stop();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        // The worker's end becomes its descriptor 3; every other descriptor of this process
        // stays closed to it (a worker holding another's channel would hide that one's end).
        int child = pair[1];
        if (child == 3) {
            child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
            ::close(pair[1]);
            if (child < 0) {
                ::close(pair[0]);
                return false;
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child, 3);
        const std::string limit = std::to_string(g_workerMemoryLimit.load());
        // This very executable (even if its file was replaced since), under its own name.
        const char* program = "/proc/self/exe";
        // Kept for the life of the process: workers may still be started while it exits.
        static const std::string* const name = [] {
            char path[4096] = {};
            const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
            return new std::string(length > 0 ? std::string(path, size_t(length)) : std::string("/proc/self/exe"));
        }();
        char* arguments[] = {const_cast<char*>(name->c_str()), const_cast<char*>(kRenderWorkerArgument),
                             const_cast<char*>("3"), const_cast<char*>(limit.c_str()), nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, program, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(child);
        if (failed != 0) {
            ::close(pair[0]);
            return false;
        }
        m_pid = pid;
        m_channel = pair[0];
        return true;
    }

    // Ends the worker at once; its wait status (0 when none ran).
    int stop()
    {
        int status = 0;
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (m_channel >= 0)
            ::close(m_channel);
        m_pid = -1;
        m_channel = -1;
        m_open.clear();
        return status;
    }

    // Kills the worker from another thread (the pool is going); the driving thread sees its
    // channel close.
    void interrupt()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }

    void closeDocument(uint32_t id)
    {
        if (!m_open.erase(id) || !alive())
            return;
        renderworker::Request request;
        request.type = renderworker::kClose;
        request.document = id;
        renderworker::sendMessage(m_channel, &request, sizeof request, -1);
    }

    RenderedPage render(RenderSource& source, int index, int fault)
    {
        using namespace renderworker;
        RenderedPage page;
        page.index = index;
        if (!m_open.count(source.id())) {
            Request open;
            open.type = kOpen;
            open.document = source.id();
            open.length = uint64_t(source.bytes().size());
            const std::vector<int> pieces = source.sharedBytes(&open.piece);
            if (pieces.empty() || !sendMessage(m_channel, &open, sizeof open, pieces.data(), int(pieces.size()))) {
                page.failure = describeEnd(stop());
                return page;
            }
            m_open.insert(source.id());
        }
        Request request;
        request.type = kRender;
        request.document = source.id();
        request.page = index;
        request.fault = fault;
        request.dpi = source.dpi();
        request.maxPixels = RenderSource::kMaxPixels;
        // The pixels go into a buffer of ours where one can be had (given back unless the
        // page arrives in it), otherwise into one the worker makes.
        PixelBuffers::Buffer* buffer = PixelBuffers::instance().take();
        struct Held {
            PixelBuffers::Buffer*& buffer;
            ~Held() { PixelBuffers::instance().giveBack(buffer); }
        } held{buffer};
        request.length = buffer ? PixelBuffers::kCapacity : 0;
        if (!sendMessage(m_channel, &request, sizeof request, buffer ? buffer->fd : -1)) {
            page.failure = describeEnd(stop());
            return page;
        }

        const int limitMs = g_pageTimeLimitMs.load();
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + std::chrono::milliseconds(limitMs);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (left.count() <= 0) {
                stop();
                page.failure = QStringLiteral("渲染超过 %1 秒，已停止").arg(limitMs / 1000.0, 0, 'g', 3);
                return page;
            }
            // A slow page nobody wants any more (the user jumped away, the document closed)
            // is stopped rather than finished: the worker is replaced, which costs less.
            const auto patience =
                source.urgentWaiting()
                    ? std::min(kAbandonAfter, std::chrono::milliseconds(
                                                  std::max(kAbandonForWaitingMs, 4 * source.usualPageMs())))
                    : kAbandonAfter;
            if (now - started >= patience && !source.isWanted(index)) {
                stop();
                page.abandoned = true;
                return page;
            }
            pollfd wait{m_channel, POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(std::min<qint64>(left.count(), 20)));
            if (ready > 0)
                break;
            if (ready < 0 && errno != EINTR) {
                page.failure = describeEnd(stop());
                return page;
            }
        }
        source.noteRenderTime(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count()));
        Reply reply;
        int pixels = -1;
        const long received = receiveMessage(m_channel, &reply, sizeof reply, &pixels);
        if (received <= 0) {
            page.failure = describeEnd(stop());
            return page;
        }
        if (reply.status == kOutOfMemory) {
            stop();
            page.failure = QStringLiteral("所需内存超过 %1 MB").arg(g_workerMemoryLimit.load() >> 20);
            return page;
        }
        const bool inBuffer = reply.inBuffer != 0 && buffer;
        if (reply.status != kOk || (pixels < 0 && !inBuffer) || reply.page != index || reply.width <= 0 ||
            reply.height <= 0 || qint64(reply.width) * reply.height > RenderSource::kMaxPixels) {
            if (pixels >= 0)
                ::close(pixels);
            page.failure = reply.status == kCannotOpen ? QStringLiteral("文档无法打开") : QStringLiteral("页面无法渲染");
            return page;
        }
        if (inBuffer) {
            if (pixels >= 0)
                ::close(pixels);
            PixelBuffers::used(buffer, size_t(reply.width) * 4 * size_t(reply.height));
            // Read-only here: painting on the image copies it first.
            page.image = QImage(static_cast<const uchar*>(buffer->address), reply.width, reply.height, reply.width * 4,
                                QImage::Format_ARGB32, giveBackPixels, buffer);
            if (!page.image.isNull())
                buffer = nullptr;  // the image gives it back
        } else {
            page.image = mapPageImage(pixels, reply.width, reply.height);
            ::close(pixels);
        }
        if (page.image.isNull())
            page.failure = QStringLiteral("页面无法渲染");
        return page;
    }

private:
    static QString describeEnd(int status)
    {
        if (WIFSIGNALED(status)) {
            const char* name = ::sigabbrev_np(WTERMSIG(status));
            return QStringLiteral("渲染进程意外终止（SIG%1）")
                .arg(name ? QString::fromLatin1(name) : QString::number(WTERMSIG(status)));
        }
        return QStringLiteral("渲染进程意外终止");
    }

    static QImage mapPageImage(int pixels, int width, int height)
    {
        const size_t length = size_t(width) * 4 * size_t(height);
        struct stat info {};
        if (::fstat(pixels, &info) != 0 || size_t(info.st_size) < length)
            return QImage();
        // Read-only: painting on the image copies it first, so nothing is ever written
        // through to the object the worker sent.
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, pixels, 0);
        if (address == MAP_FAILED)
            return QImage();
        auto* mapped = new MappedPixels{address, length};
        QImage image(static_cast<const uchar*>(address), width, height, width * 4, QImage::Format_ARGB32,
                     unmapPixels, mapped);
        if (image.isNull())
            unmapPixels(mapped);
        return image;
    }

    std::atomic<pid_t> m_pid{-1};
    int m_channel = -1;
    std::set<uint32_t> m_open;  // documents this worker has opened
};
#else
// No worker processes here: the pool's threads render themselves.
class WorkerProcess {
public:
    bool alive() const { return false; }
    int pid() const { return -1; }
    bool start() { return false; }
    int stop() { return 0; }
    void interrupt() {}
    void closeDocument(uint32_t) {}
    RenderedPage render(RenderSource&, int index, int) { return RenderedPage{index, QImage(), QString()}; }
};
#endif

namespace {
// Workers for all documents together; rendering is CPU-bound and the GUI needs a core too.
int workerCountForMachine()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::max(2u, std::min(4u, cores == 0 ? 2u : cores)));
}
}  // namespace

// ---- RenderSource ---------------------------------------------------------------------------

RenderSource::RenderSource(const QByteArray& bytes, double dpi, PdfHandle* spare)
    : m_bytes(bytes), m_dpi(dpi), m_id(g_nextSourceId++)
{
    if (spare)
        m_spare.push_back(spare);
}

RenderSource::~RenderSource()
{
    for (PdfHandle* handle : m_spare)
        ClosePdf(handle);
#if defined(__linux__)
    for (int fd : m_shared)
        ::close(fd);
#endif
}

std::vector<int> RenderSource::sharedBytes(uint64_t* pieceLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
#if defined(__linux__)
    if (!m_shared.empty() || m_bytes.isEmpty()) {
        *pieceLength = m_pieceLength;
        return m_shared;
    }
    // Pieces of at least a megabyte, a whole number of memory pages each.
    const uint64_t length = uint64_t(m_bytes.size());
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t wanted = std::max<uint64_t>(uint64_t(1) << 20, (length + renderworker::kMaxAttached - 1) /
                                                                      renderworker::kMaxAttached);
    const uint64_t piece = std::min(length, (wanted + page - 1) / page * page);
    const int count = int((length + piece - 1) / piece);
    std::vector<int> pieces(size_t(count), -1);
    std::vector<char> written(size_t(count), 0);
    auto write = [&](int i) {
        // Sealed, so that no worker can change what the others read.
        const int fd = ::memfd_create("penvora-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return;
        pieces[size_t(i)] = fd;
        const char* data = m_bytes.constData() + uint64_t(i) * piece;
        size_t left = size_t(std::min(piece, length - uint64_t(i) * piece));
        while (left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            data += n;
            left -= size_t(n);
        }
        written[size_t(i)] = ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < count; ++i) {
        try {
            helpers.emplace_back(write, i);
        } catch (...) {
            write(i);
        }
    }
    write(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (std::count(written.begin(), written.end(), 1) != count) {
        for (int fd : pieces) {
            if (fd >= 0)
                ::close(fd);
        }
        return {};
    }
    m_shared = std::move(pieces);
    m_pieceLength = piece;
    *pieceLength = piece;
#endif
    return m_shared;
}

void RenderSource::setWanted(const void* client, const std::vector<int>& pages, size_t urgent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted.erase(std::remove_if(m_wanted.begin(), m_wanted.end(),
                                  [client](const Wish& wish) { return wish.client == client; }),
                   m_wanted.end());
    if (!pages.empty())
        m_wanted.insert(m_wanted.begin(), Wish{client, pages, std::min(urgent, pages.size())});
    releaseHeldBackLocked();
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
    m_heldBack.clear();
}

bool RenderSource::isWanted(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled)
        return false;
    for (const Wish& wish : m_wanted) {
        if (std::find(wish.pages.begin(), wish.pages.end(), index) != wish.pages.end())
            return true;
    }
    return false;
}

void RenderSource::abandon(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_urgentInWork.erase(index);
    m_taken.erase(index);
    releaseHeldBackLocked();
}

bool RenderSource::urgentWaiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled)
        return false;
    for (const Wish& wish : m_wanted) {
        for (size_t i = 0; i < wish.urgent; ++i) {
            if (!m_taken.count(wish.pages[i]))
                return true;
        }
    }
    return false;
}

void RenderSource::noteRenderTime(int ms)
{
    // A running mean that follows the document's pages as they change.
    int usual = m_usualPageMs.load();
    m_usualPageMs = usual < 0 ? ms : (3 * usual + ms) / 4;
}

int RenderSource::usualPageMs() const
{
    return std::max(0, m_usualPageMs.load());
}

bool RenderSource::isCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

bool RenderSource::takeJobLocked(int* index, bool ahead, bool besideUrgent)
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
    if (!ahead || (!m_urgentInWork.empty() && !besideUrgent))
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
    const bool wasUrgent = m_urgentInWork.erase(page.index) > 0;
    if (m_cancelled) {
        m_taken.erase(page.index);
        return;
    }
    ++m_delivered;
    if (!wasUrgent && !m_urgentInWork.empty()) {
        m_heldBack.push_back(std::move(page));
        return;
    }
    handOnLocked(std::move(page));
    releaseHeldBackLocked();
}

void RenderSource::handOnLocked(RenderedPage page)
{
    if (!m_sink) {
        m_early.push_back(std::move(page));
        return;
    }
    m_sink(std::move(page));
}

void RenderSource::releaseHeldBackLocked()
{
    if (m_heldBack.empty() || m_cancelled)
        return;
    // Pages now in view go at once; the rest once no page in view is being rendered.
    std::set<int> inView;
    for (const Wish& wish : m_wanted)
        inView.insert(wish.pages.begin(), wish.pages.begin() + long(wish.urgent));
    const bool all = m_urgentInWork.empty();
    std::vector<RenderedPage> kept;
    for (RenderedPage& page : m_heldBack) {
        if (all || inView.count(page.index))
            handOnLocked(std::move(page));
        else
            kept.push_back(std::move(page));
    }
    m_heldBack = std::move(kept);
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

}  // namespace

// The PDF renderer sets up process-wide colour-management state, unguarded, the first time
// it draws a page. One blank page of 72 x 72 pixels is drawn alone before any real one, so
// that this state is made once; a slow first page holds up nobody.
bool RenderPool::warmUpRenderer()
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
    // Set up the libraries underneath once, on this thread, before any thread renders: their
    // process-wide state then also outlives the threads at exit.
    warmUpRenderer();
    const int count = workerCountForMachine();
    m_aheadBesideUrgent = std::thread::hardware_concurrency() >= unsigned(count) + 2;
    for (int i = 0; i < count; ++i)
        m_workers.push_back(std::make_unique<WorkerProcess>());
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this, i] { run(i); });
}

RenderPool::~RenderPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_stopping = true;
        // A worker inside a slow page is not waited for.
        for (auto& worker : m_workers)
            worker->interrupt();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void RenderPool::setLimits(int pageTimeLimitMs, qint64 workerMemoryLimit)
{
    g_pageTimeLimitMs = std::max(1, pageTimeLimitMs);
    g_workerMemoryLimit = workerMemoryLimit;
}

void RenderPool::setTestFaults(const std::map<int, int>& faults)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults = faults;
}

int RenderPool::testFaultsLeft()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return int(g_faults.size());
}

std::vector<int> RenderPool::workerProcessIds() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_mutex));
    std::vector<int> ids;
    for (const auto& worker : m_workers) {
        if (worker->alive())
            ids.push_back(worker->pid());
    }
    return ids;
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
    // This thread is idle. Where the machine has a core for every worker and the GUI, every
    // worker may render ahead: a page coming into view while all are busy waits at most for
    // one page of the usual kind, as a slow page nobody wants any more is stopped for it.
    // Elsewhere another worker must stay idle after this one for pages only wanted ahead.
    const bool ahead = m_aheadBesideUrgent || m_busy + 2 <= int(m_workers.size());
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
        if (source->takeJobLocked(index, ahead, m_aheadBesideUrgent && source->m_delivered > 0))
            return source;
        ++it;
    }
    return nullptr;
}

void RenderPool::run(int slot)
{
    WorkerProcess& worker = *m_workers[size_t(slot)];
    // Started at once, so that it is ready when the first document opens.
    bool workers = worker.start();
#if defined(__linux__)
    // The first page opened finds a buffer with memory for an A4 or Letter page at 144 dpi.
    if (workers && slot == 0)
        PixelBuffers::instance().prepare(size_t(1240) * 1700 * 4);
#endif
    // The documents this thread has worked on: its own handle on each where it renders itself;
    // a document's handle (or its place in the worker) goes when the document is closed.
    std::map<RenderSource*, std::pair<std::shared_ptr<RenderSource>, PdfHandle*>> handles;
    auto releaseClosed = [&handles, &worker] {
        for (auto it = handles.begin(); it != handles.end();) {
            if (it->second.first->isCancelled()) {
                if (it->second.second)
                    ClosePdf(it->second.second);
                worker.closeDocument(it->second.first->id());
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
            // Woken for a closed document: let it go while idle.
            for (const auto& entry : handles) {
                if (entry.second.first->isCancelled())
                    return true;
            }
            return false;
        });
        if (m_stop)
            break;
        if (source)
            ++m_busy;
        lock.unlock();
        releaseClosed();
        if (source) {
            RenderedPage page;
            page.index = index;
            if ((!workers || !worker.alive()) && !m_stopping)
                workers = worker.start();
            if (m_stopping) {
                page.abandoned = true;  // the program is ending: nothing more is rendered
            } else if (workers) {
                handles.emplace(source.get(), std::make_pair(source, nullptr));
                if (!source->isCancelled())
                    page = worker.render(*source, index, takeFault(index));
                // A worker that died or was stopped is replaced at once, ready for the next page
                // (not while the pool is going).
                if (!worker.alive() && !m_stopping)
                    workers = worker.start();
            } else {
                auto found = handles.find(source.get());
                PdfHandle* handle = found != handles.end() ? found->second.second : nullptr;
                if (!handle) {
                    {
                        std::lock_guard<std::mutex> sourceLock(source->m_mutex);
                        handle = source->takeSpareLocked();
                    }
                    if (!handle)
                        handle = OpenPdfFromBuffer(
                            reinterpret_cast<const unsigned char*>(source->bytes().constData()),
                            source->bytes().size());
                    if (handle)
                        handles[source.get()] = {source, handle};
                }
                if (handle && !source->isCancelled())
                    page = renderPage(handle, index, source->dpi());
                if (page.image.isNull() && page.failure.isEmpty())
                    page.failure = QStringLiteral("页面无法渲染");
            }
            if (page.abandoned)
                source->abandon(index);
            else
                source->deliver(std::move(page));
            source.reset();
            releaseClosed();
            lock.lock();
            --m_busy;
            m_wake.notify_all();  // pages held back behind this one may start now
            continue;
        }
        lock.lock();
    }
    lock.unlock();
    for (auto& entry : handles) {
        if (entry.second.second)
            ClosePdf(entry.second.second);
    }
    worker.stop();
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

bool RenderPool::fitPage(PdfHandle* handle, int index, double dpi, qint64 maxPixels, double* renderDpi,
                         PageInfo* info)
{
    // Find a resolution whose image Folvex can make and that stays within the pixel cap.
    double tried = dpi;
    for (int attempt = 0; attempt < 12 && tried > 0.5; ++attempt) {
        if (!GetPageInfo(handle, index, tried, info) || info->width <= 0 || info->height <= 0) {
            tried /= 4;  // too large for one buffer: try much smaller
            continue;
        }
        const qint64 pixels = qint64(info->width) * info->height;
        if (pixels <= maxPixels) {
            *renderDpi = tried;
            return info->bytesPerRow == 4 * info->width;
        }
        tried *= std::sqrt(double(maxPixels) / double(pixels)) * 0.99;
    }
    return false;
}

RenderedPage RenderPool::renderCapped(PdfHandle* handle, int index, double dpi)
{
    RenderedPage page;
    page.index = index;
    PageInfo info{};
    double renderDpi = dpi;
    if (!fitPage(handle, index, dpi, RenderSource::kMaxPixels, &renderDpi, &info))
        return page;
    QImage image = newPageImage(info.width, info.height);
    if (image.isNull())
        return page;
    if (!RenderPage(handle, index, renderDpi, image.bits(), int(image.sizeInBytes())))
        return page;
    page.image = std::move(image);
    return page;
}
