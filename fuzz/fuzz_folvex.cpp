// Feeds arbitrary bytes to the document library as a PDF and, when it opens, walks the whole
// interface over it: page sizes, rendering at a low resolution, stamping and saving.
#include "document/folvex.h"
#include "tests/support/ImageFixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_outPath;
std::string g_badPath;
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
    static char shm[] = "/dev/shm/folvex-fuzz-XXXXXX";
    static char tmp[] = "/tmp/folvex-fuzz-XXXXXX";
    static char* dir = ::mkdtemp(shm) ? shm : ::mkdtemp(tmp);
    if (dir) {
        g_outPath = std::string(dir) + "/out.pdf";
        g_badPath = std::string(dir);  // a folder: a save there fails
        std::atexit([] {
            ::unlink(g_outPath.c_str());
            ::rmdir(dir);
        });
    }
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
    // The input's own tail as image bytes: the decoders see hostile data as well.
    const size_t tail = size < 256 ? size : 256;
    InsertImageFromData(h, 0, bytes.data() + size - tail, static_cast<int>(tail), pos, nullptr);
    // A failed save first: the handle must stay usable and closable after it.
    if (!g_badPath.empty())
        FileSaveAs(h, g_badPath.c_str());
    if (!g_outPath.empty())
        FileSaveAs(h, g_outPath.c_str());
    ClosePdf(h);
    return 0;
}
