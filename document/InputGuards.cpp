// Finds every /Encrypt entry in the raw bytes (trailers and cross-reference streams alike)
// and checks the dictionary it names with PoDoFo's own tokenizer, which fails cleanly.
#include "InputGuards.h"

#include <podofo.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace folvex {

using namespace PoDoFo;

namespace {

bool isDelimiterOrSpace(char c)
{
    return std::strchr(" \t\r\n\f/<[(", c) != nullptr || c == '\0';
}

const char* find(const char* from, const char* end, const char* what)
{
    const size_t n = std::strlen(what);
    while (from + n <= end) {
        const void* hit = std::memchr(from, what[0], static_cast<size_t>(end - from));
        if (!hit)
            return nullptr;
        const char* p = static_cast<const char*>(hit);
        if (p + n <= end && std::memcmp(p, what, n) == 0)
            return p;
        from = p + 1;
    }
    return nullptr;
}

bool readVariant(const char* from, const char* end, PdfVariant& out)
{
    try {
        PdfTokenizer tokens(from, static_cast<size_t>(end - from));
        tokens.GetNextVariant(out, nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

// The dictionary of object "num gen obj", found by its header anywhere in the bytes.
bool readObject(const char* data, const char* end, const PdfReference& ref, PdfVariant& out)
{
    const std::string header =
        std::to_string(ref.ObjectNumber()) + " " + std::to_string(ref.GenerationNumber()) + " obj";
    for (const char* p = find(data, end, header.c_str()); p; p = find(p + 1, end, header.c_str())) {
        if (p > data && !std::isspace(static_cast<unsigned char>(p[-1])))
            continue;
        if (readVariant(p + header.size(), end, out) && out.IsDictionary())
            return true;
    }
    return false;
}

bool complete(const PdfDictionary& d)
{
    for (const char* key : {"Filter", "V", "R", "P", "O", "U"})
        if (!d.GetKey(key))
            return false;
    const PdfObject* v = d.GetKey("V");
    if (v->IsNumber() && v->GetNumber() >= 5)
        for (const char* key : {"OE", "UE", "Perms"})
            if (!d.GetKey(key))
                return false;
    return true;
}

}  // namespace

bool encryptionDictionariesComplete(const char* data, size_t length)
{
    const char* end = data + length;
    const char* key = "/Encrypt";
    const size_t n = std::strlen(key);
    for (const char* p = find(data, end, key); p; p = find(p + 1, end, key)) {
        const char* after = p + n;
        if (after < end && !isDelimiterOrSpace(*after))
            continue;  // another name, such as /EncryptMetadata
        PdfVariant value;
        if (!readVariant(after, end, value))
            continue;
        if (value.IsReference()) {
            PdfVariant dict;
            if (!readObject(data, end, value.GetReference(), dict) || !complete(dict.GetDictionary()))
                return false;
        } else if (value.IsDictionary()) {
            if (!complete(value.GetDictionary()))
                return false;
        }
    }
    return true;
}


namespace {

bool isNestingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Deeper than any real document nests; far below what overflows the parser's stack.
constexpr int kMaxNesting = 256;

bool isRegularEnd(std::string_view bytes, size_t at)
{
    return at >= bytes.size() || isNestingSpace(bytes[at]) || std::strchr("()<>[]{}/%", bytes[at]) != nullptr;
}

}  // namespace

namespace {

// Most bytes the check inflates from compressed object streams of one document; a document
// whose object streams inflate to more is refused as well.
constexpr size_t kInflateBudget = size_t(256) << 20;

// Inflates zlib data into out, giving up (false) past budget bytes in all.
bool inflateBounded(std::string_view in, std::string& out, size_t& budget)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    char chunk[16384];
    int rc = Z_OK;
    bool ok = true;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - z.avail_out;
        if (produced > budget) {
            ok = false;
            break;
        }
        budget -= produced;
        out.append(chunk, produced);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;  // cut data: what was inflated is what the parser would see
    }
    inflateEnd(&z);
    return ok;
}

bool nestingWithin(std::string_view bytes, size_t& inflateBudget);

// The data of a compressed object stream starting at the "stream" keyword at, whose object
// began at objectStart; checked like the file itself, since the parser reads those objects too.
bool objectStreamWithinLimit(std::string_view bytes, size_t objectStart, size_t at, size_t end,
                             size_t& inflateBudget)
{
    const std::string_view head = bytes.substr(objectStart, at - objectStart);
    if (head.find("/ObjStm") == std::string_view::npos || head.find("/FlateDecode") == std::string_view::npos ||
        head.find("/DecodeParms") != std::string_view::npos)
        return true;
    size_t begin = at + 6;
    if (begin < bytes.size() && bytes[begin] == '\r')
        ++begin;
    if (begin < bytes.size() && bytes[begin] == '\n')
        ++begin;
    std::string inflated;
    if (!inflateBounded(bytes.substr(begin, end - begin), inflated, inflateBudget))
        return false;
    return nestingWithin(inflated, inflateBudget);
}

}  // namespace

bool nestingWithinLimit(const char* data, size_t length)
{
    size_t budget = kInflateBudget;
    return nestingWithin(std::string_view(data, data ? length : 0), budget);
}

namespace {

bool nestingWithin(std::string_view bytes, size_t& inflateBudget)
{
    int depth = 0;
    size_t objectStart = 0;
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '%') {
            while (i < n && bytes[i] != '\n' && bytes[i] != '\r')
                ++i;
        } else if (c == '(') {
            int open = 1;
            for (++i; i < n && open > 0; ++i) {
                if (bytes[i] == '\\')
                    ++i;
                else if (bytes[i] == '(')
                    ++open;
                else if (bytes[i] == ')')
                    --open;
            }
            --i;
        } else if (c == '<' && i + 1 < n && bytes[i + 1] == '<') {
            ++i;
            if (++depth > kMaxNesting)
                return false;
        } else if (c == '<') {
            while (i < n && bytes[i] != '>')
                ++i;
        } else if (c == '>' && i + 1 < n && bytes[i + 1] == '>') {
            ++i;
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == 'e' && bytes.compare(i, 6, "endobj") == 0) {
            // The parser starts afresh with every object: an unbalanced one does not add up.
            depth = 0;
            i += 5;
            objectStart = i + 1;
        } else if (c == '[') {
            if (++depth > kMaxNesting)
                return false;
        } else if (c == ']') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == 's' && bytes.compare(i, 6, "stream") == 0 && (i == 0 || isRegularEnd(bytes, i - 1)) &&
                   i + 6 < n && (bytes[i + 6] == '\r' || bytes[i + 6] == '\n')) {
            // Stream data is bytes, not objects; the library reads it by its length.
            const size_t end = bytes.find("endstream", i + 6);
            if (end == std::string::npos)
                break;
            if (!objectStreamWithinLimit(bytes, objectStart, i, end, inflateBudget))
                return false;
            i = end + 8;
        }
    }
    return true;
}

}  // namespace

}  // namespace folvex
