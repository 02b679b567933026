// The editable document for stamping without parsing the whole file: qpdf reads the file on
// demand (the cross-reference sections, then only the objects asked for), and the objects a
// stamp needs (the page, its ancestors, its content and resources) are handed to the editing
// library, decrypted and decoded, under their own numbers. The editing library then parses
// only those, and only after the guard measured them; the update written from it changes only
// what the stamps changed.
#ifndef FOLVEX_PARTIALDOCUMENT_H
#define FOLVEX_PARTIALDOCUMENT_H

#include "IncrementalUpdate.h"

#include <cstddef>
#include <memory>

namespace PoDoFo {
class PdfMemDocument;
class PdfObject;
}  // namespace PoDoFo

namespace folvex {

class PartialDocument {
public:
    // Null when this way does not fit the bytes: qpdf warns about them (damage a reader
    // repairs), the page tree's count is not pageCount, the encryption is one the update cannot
    // write, or anything else is unusual. The bytes must outlive the document.
    static std::unique_ptr<PartialDocument> open(const char* data, size_t length, int pageCount);
    ~PartialDocument();

    PoDoFo::PdfMemDocument& document();
    // The page object of page pageIndex with every object stamping reads; null when the page
    // cannot be given this way (then the whole document must be loaded): it is listed more than
    // once, an object nests too deep, or qpdf warned while reading them.
    PoDoFo::PdfObject* page(int pageIndex);
    // Encrypts the update as the document's own encryption does; empty when not encrypted.
    ObjectEncryptor encryptor() const;

private:
    PartialDocument();
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace folvex

#endif
