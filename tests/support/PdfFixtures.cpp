// Hand-written PDF fixtures (offsets computed here) and PoDoFo-encrypted copies of them.
#include "PdfFixtures.h"

#include <podofo.h>

#include <openssl/provider.h>

#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>

namespace fixtures {

namespace {

std::string num(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

std::string boxText(const Box& b)
{
    return "[" + num(b.x0) + " " + num(b.y0) + " " + num(b.x1) + " " + num(b.y1) + "]";
}

// Collects numbered objects and writes them with a cross-reference table.
class Writer {
public:
    int reserve()
    {
        m_objects.emplace_back();
        return static_cast<int>(m_objects.size());
    }
    void set(int number, std::string body) { m_objects[number - 1] = std::move(body); }
    int add(std::string body)
    {
        int n = reserve();
        set(n, std::move(body));
        return n;
    }
    static std::string stream(const std::string& data, const std::string& filter = std::string())
    {
        return "<< /Length " + std::to_string(data.size()) + (filter.empty() ? "" : " /Filter /" + filter) +
               " >>\nstream\n" + data + "\nendstream";
    }
    std::string finish(const std::string& version, int root, bool xrefStream = false) const
    {
        std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        if (xrefStream) {
            // Entries 0 .. n+1 (the stream itself last), fields 1, 4 and 2 bytes wide.
            offsets.push_back(xref);
            std::string data("\0\0\0\0\0\xFF\xFF", 7);
            for (size_t o : offsets) {
                data += '\x01';
                for (int b = 3; b >= 0; --b)
                    data += static_cast<char>((o >> (8 * b)) & 0xFF);
                data += std::string(2, '\0');
            }
            const size_t size = offsets.size() + 1;
            out += std::to_string(size - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
                   " /W [1 4 2] /Root " + std::to_string(root) + " 0 R /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) +
                   "\n%%EOF\n";
            return out;
        }
        out += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t o : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) + " /Root " +
               std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> m_objects;
};

std::string bytesOf(PoDoFo::PdfMemDocument& doc)
{
    PoDoFo::PdfRefCountedBuffer buffer;
    PoDoFo::PdfOutputDevice device(&buffer);
    doc.Write(&device);
    return std::string(buffer.GetBuffer(), device.GetLength());
}

// RC4 lives in OpenSSL 3's legacy provider; loading it switches off the implicit default one.
void loadCipherProviders()
{
    static const bool loaded = [] {
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)standard;
        PoDoFo::PdfError::EnableLogging(false);
        PoDoFo::PdfError::EnableDebug(false);
        return true;
    }();
    (void)loaded;
}

std::string encrypted(const std::string& user, const std::string& owner, int permissions, Cipher cipher)
{
    loadCipherProviders();
    const std::string plain = a4Page();
    PoDoFo::PdfMemDocument doc;
    doc.LoadFromBuffer(plain.data(), static_cast<long>(plain.size()));
    using E = PoDoFo::PdfEncrypt;
    switch (cipher) {
        case Cipher::Rc4_40:
            doc.SetEncrypted(user, owner, permissions, E::ePdfEncryptAlgorithm_RC4V1, E::ePdfKeyLength_40);
            break;
        case Cipher::Rc4_128:
            doc.SetEncrypted(user, owner, permissions, E::ePdfEncryptAlgorithm_RC4V2, E::ePdfKeyLength_128);
            break;
        case Cipher::Aes128:
            doc.SetEncrypted(user, owner, permissions, E::ePdfEncryptAlgorithm_AESV2, E::ePdfKeyLength_128);
            break;
        case Cipher::Aes256:
            doc.SetEncrypted(user, owner, permissions, E::ePdfEncryptAlgorithm_AESV3, E::ePdfKeyLength_256);
            break;
    }
    return bytesOf(doc);
}

}  // namespace

std::string artContent(const Box& box)
{
    const double x = box.x0 + 20, y = box.y1 - 120;
    return "0.5 0.5 0.5 rg " + num(x) + " " + num(y) + " 100 100 re f\n" + "BT /F1 18 Tf " + num(x) + " " +
           num(y - 30) + " Td (Penvora fixture) Tj ET\n";
}

std::string pdfDocument(const std::vector<FixturePage>& pages, const DocumentOptions& options)
{
    Writer w;
    const int catalog = w.reserve();
    const int tree = w.reserve();
    const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    std::string firstContents;
    for (const FixturePage& p : pages) {
        std::string contents;
        if (options.sharedContents && !firstContents.empty()) {
            contents = firstContents;
        } else if (!p.content.empty()) {
            if (p.contentAsArray) {
                size_t cut = p.content.find('\n', p.content.size() / 2);
                if (cut == std::string::npos)
                    cut = p.content.size();
                const int a = w.add(Writer::stream(p.content.substr(0, cut)));
                const int b = w.add(Writer::stream(cut < p.content.size() ? p.content.substr(cut) : " "));
                contents = " /Contents [" + std::to_string(a) + " 0 R " + std::to_string(b) + " 0 R]";
            } else {
                contents = " /Contents " + std::to_string(w.add(Writer::stream(p.content, p.contentFilter))) +
                           " 0 R";
            }
        }
        if (firstContents.empty())
            firstContents = contents;
        std::string dict =
            "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox " + boxText(p.media);
        if (p.crop)
            dict += " /CropBox " + boxText(*p.crop);
        if (p.rotate)
            dict += " /Rotate " + std::to_string(p.rotate);
        if (!options.inheritedResources)
            dict += " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
        dict += contents + " >>";
        kids += std::to_string(w.add(dict)) + " 0 R ";
    }
    std::string treeDict = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size());
    if (options.inheritedRotate)
        treeDict += " /Rotate " + std::to_string(options.inheritedRotate);
    if (options.inheritedResources)
        treeDict += " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    w.set(tree, treeDict + " >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return w.finish(options.version, catalog, options.crossReferenceStream);
}

std::string fillContent(const Box& b, double r, double g, double bl)
{
    return num(r) + " " + num(g) + " " + num(bl) + " rg " + num(b.x0) + " " + num(b.y0) + " " +
           num(b.x1 - b.x0) + " " + num(b.y1 - b.y0) + " re f\n";
}

std::string a4Page()
{
    FixturePage p;
    p.content = artContent(kA4);
    return pdfDocument({p});
}

std::string a4Filled(double r, double g, double b)
{
    FixturePage p;
    p.content = fillContent(kA4, r, g, b);
    return pdfDocument({p});
}

std::string mixedSizes()
{
    FixturePage a4, letterLandscape, a5;
    a4.content = artContent(kA4);
    letterLandscape.media = Box{0, 0, 792, 612};
    letterLandscape.content = artContent(letterLandscape.media);
    a5.media = Box{0, 0, 420, 595};
    a5.content = artContent(a5.media);
    return pdfDocument({a4, letterLandscape, a5});
}

std::string rotatedA4(int rotate)
{
    FixturePage p;
    p.rotate = rotate;
    p.content = artContent(kA4);
    return pdfDocument({p});
}

std::string flippedCmLetter()
{
    // Drawn in a y-down system: the grey square sits 20 pt from the top-left corner.
    FixturePage p;
    p.media = kLetter;
    p.content = "1 0 0 -1 0 792 cm\n0.5 0.5 0.5 rg 20 20 100 100 re f\n";
    return pdfDocument({p});
}

std::string cmTfThenQ()
{
    FixturePage p;
    p.content = "0.5 0 0 0.5 0 0 cm\n/F1 12 Tf\nq\n0.5 0.5 0.5 rg 40 40 200 200 re f\nQ\n";
    return pdfDocument({p});
}

std::string offsetCropBox()
{
    FixturePage p;
    p.crop = Box{60, 100, 460, 700};
    p.content = artContent(kA4);
    return pdfDocument({p});
}

std::string offsetMediaBox()
{
    FixturePage p;
    p.media = Box{100, 50, 695, 892};
    p.content = artContent(p.media);
    return pdfDocument({p});
}

std::string pageWithContent(const std::string& content)
{
    FixturePage p;
    p.content = content;
    return pdfDocument({p});
}

std::string manyPages(int count)
{
    std::vector<FixturePage> pages(static_cast<size_t>(count > 0 ? count : 0));
    for (size_t i = 0; i < pages.size(); ++i) {
        std::ostringstream c;
        c << "0.2 0.3 0.8 RG 2 w 40 40 515 762 re S\n";
        for (int k = 0; k < 12; ++k)
            c << "0." << (k % 9 + 1) << " 0.4 0.2 rg " << 60 + k * 35 << " 600 30 " << 40 + k * 8
              << " re f\n";
        c << "0 0 0 RG 1 w 60 580 m 535 580 l S 60 560 m 300 400 l 535 560 l S\n";
        c << "BT /F1 11 Tf 60 520 Td 14 TL\n";
        for (int line = 0; line < 30; ++line)
            c << "(Page " << i + 1 << ", line " << line + 1
              << ": the quick brown fox jumps over the lazy dog 0123456789.) '\n";
        c << "ET\n";
        pages[i].content = c.str();
    }
    return pdfDocument(pages);
}

std::string userPasswordEncrypted(Cipher cipher)
{
    return encrypted("user", "owner", PoDoFo::PdfEncrypt::ePdfPermissions_Print, cipher);
}

std::string ownerPasswordOnly(Cipher cipher)
{
    return encrypted(
        "", "owner",
        PoDoFo::PdfEncrypt::ePdfPermissions_Print | PoDoFo::PdfEncrypt::ePdfPermissions_HighPrint, cipher);
}

std::string truncatedPdf()
{
    const std::string whole = a4Page();
    return whole.substr(0, whole.size() / 2);
}

std::string garbageBytes()
{
    std::string s = "This is not a PDF document.\n";
    for (int i = 0; i < 512; ++i)
        s += static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

std::string damagedCopy(const std::string& pdf, Damage damage)
{
    std::string s = pdf;
    switch (damage) {
        case Damage::WrongStartxref: {
            const size_t at = s.rfind("startxref\n");
            return at == std::string::npos ? s : s.substr(0, at) + "startxref\n12\n%%EOF\n";
        }
        case Damage::WrongOffsets:
            return std::regex_replace(s, std::regex("\\d{10} 00000 n"), "0000000003 00000 n");
        case Damage::NoStartxref: {
            const size_t at = s.rfind("startxref");
            return at == std::string::npos ? s : s.substr(0, at);
        }
        case Damage::JunkBeforeHeader:
            return "junk before the header\n" + s;
        case Damage::WrongStreamLengths:
            return std::regex_replace(s, std::regex("/Length \\d+"), "/Length 99999");
    }
    return s;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace fixtures
