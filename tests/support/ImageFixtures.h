// Stamp images built in code: PNG (opaque or with alpha), baseline JPEG and uncompressed
// TIFF in either byte order. Plain C++, no image library needed.
#ifndef PENVORA_TESTS_IMAGEFIXTURES_H
#define PENVORA_TESTS_IMAGEFIXTURES_H

#include <cstdint>
#include <functional>
#include <string>

namespace fixtures {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A PNG whose pixels come from pixel(x, y); withAlpha writes RGBA, otherwise RGB.
std::string pngImage(int width, int height, const std::function<Rgba(int, int)>& pixel, bool withAlpha);
std::string solidPng(int width, int height, Rgba colour);
// Left half opaque colour, right half fully transparent.
std::string halfTransparentPng(int width, int height, Rgba colour);
// A one-colour baseline JPEG.
std::string solidJpeg(int width, int height, Rgba colour);
// A one-colour uncompressed RGB TIFF, "MM" (big-endian) or "II" (little-endian).
std::string solidTiff(int width, int height, Rgba colour, bool bigEndian);

}  // namespace fixtures

#endif
