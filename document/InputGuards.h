// Checks on document bytes before they reach PoDoFo, for inputs its parser is known not to
// survive: it dereferences entries of the encryption dictionary without checking for them,
// and it recurses once per nesting level of arrays and dictionaries.
#ifndef FOLVEX_INPUTGUARDS_H
#define FOLVEX_INPUTGUARDS_H

#include <cstddef>
#include <memory>
#include <string>

class QPDF;
class QPDFObjectHandle;

namespace folvex {

// Deeper than any real document nests; far below what overflows the editing library's stack.
constexpr int kMaxNesting = 256;

// Whether the editing library may load these bytes: every object of the file, those packed in
// object streams included, read by qpdf after decryption and every filter, nests no deeper
// than kMaxNesting, and every encryption dictionary holds the entries the library reads
// blindly. False as well when qpdf cannot read the bytes at all (a password is needed, no
// document is found). The bytes are read in place, never copied.
bool documentWithinParserLimits(const char* data, size_t length);

// The same check, keeping what it read: the document as qpdf opened it (warnings silenced,
// every object already resolved, the bytes read in place, so they must outlive it), for a
// caller that goes on to read the file with qpdf instead of parsing it all over again. Null
// exactly where documentWithinParserLimits is false.
std::unique_ptr<QPDF> openWithinParserLimits(const char* data, size_t length);

// The deepest nesting of arrays and dictionaries inside one object as qpdf read it (indirect
// references not followed); stops counting past kMaxNesting.
int nestingDepth(const QPDFObjectHandle& object);

// What the content of a page (its streams decoded and joined) leaves behind, as a tokenizer
// that reads it the way renderers do sees it.
struct ContentShape {
    int deepest = 0;          // deepest nesting of arrays and dictionaries
    bool endsClosed = true;   // no string, array, dictionary or inline image left open at its
                              // end, and no inline image at all (readers differ on where an
                              // image's data ends)
};
ContentShape contentShape(const std::string& content);

}  // namespace folvex

#endif
