// Renders pages with poppler-cpp exactly as a viewer would (anti-aliased, ARGB32 on white).
#include "PageRaster.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fixtures {

namespace {

Raster render(poppler::document* doc, int pageIndex, double dpi)
{
    Raster r;
    if (!doc || doc->is_locked() || pageIndex < 0 || pageIndex >= doc->pages())
        return r;
    std::unique_ptr<poppler::page> page(doc->create_page(pageIndex));
    if (!page)
        return r;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    poppler::image img = renderer.render_page(page.get(), dpi, dpi);
    if (!img.is_valid() || img.format() != poppler::image::format_argb32)
        return r;
    r.width = img.width();
    r.height = img.height();
    r.pixels.resize(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        std::memcpy(&r.pixels[static_cast<size_t>(y) * r.width],
                    img.const_data() + static_cast<size_t>(y) * img.bytes_per_row(),
                    static_cast<size_t>(r.width) * 4);
    return r;
}

}  // namespace

Raster renderFile(const std::string& path, int pageIndex, double dpi)
{
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    return render(doc.get(), pageIndex, dpi);
}

Raster renderBytes(const std::string& bytes, int pageIndex, double dpi)
{
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    return render(doc.get(), pageIndex, dpi);
}

bool near(uint32_t argb, int r, int g, int b, int tolerance)
{
    const int pr = (argb >> 16) & 0xFF, pg = (argb >> 8) & 0xFF, pb = argb & 0xFF;
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

PixelRect boundsOf(const Raster& raster, const std::function<bool(uint32_t)>& match)
{
    PixelRect b{raster.width, raster.height, 0, 0};
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x)
            if (match(raster.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
    if (b.x1 <= b.x0)
        return PixelRect{};
    return b;
}

long countOf(const Raster& raster, const std::function<bool(uint32_t)>& match)
{
    long n = 0;
    for (uint32_t p : raster.pixels)
        n += match(p) ? 1 : 0;
    return n;
}

}  // namespace fixtures
