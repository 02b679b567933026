// What the library's other files need of a handle beyond the exported functions: the
// rendering side and the bytes the document was opened from.
#ifndef FOLVEX_HANDLEACCESS_H
#define FOLVEX_HANDLEACCESS_H

#include <cstddef>

struct PdfHandle;
namespace poppler {
class document;
}

namespace folvex {

// The rendering document; null for a null handle.
poppler::document* renderingDocument(PdfHandle* handle);
// The bytes the document was opened from (a file is read at the first call); false when they
// cannot be had.
bool openedBytes(PdfHandle* handle, const char** data, size_t* length);

}  // namespace folvex

#endif
