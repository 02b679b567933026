// The render worker: a process of the program that opens documents from shared memory and
// renders their pages into shared memory for the viewer's pool. Whatever a page does to the
// renderer (crash, hang, exhaust memory) ends in this process, never in the viewer's.
//
// The pool starts a worker by running its own executable again with the hidden argument
// kRenderWorkerArgument, the channel's descriptor and the worker's memory limit. Any
// executable that links the viewer answers that call before its main() runs (on glibc);
// the program's main() also dispatches it explicitly.
#pragma once

#include <cstddef>
#include <cstdint>

// The worker's hidden argument: `<program> --render-worker <fd> <memory limit in bytes>`.
extern const char* const kRenderWorkerArgument;

// The call is for a render worker.
bool isRenderWorkerCall(int argc, char** argv);
// Runs the worker for such a call until its channel closes; the process's exit status.
int runRenderWorker(int argc, char** argv);

namespace renderworker {

// Messages over the channel (a local seqpacket socket): one struct per message, a shared
// memory descriptor attached where it says so.
enum MessageType : uint32_t {
    kOpen = 1,    // document bytes attached (length bytes, read-only), in pieces of piece bytes each
    kClose = 2,   // forget the document
    kRender = 3,  // render one page, into the pixel buffer attached if any; answered by one kRendered
    kRendered = 4,
};

// Faults a test can ask a worker to have on a page, to show what the pool does with them.
// kFail: the renderer refuses the page, as for a page it cannot draw.
enum Fault : int32_t { kNoFault = 0, kAbort = 1, kHang = 2, kEatMemory = 3, kFail = 4 };

enum Status : int32_t { kOk = 0, kCannotOpen = 1, kCannotRender = 2, kOutOfMemory = 3 };

struct Request {
    uint32_t type = 0;
    uint32_t document = 0;  // the pool's id for the document
    int32_t page = -1;      // 0-based
    int32_t fault = kNoFault;
    double dpi = 0;
    int64_t maxPixels = 0;  // the image is rendered coarser when the page would exceed it
    uint64_t length = 0;    // kOpen: bytes of the document; kRender: bytes of the pixel buffer attached
    uint64_t piece = 0;     // kOpen: bytes of each piece but the last, a multiple of the page size
};

struct Reply {
    uint32_t type = kRendered;
    int32_t page = -1;
    int32_t status = kCannotRender;
    // The pixels, width * 4 * height bytes: in the request's buffer when inBuffer is set,
    // otherwise in a shared memory object attached to the reply.
    int32_t width = 0;
    int32_t height = 0;
    int32_t inBuffer = 0;
};

// Most descriptors one message carries.
constexpr int kMaxAttached = 8;

// One message with at most one descriptor attached (-1: none); false when it could not go.
bool sendMessage(int socket, const void* data, size_t length, int attached);
// The same with count descriptors (at most kMaxAttached).
bool sendMessage(int socket, const void* data, size_t length, const int* attached, int count);
// One message of exactly length bytes: its length, 0 when the peer is gone, -1 on an error or
// a message of another size. *attached: the descriptor that came with it, or -1.
long receiveMessage(int socket, void* data, size_t length, int* attached);
// The same for messages with several descriptors: attached has room for kMaxAttached, *count
// says how many came (the others are closed when more came).
long receiveMessage(int socket, void* data, size_t length, int* attached, int* count);

}  // namespace renderworker
