// The render worker process: documents arrive as read-only shared memory, pages leave as
// shared memory; nothing of the worker's state survives it.
#include "viewer/RenderWorker.h"

#include "document/folvex.h"
#include "viewer/RenderPool.h"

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
    iovec part{const_cast<void*>(data), length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (attached >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &attached, sizeof(int));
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
    *attached = -1;
    iovec part{data, length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); received >= 0 && header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            std::memcpy(attached, CMSG_DATA(header), sizeof(int));
            break;
        }
    }
    // A message of another size is not one of ours.
    if (received >= 0 && size_t(received) != length && received != 0) {
        if (*attached >= 0)
            ::close(*attached);
        *attached = -1;
        return -1;
    }
    return received;
}

}  // namespace renderworker

namespace {

using namespace renderworker;

int g_channel = -1;

// How long the worker waits for the next request before it counts as idle, and the free heap
// it keeps then: about one page's buffers, so that the next page (the first page of the next
// document) does not fault its buffers in anew.
constexpr int kIdleAfterMs = 150;
constexpr size_t kKeptWhenIdle = size_t(24) << 20;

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
};

void closeDocument(OpenDocument& document)
{
    if (document.handle)
        ClosePdf(document.handle);
    if (document.address)
        ::munmap(document.address, document.length);
    document = OpenDocument();
}

// Renders the page into a new shared memory object; its descriptor, or -1.
int renderPage(PdfHandle* handle, const Request& request, Reply& reply)
{
    PageInfo info{};
    double dpi = 0;
    if (!RenderPool::fitPage(handle, request.page, request.dpi, request.maxPixels, &dpi, &info))
        return -1;
    const size_t length = size_t(info.bytesPerRow) * size_t(info.height);
    const int pixels = ::memfd_create("penvora-page", MFD_CLOEXEC);
    if (pixels < 0)
        return -1;
    void* address = MAP_FAILED;
    if (::ftruncate(pixels, off_t(length)) == 0)
        address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, pixels, 0);
    if (address == MAP_FAILED) {
        ::close(pixels);
        return -1;
    }
    const bool ok = RenderPage(handle, request.page, dpi, static_cast<unsigned char*>(address), int(length));
    ::munmap(address, length);
    if (!ok) {
        ::close(pixels);
        return -1;
    }
    reply.width = info.width;
    reply.height = info.height;
    return pixels;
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
        // No request within a moment: the worker is idle, and gives the rest of its free heap
        // back.
        pollfd next{g_channel, POLLIN, 0};
        if (::poll(&next, 1, kIdleAfterMs) == 0)
            malloc_trim(kKeptWhenIdle);
#endif
        Request request;
        int attached = -1;
        const ssize_t received = receiveMessage(g_channel, &request, sizeof request, &attached);
        if (received <= 0)
            break;  // the pool is gone
        if (request.type == kOpen) {
            OpenDocument& document = documents[request.document];
            closeDocument(document);
            if (attached >= 0 && request.length > 0 && request.length <= uint64_t(INT32_MAX)) {
                void* address = ::mmap(nullptr, size_t(request.length), PROT_READ, MAP_SHARED, attached, 0);
                if (address != MAP_FAILED) {
                    document.address = address;
                    document.length = size_t(request.length);
                    document.handle =
                        OpenPdfFromBuffer(static_cast<const unsigned char*>(address), int(request.length));
                }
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
                pixels = renderPage(found->second.handle, request, reply);
                reply.status = pixels >= 0 ? kOk : kCannotRender;
            }
            const bool sent = sendMessage(g_channel, &reply, sizeof reply, pixels);
            if (pixels >= 0)
                ::close(pixels);
            if (!sent)
                break;

        }
        if (attached >= 0)
            ::close(attached);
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
