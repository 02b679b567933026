// Rendering a saved PDF the way a user's viewer would, with the command-line renderers of two
// independent engines (poppler's pdftoppm, MuPDF's mutool), into a raster for pixel checks.
#ifndef PENVORA_TESTS_TOOLRASTER_H
#define PENVORA_TESTS_TOOLRASTER_H

#include "tests/document/ExternalTools.h"
#include "tests/support/PageRaster.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace fixtures {

enum class Renderer { Poppler, Mupdf };

inline const char* rendererName(Renderer r)
{
    return r == Renderer::Poppler ? "pdftoppm" : "mutool";
}

// Reads a binary PPM (P6, maxval 255) into opaque ARGB32 pixels.
inline Raster readPpm(const QByteArray& data)
{
    Raster r;
    int field = 0, values[3] = {0, 0, 0};
    int i = 2;
    if (!data.startsWith("P6"))
        return r;
    while (field < 3 && i < data.size()) {
        const char c = data[i];
        if (c == '#') {
            while (i < data.size() && data[i] != '\n')
                ++i;
        } else if (c >= '0' && c <= '9') {
            int v = 0;
            while (i < data.size() && data[i] >= '0' && data[i] <= '9')
                v = v * 10 + (data[i++] - '0');
            values[field++] = v;
            continue;
        }
        ++i;
    }
    ++i;  // the single white space after maxval
    const long long need = 3LL * values[0] * values[1];
    if (field < 3 || values[2] != 255 || data.size() - i < need)
        return r;
    r.width = values[0];
    r.height = values[1];
    r.pixels.resize(static_cast<size_t>(r.width) * r.height);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.constData()) + i;
    for (size_t k = 0; k < r.pixels.size(); ++k, p += 3)
        r.pixels[k] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return r;
}

// Page pageIndex (0-based) of the file at path, rendered at dpi with antialiasing as shipped.
inline Raster renderWith(Renderer renderer, const std::string& path, int pageIndex, int dpi)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("page.ppm");
    const QString page = QString::number(pageIndex + 1);
    const QString file = QString::fromLocal8Bit(path.c_str());
    ToolResult result;
    if (renderer == Renderer::Poppler) {
        result = runTool("pdftoppm", {"-r", QString::number(dpi), "-f", page, "-l", page, "-singlefile", file,
                                      dir.filePath("page")});
    } else {
        result =
            runTool("mutool", {"draw", "-q", "-c", "rgb", "-r", QString::number(dpi), "-o", out, file, page});
    }
    QFile f(out);
    if (result.exitCode != 0 || !f.open(QIODevice::ReadOnly))
        return Raster();
    return readPpm(f.readAll());
}

}  // namespace fixtures

#endif
