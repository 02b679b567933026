// Folvex: the document library behind folvex.h. poppler reads and renders, PoDoFo edits and
// writes; every entry point catches everything so that no exception leaves the library.
#include "folvex.h"

#include "DocumentWriter.h"
#include "InputGuards.h"
#include "SourceFile.h"
#include "Stamping.h"

#include <podofo.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <openssl/provider.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The handle: the two loaded documents and the page count, then what the library needs to
// know about the source file to save over it safely.
struct PdfHandle {
    std::shared_ptr<poppler::document> rendering;
    std::shared_ptr<PoDoFo::PdfMemDocument> editable;
    int pageCount = 0;

    folvex::FileIdentity source;  // valid when opened from a file

    ~PdfHandle()
    {
        editable.reset();
        rendering.reset();
    }
};

namespace {

using namespace PoDoFo;

template <class F>
auto guarded(F&& f, decltype(f()) onError) noexcept -> decltype(f())
{
    try {
        return f();
    } catch (...) {
        return onError;
    }
}

void quietPoppler(const std::string&, void*) {}

// Once per process: RC4 (still common in owner-password-only documents) lives in OpenSSL 3's
// legacy provider; loading any provider explicitly switches off the implicit default one, so
// the default provider is loaded as well. The two libraries' own diagnostics are silenced:
// the library's only output is its documented lines.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept for the life of the process.
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)standard;
        poppler::set_debug_error_function(quietPoppler, nullptr);
        PdfError::EnableLogging(false);
        PdfError::EnableDebug(false);
    });
}

void say(const std::string& line)
{
    std::cout << line << std::endl;
}

std::shared_ptr<poppler::page> popplerPage(PdfHandle* h, int pageIndex)
{
    if (!h || !h->rendering || pageIndex < 0 || pageIndex >= h->rendering->pages())
        return nullptr;
    return std::shared_ptr<poppler::page>(h->rendering->create_page(pageIndex));
}

// Pixel size of a page as poppler renders it: the crop box, turned by the page's rotation,
// rounded half away from zero. False when the result would not fit an int-sized buffer.
bool pageSize(poppler::page& page, double dpi, int& width, int& height)
{
    if (!std::isfinite(dpi) || dpi <= 0)
        return false;
    const poppler::rectf crop = page.page_rect(poppler::crop_box);
    const double scale = dpi / 72.0;
    double w = crop.width() * scale;
    double h = crop.height() * scale;
    const poppler::page::orientation_enum o = page.orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape)
        std::swap(w, h);
    w = std::round(w);
    h = std::round(h);
    if (!(w >= 0 && h >= 0) || w * 4.0 > INT_MAX || w * 4.0 * h > INT_MAX)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

namespace folvex {

PdfHandle* openDocument(const char* path, const unsigned char* data, int length)
{
    initialiseOnce();
    std::unique_ptr<PdfHandle> h(new PdfHandle);
    if (path) {
        if (!fileExists(path))
            return nullptr;
        h->source = identityOf(path);
        h->rendering.reset(poppler::document::load_from_file(path, std::string(), std::string()));
    } else {
        h->rendering.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(data), length,
                                                                 std::string(), std::string()));
    }
    if (!h->rendering || h->rendering->is_locked())
        return nullptr;
    h->editable = std::make_shared<PdfMemDocument>();
    if (path) {
        const std::string bytes = fileBytes(path);
        if (!folvex::encryptionDictionariesComplete(bytes.data(), bytes.size()))
            return nullptr;
        h->editable->Load(path);
    } else {
        if (!folvex::encryptionDictionariesComplete(reinterpret_cast<const char*>(data),
                                                    static_cast<size_t>(length)))
            return nullptr;
        h->editable->LoadFromBuffer(reinterpret_cast<const char*>(data), length);
    }
    h->pageCount = h->rendering->pages();
    return h.release();
}

bool pageInfo(PdfHandle* h, int pageIndex, double dpi, PageInfo* info)
{
    if (!h || !info || !h->rendering || h->rendering->pages() <= 0)
        return false;
    std::shared_ptr<poppler::page> page = popplerPage(h, pageIndex);
    if (!page)
        return false;
    int w = 0, ht = 0;
    if (!pageSize(*page, dpi, w, ht))
        return false;
    info->width = w;
    info->height = ht;
    info->bytesPerRow = 4 * w;
    return true;
}

bool renderPage(PdfHandle* h, int pageIndex, double dpi, unsigned char* buffer, int bufferLength)
{
    if (!h || !buffer || bufferLength <= 0)
        return false;
    std::shared_ptr<poppler::page> page = popplerPage(h, pageIndex);
    if (!page)
        return false;
    // Refuse before rendering when the page clearly cannot fit: a short buffer must not cost a
    // full (possibly huge) rendering. One pixel of slack on each side covers rounding.
    int w = 0, ht = 0;
    if (!pageSize(*page, dpi, w, ht))
        return false;
    if (w > 1 && ht > 1 && 4.0 * (w - 1) * (ht - 1) > bufferLength)
        return false;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_hinting, true);
    poppler::image img = renderer.render_page(page.get(), dpi, dpi, -1, -1, -1, -1);
    if (!img.is_valid())
        return false;
    const long long bytes = static_cast<long long>(img.bytes_per_row()) * img.height();
    if (bytes <= 0 || bytes > bufferLength)
        return false;
    const char* src = img.const_data();
    if (!src)
        return false;
    std::memcpy(buffer, src, static_cast<size_t>(bytes));
    return true;
}

bool saveAs(PdfHandle* h, const char* path)
{
    if (!h || !path || !*path || !h->editable)
        return false;
    // Both libraries may still read objects from the opened file while the copy is written.
    if (sameFile(h->source, identityOf(path)))
        return replaceFile(path, [&](const char* temporary) { writeDocument(*h->editable, temporary); });
    folvex::writeDocument(*h->editable, path);
    return true;
}

}  // namespace folvex

extern "C" {

FOLVEX_API PdfHandle* OpenPdfFromFile(const char* path)
{
    say("Folvex debug");
    if (!path)
        return nullptr;
    return guarded([&] { return folvex::openDocument(path, nullptr, 0); }, nullptr);
}

FOLVEX_API PdfHandle* OpenPdfFromBuffer(const unsigned char* data, int length)
{
    if (!data || length <= 0)
        return nullptr;
    return guarded([&] { return folvex::openDocument(nullptr, data, length); }, nullptr);
}

FOLVEX_API int GetPageCounts(PdfHandle* handle)
{
    return handle ? handle->pageCount : 0;
}

FOLVEX_API bool GetPageInfo(PdfHandle* handle, int pageIndex, double dpi, PageInfo* info)
{
    return guarded([&] { return folvex::pageInfo(handle, pageIndex, dpi, info); }, false);
}

FOLVEX_API bool RenderPage(PdfHandle* handle, int pageIndex, double dpi, unsigned char* buffer,
                           int bufferLength)
{
    return guarded([&] { return folvex::renderPage(handle, pageIndex, dpi, buffer, bufferLength); }, false);
}

FOLVEX_API bool InsertImageFromFile(PdfHandle* handle, int pageIndex, const char* imagePath, const int* pos,
                                    const int* size)
{
    return guarded(
        [&] {
            if (!handle || !imagePath || !pos)
                return false;
            if (!folvex::fileExists(imagePath))
                return false;
            folvex::StampImage image;
            image.path = imagePath;
            return folvex::stamp(handle->editable.get(), handle->rendering.get(), pageIndex, image, pos,
                                 size);
        },
        false);
}

FOLVEX_API bool InsertImageFromData(PdfHandle* handle, int pageIndex, const unsigned char* data, int length,
                                    const int* pos, const int* size)
{
    return guarded(
        [&] {
            if (!handle || !data || !pos || length <= 0)
                return false;
            folvex::StampImage image;
            image.data = data;
            image.length = length;
            return folvex::stamp(handle->editable.get(), handle->rendering.get(), pageIndex, image, pos,
                                 size);
        },
        false);
}

FOLVEX_API bool InsertImageFromPixels(PdfHandle* handle, int pageIndex, const unsigned char* argb, int width,
                                      int height, int bytesPerRow, const int* pos, const int* size)
{
    return guarded(
        [&] {
            if (!handle || !argb || !pos || width <= 0 || height <= 0 || bytesPerRow / 4 < width)
                return false;
            // The pixels must be addressable as one buffer.
            if (static_cast<long long>(bytesPerRow) * height > INT_MAX)
                return false;
            folvex::StampImage image;
            image.argb = argb;
            image.width = width;
            image.height = height;
            image.bytesPerRow = bytesPerRow;
            return folvex::stamp(handle->editable.get(), handle->rendering.get(), pageIndex, image, pos,
                                 size);
        },
        false);
}

FOLVEX_API bool FileSaveAs(PdfHandle* handle, const char* path)
{
    return guarded([&] { return folvex::saveAs(handle, path); }, false);
}

FOLVEX_API void ClosePdf(PdfHandle* handle)
{
    guarded(
        [&] {
            delete handle;
            return 0;
        },
        0);
}

}  // extern "C"
