/* Folvex: open, render, stamp and save PDF documents through plain functions.
 *
 * Ownership: every document hangs off an opaque PdfHandle that one of the open functions
 * creates and only ClosePdf destroys. Buffers (PDF bytes, pixel buffers, image bytes) belong
 * to the caller; the bytes given to OpenPdfFromBuffer are read in place and must stay
 * unchanged and alive until ClosePdf.
 * Threads: no locks, no threads; different handles are independent, one handle is used by
 * one thread at a time.
 * Errors: no function throws or shows a message. Opens return null, bool results are false on
 * failure. Page indices are 0-based; resolutions are dots per inch; stamping positions and
 * sizes are page units (1/96 inch) from the page's top-left corner as it is displayed.
 *
 * Opening reads the document for rendering only; the editable side is parsed at the first
 * stamp or save. Bytes the editing side cannot load as they are (a broken cross-reference
 * table, wrong offsets) are repaired first; a document that needs a user password is refused
 * at opening.
 *
 * Saving: the copy begins with the opened bytes, unchanged, followed by one incremental update
 * that holds only the stamps (new images and content, the changed pages) and a cross-reference
 * section of the same kind as the document's last one. Signatures the document carries stay
 * valid, and an encrypted document's update is encrypted with its own key under its own
 * encryption dictionary. Only a document that had to be repaired is written as a complete new
 * file. A copy is written to a temporary file beside the target, flushed to the disk and only
 * then put in the target's place, so a failed save (a full disk, a killed process) never
 * leaves a cut file and is never reported as saved.
 *
 * This header is plain C so that any language with a C interface can use the library.
 */
#ifndef FOLVEX_H
#define FOLVEX_H

#if defined(_WIN32)
#  if defined(FOLVEX_BUILDING)
#    define FOLVEX_API __declspec(dllexport)
#  else
#    define FOLVEX_API __declspec(dllimport)
#  endif
#else
#  define FOLVEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#else
#  include <stdbool.h>
#endif

/* One open document. */
typedef struct PdfHandle PdfHandle;

/* Pixel size of a rendered page; bytesPerRow is 4 * width. */
typedef struct PageInfo {
    int width;
    int height;
    int bytesPerRow;
} PageInfo;

/* Opens a document from a file (writes "Folvex debug" to standard output first). */
FOLVEX_API PdfHandle* OpenPdfFromFile(const char* path);
/* Opens a document held in memory; data must outlive the handle. */
FOLVEX_API PdfHandle* OpenPdfFromBuffer(const unsigned char* data, int length);
/* Number of pages, 0 for a null handle. */
FOLVEX_API int GetPageCounts(PdfHandle* handle);
/* Pixel size of the image RenderPage produces for this page at dpi; false for a dpi that is
 * not a positive number or a page whose image would not fit an int-sized buffer. */
FOLVEX_API bool GetPageInfo(PdfHandle* handle, int pageIndex, double dpi, PageInfo* info);
/* Renders a whole page at dpi as ARGB32 (0xAARRGGBB in machine byte order) on white. */
FOLVEX_API bool RenderPage(PdfHandle* handle, int pageIndex, double dpi, unsigned char* buffer,
                          int bufferLength);
/* Draws an image file (tif/tiff, jpg, png by extension) onto a page.
 * pos: {x, y} top-left corner; size: {width, height} or null; images are only scaled down.
 * The stamp lands where the page is shown (rotation and crop box included), upright. On
 * failure the page is left as it was. */
FOLVEX_API bool InsertImageFromFile(PdfHandle* handle, int pageIndex, const char* imagePath,
                                   const int* pos, const int* size);
/* Draws image bytes (TIFF, JPEG or PNG, told by their signature) onto a page. */
FOLVEX_API bool InsertImageFromData(PdfHandle* handle, int pageIndex, const unsigned char* data,
                                   int length, const int* pos, const int* size);
/* Draws pixels onto a page, with the same placement, scaling and rotation rules as
 * InsertImageFromData. argb: height rows of bytesPerRow bytes (bytesPerRow >= 4 * width), each
 * pixel one 32-bit 0xAARRGGBB value in machine byte order, alpha not premultiplied (Qt's
 * QImage::Format_ARGB32). Written as an RGB image with a soft mask from the alpha; an image
 * whose pixels are all opaque gets no mask. */
FOLVEX_API bool InsertImageFromPixels(PdfHandle* handle, int pageIndex, const unsigned char* argb, int width,
                                      int height, int bytesPerRow, const int* pos, const int* size);
/* Writes the document with its stamps to path: the opened bytes and an incremental update
 * (a complete new file only for a repaired document); an encrypted document keeps its
 * encryption and permissions. The target is replaced in one step once the copy is completely
 * on the disk; a symbolic link is followed and the file it points to replaced; a target the
 * user may not write is refused. False, with any old file at path kept and no temporary file
 * left, when anything fails. path may be the file the handle was opened from. */
FOLVEX_API bool FileSaveAs(PdfHandle* handle, const char* path);
/* Destroys the handle; null is ignored. */
FOLVEX_API void ClosePdf(PdfHandle* handle);

#ifdef __cplusplus
}
#endif

#endif /* FOLVEX_H */
