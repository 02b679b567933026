// The input guard: qpdf, which parses, decrypts and decodes robustly (and never recurses
// without bound), reads every object the editing library could parse, and its results are
// measured before the editing library sees the bytes.
#include "InputGuards.h"

// Use qpdf's interface without its deprecated pointer wrapper.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace folvex {

namespace {

// The deepest nesting of arrays and dictionaries inside one object, indirect references not
// followed. Iterative: the depth is what is being measured.
int depthOf(QPDFObjectHandle root)
{
    int deepest = 0;
    std::vector<std::pair<QPDFObjectHandle, int>> pending{{root, 0}};
    while (!pending.empty()) {
        QPDFObjectHandle o = pending.back().first;
        const int depth = pending.back().second;
        pending.pop_back();
        if (o.isIndirect() && depth > 0)
            continue;
        if (o.isStream())
            o = o.getDict();
        if (o.isArray()) {
            deepest = std::max(deepest, depth + 1);
            if (deepest > kMaxNesting)
                return deepest;
            for (QPDFObjectHandle& item : o.getArrayAsVector())
                pending.emplace_back(item, depth + 1);
        } else if (o.isDictionary()) {
            deepest = std::max(deepest, depth + 1);
            if (deepest > kMaxNesting)
                return deepest;
            for (auto& entry : o.getDictAsMap())
                pending.emplace_back(entry.second, depth + 1);
        }
    }
    return deepest;
}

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

// The bytes of the whole file as qpdf reads them, without a copy.
std::shared_ptr<InputSource> sourceOver(const char* data, size_t length)
{
    auto* buffer = new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length);
    return std::make_shared<BufferInputSource>("document", buffer, true);
}

// One direct value read at offset; null when none can be read.
QPDFObjectHandle valueAt(const std::shared_ptr<InputSource>& input, qpdf_offset_t offset)
{
    try {
        input->seek(offset, SEEK_SET);
        QPDFTokenizer tokens;
        tokens.allowEOF();
        // A reference is three tokens; read them first, since a lone parser takes "5" alone.
        const QPDFTokenizer::Token a = tokens.readToken(input, "guard", true);
        const QPDFTokenizer::Token b = tokens.readToken(input, "guard", true);
        const QPDFTokenizer::Token c = tokens.readToken(input, "guard", true);
        if (a.getType() == QPDFTokenizer::tt_integer && b.getType() == QPDFTokenizer::tt_integer &&
            c.getType() == QPDFTokenizer::tt_word && c.getValue() == "R")
            return QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(std::stoll(a.getValue())),
                                               QPDFObjectHandle::newInteger(std::stoll(b.getValue()))});
        input->seek(offset, SEEK_SET);
        QPDFTokenizer again;
        bool empty = false;
        return QPDFObjectHandle::parse(input, "guard", again, empty, nullptr, nullptr);
    } catch (...) {
        return QPDFObjectHandle::newNull();
    }
}

bool complete(QPDFObjectHandle d)
{
    if (!d.isDictionary())
        return false;
    for (const char* key : {"/Filter", "/V", "/R", "/P", "/O", "/U"})
        if (!d.hasKey(key))
            return false;
    QPDFObjectHandle v = d.getKey("/V");
    if (v.isNumber() && v.getNumericValue() >= 5)
        for (const char* key : {"/OE", "/UE", "/Perms"})
            if (!d.hasKey(key))
                return false;
    return true;
}

// Every /Encrypt entry in the raw bytes (trailers and cross-reference streams alike, whichever
// one the editing library ends up reading) names a complete dictionary.
bool encryptionDictionariesComplete(const char* data, size_t length)
{
    const char* end = data + length;
    const char* key = "/Encrypt";
    const size_t n = std::strlen(key);
    std::shared_ptr<InputSource> input = sourceOver(data, length);
    for (const char* p = find(data, end, key); p; p = find(p + 1, end, key)) {
        const char* after = p + n;
        if (after < end && !isDelimiterOrSpace(*after))
            continue;  // another name, such as /EncryptMetadata
        QPDFObjectHandle value = valueAt(input, after - data);
        if (value.isArray() && value.getArrayNItems() == 2) {
            // A reference: the dictionary of "num gen obj", found by its header in the bytes.
            const std::string header = std::to_string(value.getArrayItem(0).getIntValue()) + " " +
                                       std::to_string(value.getArrayItem(1).getIntValue()) + " obj";
            bool found = false;
            for (const char* h = find(data, end, header.c_str()); h && !found;
                 h = find(h + 1, end, header.c_str())) {
                if (h > data && !std::isspace(static_cast<unsigned char>(h[-1])))
                    continue;
                QPDFObjectHandle dict = valueAt(input, h + header.size() - data);
                found = dict.isDictionary();
                if (found && !complete(dict))
                    return false;
            }
            if (!found)
                return false;
        } else if (value.isDictionary() && !complete(value)) {
            return false;
        }
    }
    return true;
}

bool nestingWarning(QPDF& pdf)
{
    for (const QPDFExc& w : pdf.getWarnings())
        if (w.getMessageDetail().find("deeply nested") != std::string::npos)
            return true;
    return false;
}

}  // namespace

int nestingDepth(const QPDFObjectHandle& object)
{
    return depthOf(object);
}

bool documentWithinParserLimits(const char* data, size_t length)
{
    return openWithinParserLimits(data, length) != nullptr;
}

std::unique_ptr<QPDF> openWithinParserLimits(const char* data, size_t length)
{
    if (!data || length == 0)
        return nullptr;
    try {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->setAttemptRecovery(true);
        pdf->processInputSource(sourceOver(data, length), "");
        if (depthOf(pdf->getTrailer()) > kMaxNesting)
            return nullptr;
        // Resolves every object the cross-reference sections list, those in object streams
        // included (decrypted and decoded).
        for (QPDFObjectHandle& o : pdf->getAllObjects())
            if (depthOf(o) > kMaxNesting)
                return nullptr;
        // qpdf itself drops structures nested past its own limit, with a warning.
        if (nestingWarning(*pdf))
            return nullptr;
        if (!encryptionDictionariesComplete(data, length))
            return nullptr;
        return pdf;
    } catch (...) {
        return nullptr;
    }
}

ContentShape contentShape(const std::string& content)
{
    ContentShape shape;
    if (content.empty())
        return shape;
    try {
        auto input = std::make_shared<BufferInputSource>(
            "content", new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size()),
            true);
        QPDFTokenizer tokens;
        tokens.allowEOF();
        int depth = 0;
        for (;;) {
            const QPDFTokenizer::Token t = tokens.readToken(input, "content", true);
            const QPDFTokenizer::token_type_e type = t.getType();
            if (type == QPDFTokenizer::tt_eof)
                break;
            switch (type) {
                case QPDFTokenizer::tt_array_open:
                case QPDFTokenizer::tt_dict_open:
                    shape.deepest = std::max(shape.deepest, ++depth);
                    break;
                case QPDFTokenizer::tt_array_close:
                case QPDFTokenizer::tt_dict_close:
                    depth = std::max(0, depth - 1);
                    break;
                case QPDFTokenizer::tt_bad:
                    // An unterminated string at the end, or bytes no reader agrees on.
                    shape.endsClosed = false;
                    break;
                case QPDFTokenizer::tt_word:
                    if (t.getValue() == "BI")
                        shape.endsClosed = false;
                    if (t.getValue() == "ID") {
                        // The image data is bytes, not tokens.
                        tokens.expectInlineImage(input);
                        const QPDFTokenizer::Token image = tokens.readToken(input, "content", true);
                        if (image.getType() != QPDFTokenizer::tt_inline_image)
                            shape.endsClosed = false;
                    }
                    break;
                default:
                    break;
            }
        }
        if (depth != 0)
            shape.endsClosed = false;
    } catch (...) {
        // Unreadable as tokens: nothing about it can be trusted.
        shape.deepest = kMaxNesting + 1;
        shape.endsClosed = false;
    }
    return shape;
}

}  // namespace folvex
