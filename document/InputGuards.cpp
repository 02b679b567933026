// Finds every /Encrypt entry in the raw bytes (trailers and cross-reference streams alike)
// and checks the dictionary it names with PoDoFo's own tokenizer, which fails cleanly.
#include "InputGuards.h"

#include <podofo.h>

#include <cctype>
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

bool nestingWithinLimit(const char* data, size_t length)
{
    const std::string_view bytes(data, data ? length : 0);
    int depth = 0;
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
            i = end + 8;
        }
    }
    return true;
}

}  // namespace folvex
