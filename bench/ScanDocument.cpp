// Scanned pages for the benchmarks: JPEG images drawn over whole A4 pages.
#include "bench/ScanDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#if defined(PENVORA_BENCH_JPEG)
#include <jpeglib.h>
#endif

namespace bench {
namespace {
#if defined(PENVORA_BENCH_JPEG)
// One page's picture: light paper with grain and a light gradient, and rows of dark strokes
// where a printed page has its lines of text.
std::vector<uint8_t> paperPixels(int width, int height, unsigned seed)
{
    // The generator is seeded by the caller, so a page's picture repeats from run to run of the
    // same build.
    std::mt19937 random(seed);
    std::normal_distribution<double> grain(0, 6);
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Brightness falls from 238 at the top to about 224 at the bottom, and by up to 10 more
        // towards the right edge.
        const double light = 238 - 14.0 * y / height;
        for (int x = 0; x < width; ++x) {
            const double v = light - 10.0 * x / width + grain(random);
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // The offsets tint the paper slightly yellow. Clamping comes before the cast because
            // converting an out-of-range double to uint8_t is undefined.
            p[0] = uint8_t(std::min(255.0, std::max(0.0, v + 4)));
            p[1] = uint8_t(std::min(255.0, std::max(0.0, v + 1)));
            p[2] = uint8_t(std::min(255.0, std::max(0.0, v - 6)));
        }
    }
    const int margin = width / 9;
    // At 200 dpi a line is 33 pixels high and starts every 66, leaving a gap of equal height. The
    // height must be at least 70 pixels: with a lineHeight of 0 the loop below would not advance.
    const int lineHeight = height / 70;
    std::uniform_int_distribution<int> word(width / 60, width / 12);
    std::uniform_int_distribution<int> ink(20, 70);
    for (int top = height / 12; top + lineHeight < height - height / 12; top += lineHeight * 2) {
        int x = margin;
        while (x < width - margin) {
            // The last word of a line is cut off at the right margin, which also keeps the pixel
            // writes inside the row.
            const int w = std::min(word(random), width - margin - x);
            const int level = ink(random);
            for (int y = top; y < top + lineHeight; ++y) {
                for (int i = x; i < x + w; ++i) {
                    uint8_t* p = &rgb[(size_t(y) * width + i) * 3];
                    const int v = level + int(grain(random));
                    p[0] = p[1] = p[2] = uint8_t(std::min(255, std::max(0, v)));
                }
            }
            x += w + width / 80;
        }
    }
    return rgb;
}

// Compresses packed RGB rows, three bytes per pixel without padding, into a complete JPEG in
// memory. No call is checked, because libjpeg's standard error handler ends the process on a fatal
// error.
std::string jpeg(const std::vector<uint8_t>& rgb, int width, int height)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself and enlarges it as
    // needed; freeing it is left to this function.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before; the quality comes after, or the
    // defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer pointer and size are final only after jpeg_finish_compress(), and
    // jpeg_destroy_compress() does not release the buffer, hence the free() below.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}
#endif
}  // namespace

std::string scannedDocument(int count, int dpi)
{
#if defined(PENVORA_BENCH_JPEG)
    // A4 in inches; the page box below is the same size at 72 points per inch, 8.27 * 72 = 595.44.
    const int width = int(8.27 * dpi), height = int(11.69 * dpi);
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    // Appends the next object and records where it starts. Numbers follow the order of the calls,
    // so the calls below must keep to the numbers already written into references.
    auto add = [&](const std::string& head, const std::string& stream = std::string(), bool isStream = false) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + head;
        if (isStream)
            pdf += "\nstream\n" + stream + "\nendstream";
        pdf += "\nendobj\n";
    };
    // Each page takes three objects: page, content, image. Two pages give pages 3 and 6, contents
    // 4 and 7, images 5 and 8, after the catalogue 1 and the page tree 2.
    std::string kids;
    for (int i = 0; i < count; ++i)
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    // An image fills a unit square, so the matrix stretches it over the whole page.
    const std::string content = "q 595.44 0 0 841.68 0 0 cm /Im0 Do Q";
    for (int i = 0; i < count; ++i) {
        const int page = 3 + 3 * i;
        add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.44 841.68] /Resources << /XObject << /Im0 " +
            std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
        add("<< /Length " + std::to_string(content.size()) + " >>", content, true);
        const std::string image = jpeg(paperPixels(width, height, unsigned(1000 + i)), width, height);
        add("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                std::to_string(image.size()) + " >>",
            image, true);
    }
    const size_t xref = pdf.size();
    // The extra entry is the free object 0: one page makes five objects and six entries.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, the space before the line feed included, as readers
        // find entries by multiplying.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
#else
    (void)count;
    (void)dpi;
    return std::string();
#endif
}
}  // namespace bench
