// Writing the editable document as a complete new file.
#ifndef FOLVEX_DOCUMENTWRITER_H
#define FOLVEX_DOCUMENTWRITER_H

namespace PoDoFo {
class PdfMemDocument;
class PdfOutputDevice;
}  // namespace PoDoFo

namespace folvex {

// Throws PoDoFo's errors; callers catch them.
void writeDocument(PoDoFo::PdfMemDocument& doc, const char* path);
void writeDocument(PoDoFo::PdfMemDocument& doc, PoDoFo::PdfOutputDevice* device);

}  // namespace folvex

#endif
