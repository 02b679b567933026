// Rendering a PDF page with poppler for pixel checks, and small helpers to look at pixels.
#ifndef PENVORA_TESTS_PAGERASTER_H
#define PENVORA_TESTS_PAGERASTER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

// A rendered page: ARGB32 pixels, row by row from the top.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool valid() const { return width > 0 && height > 0; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Renders page pageIndex (0-based) of a PDF file or of PDF bytes; invalid raster on failure.
Raster renderFile(const std::string& path, int pageIndex, double dpi = 72.0);
Raster renderBytes(const std::string& bytes, int pageIndex, double dpi = 72.0);

// True when the pixel is within tolerance of (r, g, b) in every channel.
bool near(uint32_t argb, int r, int g, int b, int tolerance = 8);

// The smallest rectangle [x0, x1) × [y0, y1) holding every pixel that matches; empty when
// none does (x1 <= x0).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};
PixelRect boundsOf(const Raster& raster, const std::function<bool(uint32_t)>& match);
// How many pixels match.
long countOf(const Raster& raster, const std::function<bool(uint32_t)>& match);

}  // namespace fixtures

#endif
