// Image writers for stamp fixtures: PNG with stored (uncompressed) deflate blocks, a DC-only
// baseline JPEG and a single-strip uncompressed TIFF.
#include "ImageFixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fixtures {

namespace {

uint32_t crc32(const std::string& data)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : data)
        c = table[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32be(std::string& s, uint32_t v)
{
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

void chunk(std::string& png, const char* type, const std::string& data)
{
    put32be(png, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32be(png, crc32(body));
}

std::string zlibStored(const std::string& raw)
{
    std::string z = "\x78\x01";
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, (b << 16) | a);
    return z;
}

// Bit writer for JPEG entropy data, with 0xFF byte stuffing.
class Bits {
public:
    explicit Bits(std::string& out) : m_out(out) {}
    void put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_acc = static_cast<uint8_t>((m_acc << 1) | ((value >> i) & 1));
            if (++m_n == 8)
                flushByte();
        }
    }
    void finish()
    {
        while (m_n != 0)
            put(1, 1);
    }

private:
    void flushByte()
    {
        m_out += static_cast<char>(m_acc);
        if (m_acc == 0xFF)
            m_out += '\0';
        m_acc = 0;
        m_n = 0;
    }
    std::string& m_out;
    uint8_t m_acc = 0;
    int m_n = 0;
};

void marker(std::string& j, uint8_t m, const std::string& payload)
{
    j += '\xFF';
    j += static_cast<char>(m);
    const size_t len = payload.size() + 2;
    j += static_cast<char>(len >> 8);
    j += static_cast<char>(len & 0xFF);
    j += payload;
}

}  // namespace

std::string pngImage(int width, int height, const std::function<Rgba(int, int)>& pixel, bool withAlpha)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32be(ihdr, static_cast<uint32_t>(width));
    put32be(ihdr, static_cast<uint32_t>(height));
    ihdr += '\x08';
    ihdr += withAlpha ? '\x06' : '\x02';
    ihdr += std::string("\0\0\0", 3);
    chunk(png, "IHDR", ihdr);
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (1 + width * (withAlpha ? 4 : 3)));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
            if (withAlpha)
                raw += static_cast<char>(p.a);
        }
    }
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", std::string());
    return png;
}

std::string solidPng(int width, int height, Rgba colour)
{
    return pngImage(
        width, height, [colour](int, int) { return colour; }, false);
}

std::string halfTransparentPng(int width, int height, Rgba colour)
{
    return pngImage(
        width, height,
        [colour, width](int x, int) {
            Rgba p = colour;
            p.a = x < width / 2 ? 255 : 0;
            return p;
        },
        true);
}

std::string solidJpeg(int width, int height, Rgba c)
{
    std::string j = "\xFF\xD8";
    marker(j, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string sof;
    sof += '\x08';
    sof += static_cast<char>(height >> 8);
    sof += static_cast<char>(height & 0xFF);
    sof += static_cast<char>(width >> 8);
    sof += static_cast<char>(width & 0xFF);
    sof += '\x03';
    for (int id = 1; id <= 3; ++id) {
        sof += static_cast<char>(id);
        sof += '\x11';
        sof += '\0';
    }
    marker(j, 0xC0, sof);
    // DC table 0: twelve 4-bit codes for categories 0..11. AC table 0: end-of-block only.
    std::string dht;
    dht += '\x00';
    std::string bits(16, '\0');
    bits[3] = 12;
    dht += bits;
    for (int v = 0; v < 12; ++v)
        dht += static_cast<char>(v);
    dht += '\x10';
    std::string acBits(16, '\0');
    acBits[0] = 1;
    dht += acBits;
    dht += '\0';
    marker(j, 0xC4, dht);
    std::string sos;
    sos += '\x03';
    for (int id = 1; id <= 3; ++id) {
        sos += static_cast<char>(id);
        sos += '\0';
    }
    sos += std::string("\x00\x3F\x00", 3);
    marker(j, 0xDA, sos);

    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const double cb = 128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
    const double cr = 128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
    const int dc[3] = {static_cast<int>(std::lround(8 * (y - 128))),
                       static_cast<int>(std::lround(8 * (cb - 128))),
                       static_cast<int>(std::lround(8 * (cr - 128)))};
    const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
    Bits out(j);
    for (int blk = 0; blk < blocks; ++blk) {
        for (int comp = 0; comp < 3; ++comp) {
            const int diff = blk == 0 ? dc[comp] : 0;
            int magnitude = diff < 0 ? -diff : diff;
            int category = 0;
            while (magnitude) {
                ++category;
                magnitude >>= 1;
            }
            out.put(static_cast<uint32_t>(category), 4);
            if (category)
                out.put(static_cast<uint32_t>(diff >= 0 ? diff : diff + (1 << category) - 1), category);
            out.put(0, 1);  // end of block
        }
    }
    out.finish();
    j += "\xFF\xD9";
    return j;
}

std::string solidTiff(int width, int height, Rgba c, bool bigEndian)
{
    std::string t;
    auto p16 = [&](uint32_t v) {
        if (bigEndian) {
            t += static_cast<char>(v >> 8);
            t += static_cast<char>(v);
        } else {
            t += static_cast<char>(v);
            t += static_cast<char>(v >> 8);
        }
    };
    auto p32 = [&](uint32_t v) {
        if (bigEndian) {
            p16(v >> 16);
            p16(v & 0xFFFF);
        } else {
            p16(v & 0xFFFF);
            p16(v >> 16);
        }
    };
    t += bigEndian ? "MM" : "II";
    p16(42);
    p32(8);
    const int entries = 10;
    const uint32_t ifdEnd = 8 + 2 + entries * 12 + 4;
    const uint32_t bitsAt = ifdEnd;
    const uint32_t dataAt = bitsAt + 6;
    const uint32_t dataSize = static_cast<uint32_t>(width) * height * 3;
    p16(entries);
    auto shortEntry = [&](uint16_t tag, uint16_t value) {
        p16(tag);
        p16(3);
        p32(1);
        p16(value);
        p16(0);
    };
    auto longEntry = [&](uint16_t tag, uint32_t value) {
        p16(tag);
        p16(4);
        p32(1);
        p32(value);
    };
    longEntry(256, static_cast<uint32_t>(width));
    longEntry(257, static_cast<uint32_t>(height));
    p16(258);
    p16(3);
    p32(3);
    p32(bitsAt);
    shortEntry(259, 1);
    shortEntry(262, 2);
    longEntry(273, dataAt);
    shortEntry(277, 3);
    longEntry(278, static_cast<uint32_t>(height));
    longEntry(279, dataSize);
    shortEntry(284, 1);
    p32(0);
    p16(8);
    p16(8);
    p16(8);
    for (uint32_t i = 0; i < static_cast<uint32_t>(width) * height; ++i) {
        t += static_cast<char>(c.r);
        t += static_cast<char>(c.g);
        t += static_cast<char>(c.b);
    }
    return t;
}

}  // namespace fixtures
