// The render worker process: documents arrive as read-only shared memory, pages leave as
// shared memory; nothing of the worker's state survives it.
#include "viewer/RenderWorker.h"

#include "document/folvex.h"
#include "viewer/RenderPool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const char* const kRenderWorkerArgument = "--render-worker";

bool isRenderWorkerCall(int argc, char** argv)
{
    return argc == 4 && argv && argv[1] && std::strcmp(argv[1], kRenderWorkerArgument) == 0;
}

#if defined(__linux__)

namespace renderworker {

bool sendMessage(int socket, const void* data, size_t length, int attached)
{
    return sendMessage(socket, data, length, &attached, attached >= 0 ? 1 : 0);
}

bool sendMessage(int socket, const void* data, size_t length, const int* attached, int count)
{
    if (count < 0 || count > kMaxAttached)
        return false;
    iovec part{const_cast<void*>(data), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxAttached)] = {};
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(count));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * size_t(count));
        std::memcpy(CMSG_DATA(header), attached, sizeof(int) * size_t(count));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent == ssize_t(length))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

long receiveMessage(int socket, void* data, size_t length, int* attached)
{
    int all[kMaxAttached];
    int count = 0;
    const long received = receiveMessage(socket, data, length, all, &count);
    *attached = count > 0 ? all[0] : -1;
    for (int i = 1; i < count; ++i)
        ::close(all[i]);
    return received;
}

long receiveMessage(int socket, void* data, size_t length, int* attached, int* count)
{
    *count = 0;
    iovec part{data, length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxAttached)] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); received >= 0 && header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t n = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (*count < kMaxAttached)
                attached[(*count)++] = fd;
            else
                ::close(fd);
        }
    }
    // A message of another size is not one of ours.
    if (received >= 0 && size_t(received) != length && received != 0) {
        for (int i = 0; i < *count; ++i)
            ::close(attached[i]);
        *count = 0;
        return -1;
    }
    return received;
}

}  // namespace renderworker

namespace {

using namespace renderworker;

int g_channel = -1;

// How long the worker waits for the next request before it counts as idle and gives back the
// heap it holds free. Not sooner: that heap is the buffers of the pages it draws, and mapping
// them afresh costs thousands of page faults, a good part of a page's time, so a worker busy
// now and then (the next document opened, the next page paged to) keeps them.
constexpr int kIdleAfterMs = 5000;

// Out of memory: said to the pool, which then tells the user why the page is missing.
[[noreturn]] void outOfMemory()
{
    Reply reply;
    reply.status = kOutOfMemory;
    sendMessage(g_channel, &reply, sizeof reply, -1);
    ::_exit(3);
}

void onNewFailure()
{
    outOfMemory();
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

[[noreturn]] void haveFault(int fault, int64_t limit)
{
    if (fault == kAbort)
        std::abort();
    if (fault == kHang) {
        for (;;)
            ::pause();
    }
    // Eats memory as a page full of huge images would, until the limit stops it.
    int64_t eaten = 0;
    for (;;) {
        const size_t chunk = size_t(64) << 20;
        // The sanitizers reserve address space of their own and run without the limit: the
        // fault stops itself there.
        if (sanitized() && eaten + int64_t(chunk) > limit)
            outOfMemory();
        void* block = std::malloc(chunk);
        if (!block)
            outOfMemory();
        // Every page touched, so the memory is really taken.
        for (size_t at = 0; at < chunk; at += 4096)
            static_cast<volatile char*>(block)[at] = 0x5a;
        eaten += int64_t(chunk);
    }
}

struct OpenDocument {
    void* address = nullptr;
    size_t length = 0;
    PdfHandle* handle = nullptr;
    size_t heapInUse = 0;  // the heap in use when it was (re)opened
};

// The renderer keeps what it read of every page it drew for as long as the document is open:
// tens of megabytes per worker once a long document has been scrolled through. When the heap
// in use has grown by this much since the document was opened, the document is opened again
// from its bytes (a few milliseconds), which lets all of that go.
constexpr size_t kReopenAfterGrowth = size_t(6) << 20;

size_t heapInUse()
{
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void openHandle(OpenDocument& document)
{
    if (document.handle)
        ClosePdf(document.handle);
    document.handle = OpenPdfFromBuffer(static_cast<const unsigned char*>(document.address), int(document.length));
    document.heapInUse = heapInUse();
}

void closeDocument(OpenDocument& document)
{
    if (document.handle)
        ClosePdf(document.handle);
    if (document.address)
        ::munmap(document.address, document.length);
    document = OpenDocument();
}

// Renders the page into the request's pixel buffer when one came with it and the page fits,
// otherwise into a new shared memory object; the descriptor to send with the reply (-1 for
// none), false when the page could not be rendered.
bool renderPage(PdfHandle* handle, const Request& request, int buffer, Reply& reply, int* pixels)
{
    *pixels = -1;
    PageInfo info{};
    double dpi = 0;
    if (!RenderPool::fitPage(handle, request.page, request.dpi, request.maxPixels, &dpi, &info))
        return false;
    const size_t length = size_t(info.bytesPerRow) * size_t(info.height);
    struct stat given {};
    const bool into = buffer >= 0 && request.length >= length && ::fstat(buffer, &given) == 0 &&
                      uint64_t(given.st_size) >= length;
    int target = into ? buffer : ::memfd_create("penvora-page", MFD_CLOEXEC);
    if (target < 0)
        return false;
    void* address = MAP_FAILED;
    if (into || ::ftruncate(target, off_t(length)) == 0)
        address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, target, 0);
    if (address == MAP_FAILED) {
        if (!into)
            ::close(target);
        return false;
    }
    const bool ok = RenderPage(handle, request.page, dpi, static_cast<unsigned char*>(address), int(length));
    ::munmap(address, length);
    if (!ok) {
        if (!into)
            ::close(target);
        return false;
    }
    reply.width = info.width;
    reply.height = info.height;
    reply.inBuffer = into ? 1 : 0;
    if (!into)
        *pixels = target;
    return true;
}

// The document's pieces mapped read-only one after the other, as one run of bytes; null when
// they do not make up the document the request announces.
void* mapPieces(const Request& request, const int* pieces, int count)
{
    const uint64_t length = request.length;
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    if (length == 0 || length > uint64_t(INT32_MAX) || count <= 0)
        return nullptr;
    const uint64_t piece = count == 1 ? length : request.piece;
    if (piece == 0 || (count > 1 && piece % page != 0) || (length + piece - 1) / piece != uint64_t(count))
        return nullptr;
    // The whole run reserved first, then each piece mapped into its place. Pages are mapped as
    // they are read: a page drawn reads only a small part of a long document.
    void* base = ::mmap(nullptr, size_t(length), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        const uint64_t offset = uint64_t(i) * piece;
        const uint64_t size = std::min(piece, length - offset);
        struct stat info {};
        // A piece shorter than it says would fault when read.
        if (::fstat(pieces[i], &info) != 0 || uint64_t(info.st_size) < size ||
            ::mmap(static_cast<char*>(base) + offset, size_t(size), PROT_READ, MAP_SHARED | MAP_FIXED, pieces[i],
                   0) == MAP_FAILED) {
            ::munmap(base, size_t(length));
            return nullptr;
        }
    }
    return base;
}

}  // namespace

int runRenderWorker(int argc, char** argv)
{
    if (!isRenderWorkerCall(argc, argv))
        return 2;
    g_channel = std::atoi(argv[2]);
    const int64_t limit = std::strtoll(argv[3], nullptr, 10);
    // The worker goes with the program, however the program ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (limit > 0 && !sanitized()) {
        const rlimit bound{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_AS, &bound);
    }
    std::set_new_handler(onNewFailure);
#if defined(__GLIBC__)
    // Each page allocates and frees page-sized buffers. While pages follow each other they
    // are kept in the heap and reused: mapping them afresh for every page costs thousands of
    // page faults per page, a good part of the page's time. Once the worker falls idle, what
    // the heap holds free is given back (below).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    RenderPool::warmUpRenderer();

    std::map<uint32_t, OpenDocument> documents;
    for (;;) {
#if defined(__GLIBC__)
        // No request for a while: the worker is idle, and gives its free heap back.
        pollfd next{g_channel, POLLIN, 0};
        if (::poll(&next, 1, kIdleAfterMs) == 0)
            malloc_trim(0);
#endif
        Request request;
        int pieces[kMaxAttached];
        int count = 0;
        const ssize_t received = receiveMessage(g_channel, &request, sizeof request, pieces, &count);
        if (received <= 0)
            break;  // the pool is gone
        // Single descriptors: the pixel buffer of a render request.
        const int attached = count == 1 ? pieces[0] : -1;
        if (request.type == kOpen) {
            OpenDocument& document = documents[request.document];
            closeDocument(document);
            void* address = mapPieces(request, pieces, count);
            if (address) {
                document.address = address;
                document.length = size_t(request.length);
                openHandle(document);
            }
        } else if (request.type == kClose) {
            auto found = documents.find(request.document);
            if (found != documents.end()) {
                closeDocument(found->second);
                documents.erase(found);
            }
        } else if (request.type == kRender) {
            if (request.fault != kNoFault && request.fault != kFail)
                haveFault(request.fault, limit);
            Reply reply;
            reply.page = request.page;
            int pixels = -1;
            auto found = documents.find(request.document);
            if (found == documents.end() || !found->second.handle) {
                reply.status = kCannotOpen;
            } else if (request.fault == kFail) {
                reply.status = kCannotRender;
            } else {
                reply.status =
                    renderPage(found->second.handle, request, attached, reply, &pixels) ? kOk : kCannotRender;
            }
            const bool sent = sendMessage(g_channel, &reply, sizeof reply, pixels);
            if (pixels >= 0)
                ::close(pixels);
            if (!sent)
                break;
            if (found != documents.end() && found->second.handle &&
                heapInUse() > found->second.heapInUse + kReopenAfterGrowth)
                openHandle(found->second);

        }
        for (int i = 0; i < count; ++i)
            ::close(pieces[i]);
    }
    for (auto& entry : documents)
        closeDocument(entry.second);
    return 0;
}

#if defined(__GLIBC__)
// Test programs and benchmarks link the viewer but have main() functions of their own: a
// worker call is answered here, before any of them runs.
__attribute__((constructor)) static void answerRenderWorkerCall(int argc, char** argv, char**)
{
    if (isRenderWorkerCall(argc, argv))
        ::_exit(runRenderWorker(argc, argv));
}
#endif

#else

int runRenderWorker(int, char**)
{
    return 2;
}

#endif
