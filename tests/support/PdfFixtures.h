// Test documents built in code: each fixture is the smallest PDF that shows one case (page
// sizes, rotation, crop boxes, stray transformations, encryption, broken bytes). Plain C++,
// no Qt; every function returns the file's bytes.
#ifndef PENVORA_TESTS_PDFFIXTURES_H
#define PENVORA_TESTS_PDFFIXTURES_H

#include <optional>
#include <string>
#include <vector>

namespace fixtures {

// A box in PDF points: lower-left (x0, y0), upper-right (x1, y1).
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline constexpr Box kA4{0, 0, 595, 842};
inline constexpr Box kLetter{0, 0, 612, 792};

// One page of a hand-written document.
struct FixturePage {
    Box media = kA4;
    std::optional<Box> crop;      // written as /CropBox when set
    int rotate = 0;               // written as /Rotate when not 0
    std::string content;          // the page's content stream, uncompressed; empty: no /Contents
    bool contentAsArray = false;  // the content split at its middle line into two streams
    std::string contentFilter;    // written as the content stream's /Filter (data stays as given)
};

struct DocumentOptions {
    std::string version = "1.4";
    int inheritedRotate = 0;          // /Rotate on the page tree's root, inherited by every page
    bool inheritedResources = false;  // the font resources on the page tree's root, not the pages
    bool sharedContents = false;      // every page draws the first page's content stream
    bool crossReferenceStream = false;  // a cross-reference stream instead of a table
};

// A complete PDF with a correct cross-reference table. Every page's resources hold the font
// /F1 (Helvetica), so content may draw text.
std::string pdfDocument(const std::vector<FixturePage>& pages, const DocumentOptions& options = {});

// Content that fills the whole box with one colour (components 0..1).
std::string fillContent(const Box& box, double r, double g, double b);

// Content with something to compare: a grey 100 pt square 20 pt in from the box's top-left
// corner and a line of text below it.
std::string artContent(const Box& box = kA4);

// The named fixtures.
std::string a4Page();                                // one A4 page: a grey square and a line of text
std::string a4Filled(double r, double g, double b);  // one A4 page filled with one colour
std::string mixedSizes();                            // A4 portrait, Letter landscape, A5 portrait
std::string rotatedA4(int rotate);                   // one A4 page with /Rotate 90, 180 or 270
std::string flippedCmLetter();                       // Letter page whose content starts "1 0 0 -1 0 792 cm"
std::string cmTfThenQ();                             // "0.5 0 0 0.5 0 0 cm", "/F1 12 Tf", then "q"
std::string offsetCropBox();                         // A4 media box, crop box [60 100 460 700]
std::string offsetMediaBox();                        // media box [100 50 695 892] (not at the origin)
std::string pageWithContent(const std::string& content);  // A4 with exactly this content
std::string manyPages(int count);                         // count A4 pages with text and vector drawing

// Encrypted copies of a4Page().
enum class Cipher { Rc4_40, Rc4_128, Aes128, Aes256 };
std::string userPasswordEncrypted(Cipher cipher = Cipher::Rc4_128);  // user "user", owner "owner"
// Opens without a password; owner "owner"; printing allowed, editing and copying not.
std::string ownerPasswordOnly(Cipher cipher);

// Broken input.
std::string truncatedPdf();  // a4Page() cut in the middle
std::string garbageBytes();  // bytes that are no PDF at all

// Damage a reader can recover from by rebuilding the cross-reference table.
enum class Damage {
    WrongStartxref,      // startxref points into the header
    WrongOffsets,        // every cross-reference entry points at the same wrong place
    NoStartxref,         // the file ends after its trailer
    JunkBeforeHeader,    // bytes before "%PDF-", so every offset is off
    WrongStreamLengths,  // every stream's /Length is far too large
};
std::string damagedCopy(const std::string& pdf, Damage damage);

// Hostile documents: dictionaries nested depth levels deep (far past any real document) in
// the catalog of a one-page A4 document (a grey square at 100,100 - 300,300), hidden where a
// reader of the raw bytes does not see them.
enum class DeepPacking {
    Plain,                      // in the file as it is
    ObjectStreamUnfiltered,     // in an object stream without a filter
    ObjectStreamFlate,          // in a Flate-compressed object stream
    ObjectStreamFlatePng,       // Flate with a PNG predictor
    ObjectStreamAsciiHex,       // ASCIIHex-encoded
    ObjectStreamAsciiHexFlate,  // Flate, then ASCIIHex
    ObjectStreamEncrypted,      // Flate, in a document encrypted with an owner password only (RC4)
    StreamNameTrick,            // behind a name /stream and a line end, "endstream" in a string after it
    EndobjNameTrick,            // every level holds the name /endobj
};
// With inPage the nesting is in the page object itself (packed like the nesting), which
// stamping must read, instead of an object only the catalog names.
std::string deeplyNested(DeepPacking packing, int depth = 20000, bool inPage = false);
// One A4 page with a grey square at 100,100 - 300,300 whose content then ends with tail, for
// example inside an unclosed string "(abc".
std::string pageEndingWith(const std::string& tail);
// Two pages that are one page object listed twice in the page tree (a grey square on each).
std::string sharedPageObject();

// File helpers.
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

}  // namespace fixtures

#endif
