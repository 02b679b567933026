// Folvex: the document library behind folvex.h. poppler reads and renders, PoDoFo edits and
// writes; every entry point catches everything so that no exception leaves the library.
#include "folvex.h"

#include "DocumentWriter.h"
#include "HandleAccess.h"
#include "IncrementalUpdate.h"
#include "InputGuards.h"
#include "PartialDocument.h"
#include "Repair.h"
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
#include <cstdint>
#include <cstring>
#include <iostream>
#include <istream>
#include <streambuf>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

// One stamp as the caller gave it, kept so that it can be drawn again onto a repaired copy
// of the document when the bytes as they are cannot be written.
struct StampRecord {
    int pageIndex = 0;
    std::string path;             // file variant
    std::string data;             // encoded bytes, or the pixels (rows of 4 * width bytes)
    int width = 0, height = 0;    // pixels variant when width > 0
    int pos[2] = {0, 0};
    int size[2] = {0, 0};
    bool hasSize = false;
    std::shared_ptr<const folvex::StampForm> form;  // vector variant
};

// The handle: the two documents and the page count, then what saving needs: the opened bytes
// (the saved copy starts with them), whether the editable document was loaded from a repaired
// copy instead, the objects stamping created or changed, and the stamps themselves.
struct PdfHandle {
    std::shared_ptr<poppler::document> rendering;
    std::shared_ptr<PoDoFo::PdfMemDocument> editable;  // loaded at the first stamp or save
    // When editable holds only the objects the stamps need (read through qpdf), not the
    // whole document; wholeOnly once that way was given up for this handle.
    std::shared_ptr<folvex::PartialDocument> partial;
    bool wholeOnly = false;
    int pageCount = 0;

    std::string path;                          // when opened from a file
    const char* callerBytes = nullptr;         // when opened from memory: the caller's bytes
    size_t callerLength = 0;
    std::unique_ptr<folvex::MappedFile> mapped;  // when opened from a file: mapped when first needed
    bool editableFailed = false;
    bool repaired = false;
    std::vector<PoDoFo::PdfReference> touched;
    std::vector<StampRecord> stamps;

    const char* sourceData() const { return callerBytes ? callerBytes : mapped ? mapped->data() : nullptr; }
    size_t sourceLength() const { return callerBytes ? callerLength : mapped ? mapped->size() : 0; }

    ~PdfHandle()
    {
        editable.reset();
        partial.reset();
        rendering.reset();
        mapped.reset();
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

StampRecord& recordPlacement(StampRecord& r, const int* pos, const int* size)
{
    r.pos[0] = pos[0];
    r.pos[1] = pos[1];
    if (size) {
        r.hasSize = true;
        r.size[0] = size[0];
        r.size[1] = size[1];
    }
    return r;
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
        h->path = path;
        h->rendering.reset(poppler::document::load_from_file(path, std::string(), std::string()));
    } else {
        h->callerBytes = reinterpret_cast<const char*>(data);
        h->callerLength = static_cast<size_t>(length);
        h->rendering.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(data), length,
                                                                 std::string(), std::string()));
    }
    if (!h->rendering || h->rendering->is_locked())
        return nullptr;
    h->pageCount = h->rendering->pages();
    return h.release();
}

namespace {

// The editable document with the stream it reads from (on demand, for as long as it lives).
struct EditableOverBytes {
    EditableOverBytes(const char* data, size_t length, std::string&& bytes)
        : owned(std::move(bytes)), buffer(owned.empty() ? data : owned.data(), owned.empty() ? length : owned.size()),
          stream(&buffer)
    {
    }
    std::string owned;  // bytes the document keeps itself (a repaired copy)
    // Read in place: loading from a buffer would copy the bytes twice over.
    BytesStreamBuffer buffer;
    std::istream stream;
    PdfMemDocument doc;  // destroyed first
};

// The editable document from bytes; null when the editing library cannot load them or sees
// other pages than the renderer does (stamps would land on the wrong page). The bytes must
// outlive the document, unless they are handed over in owned.
std::shared_ptr<PdfMemDocument> loadEditable(const char* data, size_t length, int pageCount,
                                             std::string&& owned = std::string())
{
    if (!owned.empty()) {
        data = owned.data();
        length = owned.size();
    }
    if (!data || length == 0 || length > static_cast<size_t>(LONG_MAX))
        return nullptr;
    if (!documentWithinParserLimits(data, length))
        return nullptr;
    try {
        auto holder = std::make_shared<EditableOverBytes>(data, length, std::move(owned));
        holder->doc.LoadFromDevice(PdfRefCountedInputDevice(new PdfInputDevice(&holder->stream)));
        std::shared_ptr<PdfMemDocument> doc(holder, &holder->doc);
        // New objects get numbers the file never used: a number the file lists as free (or the
        // encryption dictionary's, which the library keeps aside) must not be written over.
        doc->GetObjects().SetCanReuseObjectNumbers(false);
        if (doc->GetPageCount() != pageCount)
            return nullptr;
        return doc;
    } catch (...) {
        return nullptr;
    }
}

// Loads the editable document from a repaired copy of the opened bytes.
bool loadRepaired(PdfHandle* h)
{
    std::string repaired;
    if (!repairDocument(h->sourceData(), h->sourceLength(), repaired))
        return false;
    std::shared_ptr<PdfMemDocument> doc = loadEditable(nullptr, 0, h->pageCount, std::move(repaired));
    if (!doc)
        return false;
    // The repair drops what it cannot read: a copy that lost a page is no copy of the document.
    try {
        for (int i = 0; i < h->pageCount; ++i) {
            PdfPage* page = doc->GetPage(i);
            if (!page || !page->GetObject() || !page->GetObject()->IsDictionary())
                return false;
        }
    } catch (...) {
        return false;
    }
    h->editable = doc;
    h->partial.reset();
    h->repaired = true;
    h->touched.clear();
    return true;
}

// The editable document, loaded on first use: opening costs only what rendering needs.
bool ensureEditable(PdfHandle* h)
{
    if (h->editable)
        return true;
    if (h->editableFailed)
        return false;
    if (!h->callerBytes && !h->mapped) {
        // Mapped, not copied: the file costs address space, not memory of its own.
        h->mapped.reset(new folvex::MappedFile(h->path.c_str()));
    }
    if (!h->wholeOnly) {
        // The common case: only what the stamps touch is read, and only that is checked.
        if (std::unique_ptr<PartialDocument> p = PartialDocument::open(h->sourceData(), h->sourceLength(), h->pageCount)) {
            h->partial = std::move(p);
            h->editable = std::shared_ptr<PdfMemDocument>(h->partial, &h->partial->document());
            return true;
        }
    }
    h->editable = loadEditable(h->sourceData(), h->sourceLength(), h->pageCount);
    if (!h->editable && !loadRepaired(h))
        h->editableFailed = true;
    return !h->editableFailed;
}

bool wholeDocument(PdfHandle* h);

bool stampOnto(PdfHandle* h, const StampRecord& r, bool quiet)
{
    StampImage image;
    if (r.form) {
        image.form = r.form.get();
    } else if (!r.path.empty()) {
        image.path = r.path.c_str();
    } else if (r.width > 0) {
        image.argb = reinterpret_cast<const unsigned char*>(r.data.data());
        image.width = r.width;
        image.height = r.height;
        image.bytesPerRow = 4 * r.width;
    } else {
        image.data = reinterpret_cast<const unsigned char*>(r.data.data());
        image.length = static_cast<int>(r.data.size());
    }
    PdfObject* page = nullptr;
    if (h->partial) {
        page = h->partial->page(r.pageIndex);
        if (!page && !wholeDocument(h))
            return false;
    }
    return stamp(h->editable.get(), h->rendering.get(), r.pageIndex, image, r.pos, r.hasSize ? r.size : nullptr,
                 &h->touched, quiet || r.form, page);
}

// Gives up the partial document for the whole one, with the stamps so far drawn again.
bool wholeDocument(PdfHandle* h)
{
    h->partial.reset();
    h->editable.reset();
    h->touched.clear();
    h->wholeOnly = true;
    if (!ensureEditable(h))
        return false;
    for (const StampRecord& r : h->stamps) {
        if (!stampOnto(h, r, true)) {
            h->editable.reset();
            h->editableFailed = true;
            return false;
        }
    }
    return true;
}

// Draws the stamps again onto a repaired copy: for bytes that load but cannot be written.
bool restampRepaired(PdfHandle* h)
{
    std::shared_ptr<PdfMemDocument> old = h->editable;
    std::shared_ptr<PartialDocument> oldPartial = h->partial;
    const std::vector<PdfReference> oldTouched = h->touched;
    if (!loadRepaired(h))
        return false;
    for (const StampRecord& r : h->stamps) {
        if (!stampOnto(h, r, true)) {
            h->editable = old;
            h->partial = oldPartial;
            h->touched = oldTouched;
            h->repaired = false;
            return false;
        }
    }
    return true;
}

}  // namespace

// Stamps one image and remembers it; false leaves the document as it was.
bool stampImage(PdfHandle* h, StampRecord record, const unsigned char* pixels, int bytesPerRow)
{
    if (!ensureEditable(h))
        return false;
    if (pixels) {
        // Kept tightly packed, whatever the caller's row length.
        record.data.resize(static_cast<size_t>(record.width) * record.height * 4);
        for (int y = 0; y < record.height; ++y)
            std::memcpy(&record.data[static_cast<size_t>(y) * record.width * 4],
                        pixels + static_cast<size_t>(y) * bytesPerRow, static_cast<size_t>(record.width) * 4);
    }
    bool ok = false;
    try {
        ok = stampOnto(h, record, false);
    } catch (...) {
        // The editing library failed on the document as loaded: try the stamps again on a
        // repaired copy; when that fails as well, everything stays as it was.
        if (h->repaired)
            return false;
        std::shared_ptr<PdfMemDocument> old = h->editable;
        std::shared_ptr<PartialDocument> oldPartial = h->partial;
        const std::vector<PdfReference> oldTouched = h->touched;
        try {
            ok = restampRepaired(h) && stampOnto(h, record, true);
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            h->editable = old;
            h->partial = oldPartial;
            h->touched = oldTouched;
            h->repaired = false;
        }
    }
    if (ok)
        h->stamps.push_back(std::move(record));
    return ok;
}

bool stampForm(PdfHandle* h, int pageIndex, std::shared_ptr<const StampForm> form, const int* pos,
               const int* size)
{
    if (!h || !form || !pos)
        return false;
    StampRecord r;
    r.pageIndex = pageIndex;
    r.form = std::move(form);
    return stampImage(h, recordPlacement(r, pos, size), nullptr, 0);
}

poppler::document* renderingDocument(PdfHandle* h)
{
    return h ? h->rendering.get() : nullptr;
}

bool openedBytes(PdfHandle* h, const char** data, size_t* length)
{
    if (!h || !data || !length)
        return false;
    if (!h->callerBytes && !h->mapped)
        h->mapped.reset(new folvex::MappedFile(h->path.c_str()));
    if (h->sourceLength() == 0)
        return false;
    *data = h->sourceData();
    *length = h->sourceLength();
    return true;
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

namespace {

// One row of RGB pixels (three bytes each) as opaque ARGB32.
void widenRow(const unsigned char* in, uint32_t* out, int width, int from)
{
    for (int x = from; x < width; ++x, in += 3)
        out[x] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with four pixels per step, where the processor can shuffle bytes: a page's
// worth costs a fifth of the time.
__attribute__((target("ssse3"))) void widenRowsShuffled(const unsigned char* src, int stride, unsigned char* dst,
                                                        int width, int height)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * 4 * static_cast<size_t>(width));
        int x = 0;
        // Sixteen bytes are read for four pixels' twelve: the last pixels of a row go one by one.
        for (; x + 6 <= width; x += 4, in += 12) {
            const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(rgb, order), opaque));
        }
        widenRow(in, out, width, x);
    }
}
#endif

void widenRows(const unsigned char* src, int stride, unsigned char* dst, int width, int height)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        widenRowsShuffled(src, stride, dst, width, height);
        return;
    }
#endif
    for (int y = 0; y < height; ++y)
        widenRow(src + static_cast<size_t>(y) * static_cast<size_t>(stride),
                 reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * 4 * static_cast<size_t>(width)), width, 0);
}

}  // namespace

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
    // Anti-aliased shapes and text, as the usual PDF rasterisers draw them; glyph hinting is
    // left off: it costs time on every glyph and moves the glyphs off their outlines.
    // The page is drawn on opaque paper in three bytes per pixel and widened to four here:
    // the renderer holds its picture twice while it draws, and a quarter less of it is a
    // quarter less memory per page being drawn, for the same pixels.
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_rgb24);
    poppler::image img = renderer.render_page(page.get(), dpi, dpi, -1, -1, -1, -1);
    if (!img.is_valid() || img.format() != poppler::image::format_rgb24)
        return false;
    const int width = img.width();
    const int height = img.height();
    const int stride = img.bytes_per_row();
    if (width <= 0 || height <= 0 || stride < 3 * width)
        return false;
    if (4LL * width * height > bufferLength)
        return false;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(img.const_data());
    if (!src)
        return false;
    widenRows(src, stride, buffer, width, height);
    return true;
}

// The opened bytes with the stamps appended as an incremental update: what the file already
// proves (signatures over its bytes) stays valid.
bool appendUpdate(PdfHandle* h, std::string& tail)
{
    try {
        IncrementalUpdate update(h->sourceData(), h->sourceLength());
        update.setEncryptor(h->partial ? h->partial->encryptor() : documentEncryptor(*h->editable));
        PdfVecObjects& objects = h->editable->GetObjects();
        for (const PdfReference& ref : h->touched) {
            PdfObject* o = objects.GetObject(ref);
            if (!o)
                return false;
            update.put(updateObjectOf(*o));
        }
        tail = update.bytes();
        return true;
    } catch (...) {
        return false;
    }
}

bool completeFile(PdfHandle* h, std::string& bytes)
{
    try {
        bytes = documentBytes(*h->editable);
        return true;
    } catch (...) {
        return false;
    }
}

// The editing library keeps its objects sorted by number and finds them by that order. A
// damaged file can make an object read later announce another number than the table gave it;
// the library then loses track of its own objects, and writing or even freeing such a document
// corrupts memory. Such a document is not written as it is.
bool objectsInOrder(PdfMemDocument& doc)
{
    const PdfVecObjects& objects = doc.GetObjects();
    const PdfObject* previous = nullptr;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        if (previous && !(previous->Reference() < (*it)->Reference()))
            return false;
        previous = *it;
    }
    return true;
}

bool saveAs(PdfHandle* h, const char* path)
{
    if (!h || !path || !*path || !ensureEditable(h))
        return false;
    std::string written;
    std::vector<Chunk> chunks;
    if (!h->repaired && h->stamps.empty()) {
        // Nothing stamped: the copy is the opened file, byte for byte, as long as it is one the
        // library would read (read only in part so far, it has not been checked whole).
        if (h->partial && !documentWithinParserLimits(h->sourceData(), h->sourceLength()))
            return false;
        chunks.push_back(Chunk{h->sourceData(), h->sourceLength()});
    } else if (!h->repaired && objectsInOrder(*h->editable) && appendUpdate(h, written)) {
        chunks.push_back(Chunk{h->sourceData(), h->sourceLength()});
        chunks.push_back(Chunk{written.data(), written.size()});
    } else {
        // Bytes that cannot be updated in place: the stamps go onto a repaired copy, which is
        // written whole. The document as loaded from the damaged bytes is never written.
        if (!h->repaired && !restampRepaired(h))
            return false;
        if (!completeFile(h, written))
            return false;
        chunks.push_back(Chunk{written.data(), written.size()});
    }
    return writeFileSafely(path, chunks);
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
            StampRecord r;
            r.pageIndex = pageIndex;
            r.path = imagePath;
            return folvex::stampImage(handle, recordPlacement(r, pos, size), nullptr, 0);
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
            StampRecord r;
            r.pageIndex = pageIndex;
            r.data.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
            return folvex::stampImage(handle, recordPlacement(r, pos, size), nullptr, 0);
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
            StampRecord r;
            r.pageIndex = pageIndex;
            r.width = width;
            r.height = height;
            return folvex::stampImage(handle, recordPlacement(r, pos, size), argb, bytesPerRow);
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
