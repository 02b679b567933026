// Hand-written PDF fixtures (offsets computed here) and PoDoFo-encrypted copies of them.
#include "PdfFixtures.h"

#include <podofo.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <zlib.h>

#include <charconv>
#include <fstream>
#include <regex>
#include <sstream>

namespace fixtures {

namespace {

// Builds complete PDF files as byte strings, and encrypts, nests or damages them on request.
// Page-level functions describe their pages as FixturePage values and pass them to pdfDocument,
// which numbers the objects through Writer and leaves offsets and cross-references to
// Writer::finish. Two paths differ: encrypted loads a finished page into PoDoFo and writes it back
// under passwords, and deeplyNested lays out its own file when the nesting goes into an object
// stream. damagedCopy edits finished bytes by text search, so its patterns depend on the exact
// wording that Writer emits.
std::string num(double v)
{
    char buf[64];
    // to_chars ignores the locale, so the decimal separator stays a point. Keep values below 1e12
    // and, unless zero, from 0.0001 up: outside that range the general format switches to
    // exponents, which PDF numbers do not have.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

// A4 becomes "[0 0 595 842]", the corner order that /MediaBox and /CropBox expect.
std::string boxText(const Box& b)
{
    return "[" + num(b.x0) + " " + num(b.y0) + " " + num(b.x1) + " " + num(b.y1) + "]";
}

// Collects numbered objects and writes them with a cross-reference table.
class Writer {
public:
    // Hands out the next object number, starting at 1, with an empty body to be filled through
    // set. This lets one object refer to another whose text is not known yet.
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
    // Only names the filter; data must already be encoded for it. /Length counts data alone, not
    // the line end before endstream: the 27 bytes of "0.5 g 100 542 200 200 re f\n" give /Length
    // 27.
    static std::string stream(const std::string& data, const std::string& filter = std::string())
    {
        return "<< /Length " + std::to_string(data.size()) + (filter.empty() ? "" : " /Filter /" + filter) +
               " >>\nstream\n" + data + "\nendstream";
    }
    // Serialises the objects in number order, then either a classic table or a cross-reference
    // stream. root is the catalog's object number. The writer itself is not changed.
    std::string finish(const std::string& version, int root, bool xrefStream = false) const
    {
        // The comment line with four bytes above 127 tells tools that the file is binary. With
        // version "1.4" this header takes 15 bytes, so object 1 starts at offset 15.
        std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            // Taken before the object is appended, because an entry must point at the first digit
            // of "n 0 obj".
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const size_t xref = out.size();
        if (xrefStream) {
            // Entries 0 .. n+1 (the stream itself last), fields 1, 4 and 2 bytes wide.
            offsets.push_back(xref);
            // The free entry for object 0. The explicit length is needed because the literal
            // begins with zero bytes, where a plain C string would end.
            std::string data("\0\0\0\0\0\xFF\xFF", 7);
            for (size_t o : offsets) {
                data += '\x01';
                // Offsets are stored high byte first: 300 becomes 00 00 01 2C.
                for (int b = 3; b >= 0; --b)
                    data += static_cast<char>((o >> (8 * b)) & 0xFF);
                data += std::string(2, '\0');
            }
            // Four objects give five offsets, the stream's own included, and a size of 6 with
            // object 0. The stream is then object 5.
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
            // A table entry must be exactly 20 bytes, since readers find entry n by position: 10
            // digits, a space, 5 digits, a space, the letter n, a space and the line end.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) + " /Root " +
               std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    // Bodies without their "n 0 obj" frame; index i holds object i + 1.
    std::vector<std::string> m_objects;
};

std::string bytesOf(PoDoFo::PdfMemDocument& doc)
{
    PoDoFo::PdfRefCountedBuffer buffer;
    PoDoFo::PdfOutputDevice device(&buffer);
    doc.Write(&device);
    // Copied by length because PDF bytes may contain zeros, and before the buffer goes out of
    // scope.
    return std::string(buffer.GetBuffer(), device.GetLength());
}

// RC4 lives in OpenSSL 3's legacy provider; loading it switches off the implicit default one.
void loadCipherProviders()
{
    // The initialiser of a function-local static runs once per process, also when threads race to
    // it. The provider handles stay in statics and are not unloaded, so the ciphers remain
    // available.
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

// Providers must be loaded before SetEncrypted asks OpenSSL for its ciphers. plain is declared
// before doc and so outlives it.
std::string encrypted(const std::string& user, const std::string& owner, int permissions, Cipher cipher)
{
    loadCipherProviders();
    const std::string plain = a4Page();
    PoDoFo::PdfMemDocument doc;
    doc.LoadFromBuffer(plain.data(), static_cast<long>(plain.size()));
    using E = PoDoFo::PdfEncrypt;
    // Algorithm and key length belong together as pairs; a new Cipher value needs a case that sets
    // both.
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

std::string zlibbed(const std::string& data)
{
    // compressBound gives the worst-case size. compress2 then overwrites size with the bytes
    // really used, and the resize below cuts the unused end off.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// ASCIIHex form: two digits a byte, a line break after each 40 bytes, and the closing ">" that
// marks the end of the data. Callers that want bare digits must drop that ">".
std::string hex(const std::string& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        // Without the cast a byte of 0x80 or above could be negative where char is signed, and
        // index in front of the table.
        out += digits[static_cast<unsigned char>(data[i]) >> 4];
        out += digits[static_cast<unsigned char>(data[i]) & 15];
        if (i % 40 == 39)
            out += '\n';
    }
    return out + ">";
}

// Returns the 16 raw digest bytes, not hex text, so results can be hashed again or used as keys.
std::string md5(const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

// Encrypts and decrypts alike, as RC4 only XORs a key stream onto the data. The table is rebuilt
// on each call, so each string starts a fresh stream. key must not be empty, since its size is a
// divisor.
std::string rc4(const std::string& key, const std::string& in)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::string out(in.size(), '\0');
    for (size_t k = 0, i = 0, j = 0; k < in.size(); ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[k] = static_cast<char>(in[k] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

// Standard security handler, revision 3, 128-bit RC4, owner password "owner", no user password.
struct Rc4OwnerOnly {
    // Goes into the key derivation and is also written as the file's /ID; a reader computes the
    // same key only if both agree.
    std::string id = std::string(16, '\x42');
    std::string o, key, u;
    int p = -3904;  // printing only
    // The order is fixed: key is hashed from o, and u is encrypted with key.
    Rc4OwnerOnly()
    {
        // The length is given because zero bytes occur among the 32.
        const std::string pad("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
                              "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
                              32);
        // Passwords are filled up to 32 bytes from the pad: the 5 letters of "owner" and 27 pad
        // bytes.
        std::string ok = md5(std::string("owner") + pad.substr(0, 27));
        for (int i = 0; i < 50; ++i)
            ok = md5(ok);
        o = rc4(ok, pad);
        // With the pass above this makes 20 RC4 rounds, as revision 3 demands. Round i uses the
        // key with each byte XORed by i, always starting from the unchanged ok.
        for (int i = 1; i <= 19; ++i) {
            std::string k = ok;
            for (char& c : k)
                c = static_cast<char>(c ^ i);
            o = rc4(k, o);
        }
        // The pad alone stands for the empty user password. The hash input is pad, o, p and id, in
        // this order.
        std::string input = pad + o;
        // Low byte first: -3904 is 0xFFFFF0C0 and is added as C0 F0 FF FF.
        for (int i = 0; i < 4; ++i)
            input += static_cast<char>((static_cast<unsigned>(p) >> (8 * i)) & 0xFF);
        key = md5(input + id);
        for (int i = 0; i < 50; ++i)
            key = md5(key.substr(0, 16));
        key.resize(16);
        u = rc4(key, md5(pad + id));
        for (int i = 1; i <= 19; ++i) {
            std::string k = key;
            for (char& c : k)
                c = static_cast<char>(c ^ i);
            u = rc4(k, u);
        }
        // The encrypted hash has 16 bytes but /U holds 32, so the rest is filled up.
        u += std::string(16, '\0');
    }
    // The key for one object is the MD5 of the file key, three low bytes of the object number and
    // two zero bytes for generation 0. number must be the one the object is written under; for
    // object 6 the added bytes are 06 00 00 00 00.
    std::string encrypt(int number, const std::string& data) const
    {
        std::string k = key;
        k += static_cast<char>(number & 0xFF);
        k += static_cast<char>((number >> 8) & 0xFF);
        k += static_cast<char>((number >> 16) & 0xFF);
        k += std::string(2, '\0');
        return rc4(md5(k).substr(0, 16), data);
    }
    std::string dictionary() const
    {
        // 32 bytes make 64 digits, so substr drops the ">" that hex appends; no line break falls
        // within them, as the first comes after 40 bytes.
        return "<< /Filter /Standard /V 2 /R 3 /Length 128 /P " + std::to_string(p) + " /O <" +
               hex(o).substr(0, 64) + "> /U <" + hex(u).substr(0, 64) + "> >>";
    }
};

std::string hexId(const std::string& id)
{
    std::string h = hex(id);
    h.pop_back();
    return "<" + h + ">";
}

}  // namespace

std::string deeplyNested(DeepPacking packing, int depth, bool inPage)
{
    // The square's top edge is at 542 + 200 = 742, which is 100 pt below the top of an 842 pt
    // page.
    const std::string square = "0.5 g 100 542 200 200 re f\n";
    std::string deep;
    if (packing == DeepPacking::EndobjNameTrick) {
        for (int i = 0; i < depth; ++i)
            deep += "<< /K /endobj /A ";
    } else {
        // Openers here, as many closers below: depth 2 reads "<< /A << /A >> >> ".
        for (int i = 0; i < depth; ++i)
            deep += "<< /A ";
    }
    for (int i = 0; i < depth; ++i)
        deep += ">> ";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R >>";
    if (packing == DeepPacking::Plain || packing == DeepPacking::StreamNameTrick ||
        packing == DeepPacking::EndobjNameTrick) {
        // The bodies refer to each other by fixed numbers, so the order of the add calls matters:
        // 1 catalog, 2 page tree, 3 content, 4 page.
        Writer w;
        const std::string hidden = packing == DeepPacking::StreamNameTrick
                                       ? "/S /stream\n/Deep " + deep + " /T (endstream)"
                                       : "/Deep " + deep;
        w.add("<< /Type /Catalog /Pages 2 0 R " + (inPage ? std::string() : hidden) + " >>");
        w.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
        w.add(Writer::stream(square));
        w.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R " +
              (inPage ? hidden : std::string()) + " >>");
        return w.finish("1.4", 1);
    }
    // Objects 1 catalog, 2 pages, 3 content, 4 page, 5 the deep dictionary (inside object
    // stream 6), 7 the cross-reference stream, 8 the encryption dictionary.
    const bool encrypted = packing == DeepPacking::ObjectStreamEncrypted;
    // Built for unencrypted packings too, because its id also fills /ID in the cross-reference
    // stream.
    const Rc4OwnerOnly security;
    // In the page: the page object itself (number 5) is the packed one.
    const std::string packed =
        inPage ? "5 0 << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R /Deep " + deep + " >>"
               : "5 0 " + deep;
    std::string data, filter;
    switch (packing) {
        case DeepPacking::ObjectStreamUnfiltered:
            data = packed;
            break;
        case DeepPacking::ObjectStreamFlate:
        case DeepPacking::ObjectStreamEncrypted:
            data = zlibbed(packed);
            filter = " /Filter /FlateDecode";
            break;
        case DeepPacking::ObjectStreamFlatePng: {
            const size_t columns = 64;
            std::string rows, padded = packed;
            // Rounds up to whole rows with spaces, which PDF syntax ignores: 100 bytes become 128.
            // The row width must equal /Columns in the filter text below.
            padded.resize((padded.size() + columns - 1) / columns * columns, ' ');
            for (size_t at = 0; at < padded.size(); at += columns)
                rows += '\0' + padded.substr(at, columns);  // PNG "None" rows
            data = zlibbed(rows);
            filter = " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 64 >>";
            break;
        }
        case DeepPacking::ObjectStreamAsciiHex:
            data = hex(packed);
            filter = " /Filter /ASCIIHexDecode";
            break;
        case DeepPacking::ObjectStreamAsciiHexFlate:
            // Compressed first, then hex-encoded. The /Filter array lists the decoding order,
            // which is the reverse.
            data = hex(zlibbed(packed));
            filter = " /Filter [/ASCIIHexDecode /FlateDecode]";
            break;
        default:
            break;
    }
    std::string content = square;
    // Encryption comes after compression, as a reader decrypts before it applies filters. The
    // numbers 6 and 3 must match the add calls below.
    if (encrypted) {
        data = security.encrypt(6, data);
        content = security.encrypt(3, content);
    }
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    // Slots 0 to 8 by object number. Slot 5 stays unused, because that object lives inside stream
    // 6 and has no offset.
    std::vector<size_t> offsets(9, 0);
    auto add = [&](int number, const std::string& body) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, inPage ? "<< /Type /Catalog /Pages 2 0 R >>" : "<< /Type /Catalog /Pages 2 0 R /Deep 5 0 R >>");
    add(2, inPage ? "<< /Type /Pages /Kids [5 0 R] /Count 1 >>" : "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    add(3, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    add(4, page);
    // The stream's data begins with "5 0 ", meaning object 5 at offset 0; /First 4 skips those
    // four bytes to reach the object.
    add(6, "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(data.size()) + filter + " >>\nstream\n" +
               data + "\nendstream");
    if (encrypted)
        add(8, security.dictionary());
    const size_t xref = out.size();
    offsets[7] = xref;
    std::string rows;
    // One 7-byte row matching /W [1 4 2]: the type, a four-byte field and a two-byte field, high
    // bytes first.
    auto row = [&](int type, size_t field2, int field3) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += static_cast<char>((field2 >> shift) & 0xFF);
        rows += static_cast<char>((field3 >> 8) & 0xFF);
        rows += static_cast<char>(field3 & 0xFF);
    };
    // One more than the highest object number: 8 is used only when encrypted.
    const int size = encrypted ? 9 : 8;
    row(0, 0, 65535);
    for (int n = 1; n < size; ++n) {
        // Type 2 means a packed object: it sits in object stream 6 at index 0.
        if (n == 5)
            row(2, 6, 0);
        else
            row(1, offsets[n], 0);
    }
    out += "7 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root 1 0 R" +
           (encrypted ? " /Encrypt 8 0 R" : "") + " /ID [" + hexId(security.id) + " " + hexId(security.id) +
           "] /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string pageEndingWith(const std::string& tail)
{
    return pageWithContent("0.5 g 100 542 200 200 re f\n" + tail);
}

// Uses Writer directly, since pdfDocument gives each page an object of its own. /Count is 2
// because it counts entries, not distinct objects.
std::string sharedPageObject()
{
    Writer w;
    w.add("<< /Type /Catalog /Pages 2 0 R >>");
    w.add("<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 2 >>");
    w.add(Writer::stream("0.5 g 100 542 200 200 re f\n"));
    w.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R >>");
    return w.finish("1.4", 1);
}

// For A4 x is 20 and y is 842 - 120 = 722, so the square reaches up to 822 and the text's baseline
// lies at 692. The page's resources must define /F1.
std::string artContent(const Box& box)
{
    const double x = box.x0 + 20, y = box.y1 - 120;
    return "0.5 0.5 0.5 rg " + num(x) + " " + num(y) + " 100 100 re f\n" + "BT /F1 18 Tf " + num(x) + " " +
           num(y - 30) + " Td (Penvora fixture) Tj ET\n";
}

std::string pdfDocument(const std::vector<FixturePage>& pages, const DocumentOptions& options)
{
    Writer w;
    // Catalog and tree get numbers 1 and 2 up front: pages need the tree as /Parent, while the
    // tree's /Kids are known only after the pages are written.
    const int catalog = w.reserve();
    const int tree = w.reserve();
    const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    std::string firstContents;
    for (const FixturePage& p : pages) {
        std::string contents;
        // Once some page has produced a /Contents entry, later pages reuse it and their own
        // content is ignored.
        if (options.sharedContents && !firstContents.empty()) {
            contents = firstContents;
        } else if (!p.content.empty()) {
            if (p.contentAsArray) {
                // Cuts at the first line end from the middle on; that line end opens the second
                // stream. Without one, the first stream takes the whole content and the second a
                // single space.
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
        // Left out when 0, so that a /Rotate on the tree still applies to the page.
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

// The re operator takes a corner and a size, not two corners: the box 100 50 695 892 gives "100 50
// 595 842 re".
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
    // The matrix maps y to 792 - y, so the square's 20 to 120 lands at 672 to 772. No q precedes
    // the cm, so it stays in force for content added after it.
    p.content = "1 0 0 -1 0 792 cm\n0.5 0.5 0.5 rg 20 20 100 100 re f\n";
    return pdfDocument({p});
}

std::string cmTfThenQ()
{
    FixturePage p;
    // The square comes out at 20 to 120 in both directions. Q restores only what q saved, so the
    // halved scale and the font are still set at the end.
    p.content = "0.5 0 0 0.5 0 0 cm\n/F1 12 Tf\nq\n0.5 0.5 0.5 rg 40 40 200 200 re f\nQ\n";
    return pdfDocument({p});
}

std::string offsetCropBox()
{
    FixturePage p;
    p.crop = Box{60, 100, 460, 700};
    // Placed by the media box, not the crop box: the square spans y 722 to 822, above the crop
    // box's top edge at 700.
    p.content = artContent(kA4);
    return pdfDocument({p});
}

std::string offsetMediaBox()
{
    FixturePage p;
    // Still A4 in size, 595 by 842; only the origin moves, which puts the square's corner at 120,
    // 772.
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
    // A negative count gives a document without pages.
    std::vector<FixturePage> pages(static_cast<size_t>(count > 0 ? count : 0));
    for (size_t i = 0; i < pages.size(); ++i) {
        std::ostringstream c;
        c << "0.2 0.3 0.8 RG 2 w 40 40 515 762 re S\n";
        for (int k = 0; k < 12; ++k)
            c << "0." << (k % 9 + 1) << " 0.4 0.2 rg " << 60 + k * 35 << " 600 30 " << 40 + k * 8
              << " re f\n";
        c << "0 0 0 RG 1 w 60 580 m 535 580 l S 60 560 m 300 400 l 535 560 l S\n";
        // 14 TL sets the line step that the ' operator below moves by. The first line lands at y
        // 506 and the thirtieth at 100.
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
    // The cut falls among the objects, so the cross-reference table, trailer and startxref are
    // gone.
    const std::string whole = a4Page();
    return whole.substr(0, whole.size() / 2);
}

std::string garbageBytes()
{
    // The bytes follow a fixed formula, so each run gets the same data: 7, then 138, and so on.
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
            // The last occurrence is the one that counts in a PDF. Input without the keyword is
            // returned unchanged.
            const size_t at = s.rfind("startxref\n");
            return at == std::string::npos ? s : s.substr(0, at) + "startxref\n12\n%%EOF\n";
        }
        case Damage::WrongOffsets:
            // Matches in-use entries of a classic table only. The replacement has the same length,
            // so startxref still points at the table.
            return std::regex_replace(s, std::regex("\\d{10} 00000 n"), "0000000003 00000 n");
        case Damage::NoStartxref: {
            const size_t at = s.rfind("startxref");
            return at == std::string::npos ? s : s.substr(0, at);
        }
        case Damage::JunkBeforeHeader:
            // The prefix is 23 bytes long, so stored offsets are 23 too small.
            return "junk before the header\n" + s;
        case Damage::WrongStreamLengths:
            // Changes each "/Length n" in the text. A two-digit length grows by three bytes, so
            // offsets behind it shift too.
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

// A file that cannot be opened gives an empty string, just like an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace fixtures
