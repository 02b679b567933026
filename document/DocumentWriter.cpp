// Writing the editable document: every object anew with a new cross-reference section,
// keeping the PDF version and, for an encrypted document, its encryption.
#include "DocumentWriter.h"

#include <podofo.h>

namespace folvex {

void writeDocument(PoDoFo::PdfMemDocument& doc, PoDoFo::PdfOutputDevice* device)
{
    doc.Write(device);
}

void writeDocument(PoDoFo::PdfMemDocument& doc, const char* path)
{
    PoDoFo::PdfOutputDevice device(path);
    writeDocument(doc, &device);
}

}  // namespace folvex
