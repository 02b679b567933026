// Drawing an image onto a page of the editable document, and the pieces of that work that
// are pure arithmetic (the stray-transform inverse, number formatting).
#ifndef FOLVEX_STAMPING_H
#define FOLVEX_STAMPING_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PoDoFo {
class PdfMemDocument;
class PdfPage;
class PdfObject;
class PdfReference;
}
namespace poppler {
class document;
}

namespace folvex {

// A vector drawing stamped like an image: it measures width x height units, as an image
// measures its pixels, and is placed and scaled by the same rules. content() gives its
// drawing for the box it is finally drawn in (boxWidth x boxHeight points, origin at the
// lower left, y up), so that line widths stay round whatever the scaling; it is drawn with
// this fill opacity (0..1).
struct StampForm {
    int width = 0;
    int height = 0;
    double opacity = 1;
    std::function<std::string(double boxWidth, double boxHeight)> content;
};

// The image to stamp: a file (decoder chosen by its extension), encoded bytes (told by their
// signature), ARGB32 pixels (0xAARRGGBB words in machine byte order, not premultiplied) or a
// vector drawing (form).
struct StampImage {
    const char* path = nullptr;
    const unsigned char* data = nullptr;
    int length = 0;
    const unsigned char* argb = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    const StampForm* form = nullptr;
};

// A page's visible box in user space (its crop box within its media box) and its rotation
// (0, 90, 180 or 270; other values count as 0).
struct PageGeometry {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int rotate = 0;
};
PageGeometry editablePageGeometry(PoDoFo::PdfPage& page);

// A point of the displayed page (points from its top-left corner, y down) in user space.
void displayToUser(const PageGeometry& g, double dx, double dy, double& ux, double& uy);

// A PDF matrix (a b c d e f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Inverse of m; the identity when m is singular (|det| < 1e-10) or not finite.
Matrix invert(const Matrix& m);

// A number as written into content: decimal, no exponent, up to 15 significant digits.
std::string pdfNumber(double v);

// Stamps one image onto page pageIndex of doc at pos (page units, displayed top-left origin),
// scaled down to size when given. rendering, when it holds the same pages, supplies the page
// geometry exactly as the viewer saw it. False leaves the page as it was. On success the
// objects created or changed are added to touched; quiet keeps the debug lines back. page,
// when given, is the page object to draw on (doc then need not hold the page tree); pageIndex
// still names the page in rendering.
bool stamp(PoDoFo::PdfMemDocument* doc, poppler::document* rendering, int pageIndex, const StampImage& image,
           const int* pos, const int* size, std::vector<PoDoFo::PdfReference>* touched = nullptr,
           bool quiet = false, PoDoFo::PdfObject* page = nullptr);

}  // namespace folvex

struct PdfHandle;
namespace folvex {
// Stamps a vector drawing onto a page of the handle's document and remembers it, like the
// image entry points do (a document that has to be repaired gets it drawn again).
bool stampForm(PdfHandle* handle, int pageIndex, std::shared_ptr<const StampForm> form, const int* pos,
               const int* size);
}  // namespace folvex

#endif
