// Writing the editable document as a complete new file.
// Also the bridge from the editable document to the incremental writer: objects serialized
// as PDF text, and the document's own encryption for the update.
#ifndef FOLVEX_DOCUMENTWRITER_H
#define FOLVEX_DOCUMENTWRITER_H

#include "IncrementalUpdate.h"

#include <string>

namespace PoDoFo {
class PdfMemDocument;
class PdfObject;
class PdfOutputDevice;
}  // namespace PoDoFo

namespace folvex {

// Throws PoDoFo's errors; callers catch them.
void writeDocument(PoDoFo::PdfMemDocument& doc, const char* path);
void writeDocument(PoDoFo::PdfMemDocument& doc, PoDoFo::PdfOutputDevice* device);
// The complete document as new file bytes.
std::string documentBytes(PoDoFo::PdfMemDocument& doc);

// An object of the editable document as the incremental writer takes it: its value as PDF
// text (strings in the clear), a stream's stored bytes apart.
UpdateObject updateObjectOf(PoDoFo::PdfObject& object);
// Encrypts with the key the document was opened with; an empty function when the document is
// not encrypted. Throws when the document's cipher cannot be written.
ObjectEncryptor documentEncryptor(PoDoFo::PdfMemDocument& doc);

// Encrypts with a file key as the standard security handler derives object keys from it.
enum class FileCipher { Rc4, Aes128, Aes256 };
ObjectEncryptor fileKeyEncryptor(FileCipher cipher, const std::string& fileKey);

}  // namespace folvex

#endif
