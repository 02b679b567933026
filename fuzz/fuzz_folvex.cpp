// Feeds arbitrary bytes to the document library as a PDF and, when it opens, walks the whole
// interface over it: page sizes, rendering at a low resolution, stamping (pictures and ink)
// and saving.
#include "document/folvex.h"
#include "tests/support/ImageFixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_base;
std::string g_png;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The library's diagnostic lines would drown the fuzzer's own report.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
    // Saves go to memory-backed storage where there is some: every save is flushed to disk.
    g_base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_png = fixtures::halfTransparentPng(16, 8, fixtures::Rgba{10, 20, 30, 255});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    PdfHandle* h = OpenPdfFromBuffer(bytes.data(), static_cast<int>(bytes.size()));
    if (!h)
        return 0;
    const int pages = GetPageCounts(h);
    const int pos[2] = {10, 20};
    const int stampSize[2] = {8, 4};
    for (int i = 0; i < pages && i < 3; ++i) {
        PageInfo info{};
        if (GetPageInfo(h, i, 9.0, &info)) {
            const long long need = static_cast<long long>(info.bytesPerRow) * info.height;
            if (need > 0 && need <= (4 << 20)) {
                std::vector<unsigned char> buffer(static_cast<size_t>(need));
                RenderPage(h, i, 9.0, buffer.data(), static_cast<int>(buffer.size()));
            }
        }
        InsertImageFromData(h, i, reinterpret_cast<const unsigned char*>(g_png.data()),
                            static_cast<int>(g_png.size()), pos, stampSize);
    }
    // Ink whose points come from the input's first bytes (outside the stamp's box, zero and
    // huge widths included), on the first page the way a signature is stamped.
    FolvexInkPoint points[8];
    const int pointCount = static_cast<int>(size < 8 ? size : 8);
    for (int i = 0; i < pointCount; ++i)
        points[i] = FolvexInkPoint{static_cast<double>(static_cast<int8_t>(bytes[i])) * 3.0,
                                   static_cast<double>(bytes[i] % 40), static_cast<double>(bytes[i] % 7)};
    const FolvexInkStroke stroke{points, pointCount};
    const FolvexInk ink{&stroke, 1, 80, 40, 20, 30, 200, 0.8};
    InsertInkStrokes(h, 0, &ink, pos, stampSize);
    // The input's own tail as image bytes: the decoders see hostile data as well.
    const size_t tail = size < 256 ? size : 256;
    InsertImageFromData(h, 0, bytes.data() + size - tail, static_cast<int>(tail), pos, nullptr);
    // A failed save first (a folder is no file): the handle must stay usable and closable
    // after it. Each input saves into a folder of its own, removed again, so that no worker
    // leaves files behind however it ends.
    std::string dir = g_base + "/folvex-fuzz-XXXXXX";
    if (::mkdtemp(&dir[0])) {
        const std::string out = dir + "/out.pdf";
        FileSaveAs(h, dir.c_str());
        FileSaveAs(h, out.c_str());
        ::unlink(out.c_str());
        ::rmdir(dir.c_str());
    }
    ClosePdf(h);
    return 0;
}
