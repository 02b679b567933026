// Folvex entry points (being written).
#include "folvex.h"

extern "C" {
FOLVEX_API PdfHandle* OpenPdfFromFile(const char*) { return nullptr; }
FOLVEX_API PdfHandle* OpenPdfFromBuffer(const unsigned char*, int) { return nullptr; }
FOLVEX_API int GetPageCounts(PdfHandle*) { return 0; }
FOLVEX_API bool GetPageInfo(PdfHandle*, int, double, PageInfo*) { return false; }
FOLVEX_API bool RenderPage(PdfHandle*, int, double, unsigned char*, int) { return false; }
FOLVEX_API bool InsertImageFromFile(PdfHandle*, int, const char*, const int*, const int*) { return false; }
FOLVEX_API bool InsertImageFromData(PdfHandle*, int, const unsigned char*, int, const int*, const int*) { return false; }
FOLVEX_API bool FileSaveAs(PdfHandle*, const char*) { return false; }
FOLVEX_API void ClosePdf(PdfHandle*) {}
}
