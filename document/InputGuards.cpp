// Finds every /Encrypt entry in the raw bytes (trailers and cross-reference streams alike)
// and checks the dictionary it names with PoDoFo's own tokenizer, which fails cleanly.
#include "InputGuards.h"

#include <podofo.h>

#include <cctype>
#include <cstring>
#include <string>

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

}  // namespace folvex
