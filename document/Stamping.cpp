// Image stamping: undo a stray top-level transformation, place the image where the viewer
// showed the mark (rotation and crop box included) and append the drawing to the page.
#include "Stamping.h"

#include "InputGuards.h"

#include <podofo.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cmath>
#include <deque>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace folvex {

using namespace PoDoFo;

namespace {

// Replaying stamps onto a repaired document must not print their lines a second time.
bool g_quiet = false;

void say(const std::string& line)
{
    if (!g_quiet)
        std::cout << line << std::endl;
}

const char* const kWrongOperandCount =
    "Warning! Found transform before first q at page with wrong number of arguments!";
const char* const kUnrelatedCommand = "Warning! Unrelated command at page before first q: ";

enum class ImageKind { Unknown, Tiff, Jpeg, Png };

ImageKind kindOfPath(const std::string& path)
{
    if (path.size() < 3)
        return ImageKind::Unknown;
    std::string ext = path.substr(path.size() - 3);
    for (char& ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == "tif" || ext == "iff")
        return ImageKind::Tiff;
    if (ext == "jpg")
        return ImageKind::Jpeg;
    if (ext == "png")
        return ImageKind::Png;
    return ImageKind::Unknown;
}

ImageKind kindOfData(const unsigned char* p, int length)
{
    if (length <= 4)
        return ImageKind::Unknown;
    if ((p[0] == 'M' && p[1] == 'M' && p[2] == 0x00 && p[3] == 0x2A) ||
        (p[0] == 'I' && p[1] == 'I' && p[2] == 0x2A && p[3] == 0x00))
        return ImageKind::Tiff;
    if (p[0] == 0xFF && p[1] == 0xD8)
        return ImageKind::Jpeg;
    if (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G')
        return ImageKind::Png;
    return ImageKind::Unknown;
}

// ARGB32 pixels as an RGB image, with a grey soft mask unless every pixel is opaque.
bool loadPixels(PdfImage& img, const StampImage& image)
{
    const int w = image.width, h = image.height;
    if (!image.argb || w <= 0 || h <= 0 || image.bytesPerRow / 4 < w)
        return false;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::string rgb(count * 3, '\0');
    std::string alpha(count, '\0');
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = image.argb + static_cast<size_t>(y) * static_cast<size_t>(image.bytesPerRow);
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, row + 4 * static_cast<size_t>(x), 4);
            const size_t i = static_cast<size_t>(y) * w + x;
            rgb[3 * i] = static_cast<char>((p >> 16) & 0xFF);
            rgb[3 * i + 1] = static_cast<char>((p >> 8) & 0xFF);
            rgb[3 * i + 2] = static_cast<char>(p & 0xFF);
            alpha[i] = static_cast<char>(p >> 24);
            opaque = opaque && (p >> 24) == 0xFF;
        }
    }
    img.SetImageColorSpace(ePdfColorSpace_DeviceRGB);
    PdfMemoryInputStream rgbStream(rgb.data(), static_cast<pdf_long>(rgb.size()));
    img.SetImageData(static_cast<unsigned int>(w), static_cast<unsigned int>(h), 8, &rgbStream);
    if (!opaque) {
        PdfImage mask(img.GetObject()->GetOwner());
        mask.SetImageColorSpace(ePdfColorSpace_DeviceGray);
        PdfMemoryInputStream alphaStream(alpha.data(), static_cast<pdf_long>(alpha.size()));
        mask.SetImageData(static_cast<unsigned int>(w), static_cast<unsigned int>(h), 8, &alphaStream);
        img.SetImageSoftmask(&mask);
    }
    return true;
}

// Loads the image into img; false when the format is unknown or the decoder refuses it.
bool loadImage(PdfImage& img, const StampImage& image)
{
    try {
        if (image.argb)
            return loadPixels(img, image);
        if (image.path) {
            switch (kindOfPath(image.path)) {
                case ImageKind::Tiff:
                    img.LoadFromTiff(image.path);
                    return true;
                case ImageKind::Jpeg:
                    img.LoadFromJpeg(image.path);
                    return true;
                case ImageKind::Png:
                    img.LoadFromPng(image.path);
                    return true;
                case ImageKind::Unknown:
                    return false;
            }
            return false;
        }
        switch (kindOfData(image.data, image.length)) {
            case ImageKind::Tiff:
                img.LoadFromTiffData(image.data, image.length);
                return true;
            case ImageKind::Jpeg:
                img.LoadFromJpegData(image.data, image.length);
                return true;
            case ImageKind::Png:
                img.LoadFromPngData(image.data, image.length);
                return true;
            case ImageKind::Unknown:
                return false;
        }
    } catch (...) {
    }
    return false;
}

PdfObject* resolve(PdfObject* o, PdfVecObjects& objects)
{
    int hops = 0;
    while (o && o->IsReference() && hops++ < 32)
        o = objects.GetObject(o->GetReference());
    return (o && o->IsReference()) ? nullptr : o;
}

std::string decodedStream(PdfObject* o)
{
    char* buffer = nullptr;
    pdf_long length = 0;
    o->GetStream()->GetFilteredCopy(&buffer, &length);
    std::string s(buffer ? buffer : "", buffer ? static_cast<size_t>(length) : 0);
    podofo_free(buffer);
    return s;
}

// The page's content as one text: its stream, or its array of streams in order.
std::string pageContent(PdfObject* pageObj, PdfVecObjects& objects)
{
    PdfObject* contents = resolve(pageObj->GetDictionary().GetKey("Contents"), objects);
    if (!contents)
        return std::string();
    if (contents->IsArray()) {
        std::string all;
        for (PdfObject& item : contents->GetArray()) {
            PdfObject* s = resolve(&item, objects);
            if (s && s->HasStream()) {
                all += decodedStream(s);
                all += '\n';
            }
        }
        return all;
    }
    return contents->HasStream() ? decodedStream(contents) : std::string();
}

// The next token of page content; false at its end and where the tokenizer cannot go on (an
// array or dictionary left open at the end): what came before still counts.
bool readNext(PdfContentsTokenizer& tokens, EPdfContentsType& type, const char*& keyword, PdfVariant& value)
{
    try {
        return tokens.ReadNext(type, keyword, value);
    } catch (...) {
        return false;
    }
}

// The inverse of the last well-formed cm before the first q, with the two warnings.
Matrix strayTransform(const std::string& content)
{
    Matrix m;
    if (content.empty())
        return m;
    PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    std::vector<PdfVariant> operands;
    EPdfContentsType type;
    const char* keyword = nullptr;
    PdfVariant value;
    while (readNext(tokens, type, keyword, value)) {
        if (type == ePdfContentsType_Variant) {
            operands.push_back(value);
            continue;
        }
        if (type == ePdfContentsType_ImageData)
            continue;
        const std::string op = keyword ? keyword : "";
        if (op == "q")
            break;
        if (op == "cm") {
            bool numeric = operands.size() == 6;
            for (size_t i = 0; numeric && i < operands.size(); ++i)
                numeric = operands[i].IsNumber() || operands[i].IsReal();
            if (numeric) {
                double v[6];
                for (int i = 0; i < 6; ++i)
                    v[i] = operands[i].IsReal() ? operands[i].GetReal()
                                                : static_cast<double>(operands[i].GetNumber());
                m = invert(Matrix{v[0], v[1], v[2], v[3], v[4], v[5]});
            } else {
                say(kWrongOperandCount);
            }
        } else {
            say(std::string(kUnrelatedCommand) + op);
        }
        operands.clear();
    }
    return m;
}

// How the page's content nests its graphics states: the deepest it goes below the level it
// starts at (more Q than q so far), and where it ends (q left open).
struct Nesting {
    int lowest = 0;
    int end = 0;
};

Nesting nestingOf(const std::string& content)
{
    Nesting n;
    if (content.empty())
        return n;
    PdfContentsTokenizer tokens(content.data(), static_cast<long>(content.size()));
    EPdfContentsType type;
    const char* keyword = nullptr;
    PdfVariant value;
    int depth = 0;
    while (readNext(tokens, type, keyword, value)) {
        if (type != ePdfContentsType_Keyword || !keyword)
            continue;
        if (keyword[0] == 'q' && keyword[1] == '\0') {
            ++depth;
        } else if (keyword[0] == 'Q' && keyword[1] == '\0') {
            --depth;
            n.lowest = std::min(n.lowest, depth);
        }
    }
    n.end = depth;
    return n;
}

// The part of the page the viewer shows: crop box (within the media box) and quarter turns.
using Geometry = PageGeometry;

Geometry popplerGeometry(poppler::page& page)
{
    Geometry g;
    const poppler::rectf r = page.page_rect(poppler::crop_box);
    g.x0 = r.x();
    g.y0 = r.y();
    g.x1 = r.x() + r.width();
    g.y1 = r.y() + r.height();
    switch (page.orientation()) {
        case poppler::page::landscape:
            g.rotate = 90;
            break;
        case poppler::page::upside_down:
            g.rotate = 180;
            break;
        case poppler::page::seascape:
            g.rotate = 270;
            break;
        default:
            g.rotate = 0;
            break;
    }
    return g;
}

}  // namespace

PageGeometry editablePageGeometry(PdfPage& page)
{
    PageGeometry g;
    const PdfRect media = page.GetMediaBox();
    const PdfRect crop = page.GetCropBox();
    g.x0 = std::max(media.GetLeft(), crop.GetLeft());
    g.y0 = std::max(media.GetBottom(), crop.GetBottom());
    g.x1 = std::min(media.GetLeft() + media.GetWidth(), crop.GetLeft() + crop.GetWidth());
    g.y1 = std::min(media.GetBottom() + media.GetHeight(), crop.GetBottom() + crop.GetHeight());
    if (g.x1 <= g.x0 || g.y1 <= g.y0) {
        g.x0 = media.GetLeft();
        g.y0 = media.GetBottom();
        g.x1 = media.GetLeft() + media.GetWidth();
        g.y1 = media.GetBottom() + media.GetHeight();
    }
    int r = page.GetRotation() % 360;
    if (r < 0)
        r += 360;
    g.rotate = (r % 90 == 0) ? r : 0;
    return g;
}

// A point of the displayed page (points from its top-left corner, y down) in user space.
void displayToUser(const PageGeometry& g, double dx, double dy, double& ux, double& uy)
{
    switch (g.rotate) {
        case 90:
            ux = g.x0 + dy;
            uy = g.y0 + dx;
            break;
        case 180:
            ux = g.x1 - dx;
            uy = g.y0 + dy;
            break;
        case 270:
            ux = g.x1 - dy;
            uy = g.y1 - dx;
            break;
        default:
            ux = g.x0 + dx;
            uy = g.y1 - dy;
            break;
    }
}

namespace {

// The matrix that maps the image's unit square onto the display rectangle (x, y, w, h).
Matrix placement(const Geometry& g, double x, double y, double w, double h)
{
    double ox, oy, ux, uy, vx, vy;
    displayToUser(g, x, y + h, ox, oy);
    displayToUser(g, x + w, y + h, ux, uy);
    displayToUser(g, x, y, vx, vy);
    return Matrix{ux - ox, uy - oy, vx - ox, vy - oy, ox, oy};
}

std::string matrixText(const Matrix& m)
{
    return pdfNumber(m.a) + " " + pdfNumber(m.b) + " " + pdfNumber(m.c) + " " + pdfNumber(m.d) + " " +
           pdfNumber(m.e) + " " + pdfNumber(m.f) + " cm\n";
}

bool finite(const Matrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

double clean(double v)
{
    return v == 0 ? 0.0 : v;
}

const PdfObject* inheritedKey(PdfObject* pageObj, const char* key, PdfVecObjects& objects)
{
    std::set<PdfReference> seen;
    PdfObject* node = pageObj;
    for (int depth = 0; node && node->IsDictionary() && depth < 64; ++depth) {
        PdfObject* v = resolve(node->GetDictionary().GetKey(key), objects);
        if (v)
            return v;
        PdfObject* parentRef = node->GetDictionary().GetKey("Parent");
        if (!parentRef || !parentRef->IsReference() || !seen.insert(parentRef->GetReference()).second)
            return nullptr;
        node = objects.GetObject(parentRef->GetReference());
    }
    return nullptr;
}

// Undo list of the changes made to the document while stamping.
class Changes {
public:
    explicit Changes(PdfVecObjects& objects) : m_objects(objects) {}
    ~Changes()
    {
        if (m_committed)
            return;
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
            }
        }
    }
    template <class F>
    void onFailure(F&& f)
    {
        m_undo.emplace_back(std::forward<F>(f));
    }
    void created(PdfObject* o)
    {
        const PdfReference ref = o->Reference();
        PdfVecObjects& objects = m_objects;
        onFailure([&objects, ref] { delete objects.RemoveObject(ref); });
    }
    void commit() { m_committed = true; }

private:
    PdfVecObjects& m_objects;
    std::vector<std::function<void()>> m_undo;
    bool m_committed = false;
};

// Restores key of dict to what it holds now (or removes it) when the stamp fails.
void rememberKey(Changes& changes, PdfDictionary& dict, const PdfName& key)
{
    const PdfObject* now = dict.GetKey(key);
    if (now) {
        PdfObject copy(*now);
        changes.onFailure([&dict, key, copy] { dict.AddKey(key, copy); });
    } else {
        changes.onFailure([&dict, key] { dict.RemoveKey(key); });
    }
}

// The page's own resource dictionary, made so that adding to it changes only this page's
// view of its resources (inherited ones are copied down, not edited for every page).
PdfDictionary& pageResources(PdfObject* pageObj, PdfVecObjects& objects, Changes& changes)
{
    PdfDictionary& pageDict = pageObj->GetDictionary();
    PdfObject* own = resolve(pageDict.GetKey("Resources"), objects);
    if (own && own->IsDictionary())
        return own->GetDictionary();
    const PdfObject* inherited = inheritedKey(pageObj, "Resources", objects);
    rememberKey(changes, pageDict, "Resources");
    if (inherited && inherited->IsDictionary())
        pageDict.AddKey("Resources", PdfObject(inherited->GetDictionary()));
    else
        pageDict.AddKey("Resources", PdfObject(PdfDictionary()));
    return pageDict.GetKey("Resources")->GetDictionary();
}

// Registers the image under a name no other XObject of the page uses; returns the name.
PdfName registerImage(PdfDictionary& resources, PdfVecObjects& objects, const PdfName& wanted,
                      const PdfReference& ref, Changes& changes)
{
    PdfObject* xobjects = resolve(resources.GetKey("XObject"), objects);
    if (!xobjects || !xobjects->IsDictionary()) {
        rememberKey(changes, resources, "XObject");
        resources.AddKey("XObject", PdfObject(PdfDictionary()));
        xobjects = resources.GetKey("XObject");
    }
    PdfDictionary& dict = xobjects->GetDictionary();
    std::string name = wanted.GetName();
    while (dict.HasKey(name))
        name += "x";
    dict.AddKey(name, ref);
    changes.onFailure([&dict, name] { dict.RemoveKey(name); });
    return PdfName(name);
}

// Draws the stamp in the page's default user space whatever its own content leaves behind:
// the existing content is enclosed in a balanced q ... Q (one more q in front for every Q it
// has too many, one Q after for every q it leaves open) and the drawing follows. The page gets
// a new array [front, existing streams..., back]; no existing stream is edited, so streams
// other pages draw as well stay as they are, and only the page object changes.
// Content that ends inside a string, array, dictionary or inline image would swallow whatever
// follows it in the same array, the stamp included. Such content (and any with inline images,
// whose end readers find differently) is drawn instead as a form XObject of its own: a form's
// tokens end where its stream ends, and the stamp follows it in the page's one new stream.
void appendContent(PdfMemDocument& doc, PdfObject* pageObj, const std::string& content, bool endsClosed,
                   const Geometry& geometry, PdfDictionary& resources, const std::string& drawing,
                   Changes& changes, std::vector<PdfReference>& touched)
{
    PdfVecObjects& objects = doc.GetObjects();
    PdfDictionary& pageDict = pageObj->GetDictionary();
    PdfObject* raw = pageDict.GetKey("Contents");
    PdfObject* contents = resolve(raw, objects);

    auto newStream = [&](const std::string& data) {
        PdfObject* added = objects.CreateObject();
        changes.created(added);
        touched.push_back(added->Reference());
        added->GetStream()->Set(data.data(), static_cast<pdf_long>(data.size()));
        return added;
    };

    PdfArray existing;
    if (contents && contents->IsArray()) {
        existing = contents->GetArray();
    } else if (contents && contents->HasStream() && raw && raw->IsReference()) {
        existing.push_back(raw->GetReference());
    }
    PdfArray array;
    if (!existing.empty()) {
        const Nesting n = nestingOf(content);
        const int front = 1 - n.lowest;
        const int back = front + n.end;
        std::string open, close = "\n";
        for (int i = 0; i < front; ++i)
            open += "q\n";
        for (int i = 0; i < back; ++i)
            close += "Q\n";
        if (endsClosed) {
            array.push_back(newStream(open)->Reference());
            for (const PdfObject& item : existing)
                array.push_back(item);
            array.push_back(newStream(close + drawing)->Reference());
        } else {
            PdfObject* form = newStream(open + content);
            PdfDictionary& f = form->GetDictionary();
            f.AddKey(PdfName::KeyType, PdfName("XObject"));
            f.AddKey(PdfName::KeySubtype, PdfName("Form"));
            PdfArray box;
            for (double v : {geometry.x0, geometry.y0, geometry.x1, geometry.y1})
                box.push_back(PdfObject(v));
            f.AddKey("BBox", box);
            // The page's own resources, as the content had them.
            PdfObject* res = pageDict.GetKey("Resources");
            if (res && res->IsReference())
                f.AddKey("Resources", res->GetReference());
            else
                f.AddKey("Resources", PdfObject(resources));
            const PdfName name = registerImage(resources, objects, PdfName("FolvexPage"), form->Reference(), changes);
            array.push_back(newStream("q\n/" + name.GetName() + " Do\nQ\n" + drawing)->Reference());
        }
    } else {
        array.push_back(newStream(drawing)->Reference());
    }
    rememberKey(changes, pageDict, "Contents");
    pageDict.AddKey("Contents", array);
}

// Makes o the form of a vector drawing, its content given for the box of w x h points it
// finally covers (the page draws it with the placement scaled by 1/w, 1/h, so widths drawn in
// the box stay as drawn). The drawing is clipped to its box and filled with the form's own
// opacity.
bool fillForm(PdfObject& o, const StampForm& form, double w, double h)
{
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    const double opacity = std::isfinite(form.opacity) ? std::min(1.0, std::max(0.0, form.opacity)) : 1.0;
    PdfDictionary& dict = o.GetDictionary();
    dict.AddKey("Subtype", PdfName("Form"));
    PdfArray bbox;
    bbox.push_back(PdfVariant(0.0));
    bbox.push_back(PdfVariant(0.0));
    bbox.push_back(PdfVariant(w));
    bbox.push_back(PdfVariant(h));
    dict.AddKey("BBox", bbox);
    PdfDictionary resources;
    std::string drawing = "q\n0 0 " + pdfNumber(w) + " " + pdfNumber(h) + " re W n\n";
    if (opacity < 1) {
        PdfDictionary state;
        state.AddKey("Type", PdfName("ExtGState"));
        state.AddKey("ca", PdfVariant(opacity));
        state.AddKey("CA", PdfVariant(opacity));
        PdfDictionary states;
        states.AddKey("GS0", state);
        resources.AddKey("ExtGState", states);
        drawing += "/GS0 gs\n";
    }
    dict.AddKey("Resources", resources);
    drawing += form.content(w, h);
    drawing += "\nQ\n";
    o.GetStream()->Set(drawing.data(), static_cast<pdf_long>(drawing.size()));
    return true;
}

// One entry of a Kids array that names a page.
struct Listing {
    PdfReference page;
    PdfObject* node = nullptr;  // the page tree node whose Kids hold the entry
    size_t kid = 0;
};

// The pages of the page tree in order, as their nodes list them; empty when the tree is not
// a plain tree of indirect objects (then nothing is split).
std::vector<Listing> pageListings(PdfMemDocument& doc)
{
    std::vector<Listing> pages;
    PdfVecObjects& objects = doc.GetObjects();
    PdfObject* rootRef = doc.GetCatalog()->GetDictionary().GetKey("Pages");
    if (!rootRef || !rootRef->IsReference())
        return pages;
    std::set<PdfReference> nodes{rootRef->GetReference()};
    struct Frame {
        PdfObject* node;
        size_t next;
    };
    std::vector<Frame> stack{{objects.GetObject(rootRef->GetReference()), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        PdfObject* kids = top.node && top.node->IsDictionary() ? resolve(top.node->GetDictionary().GetKey("Kids"), objects)
                                                                : nullptr;
        if (!kids || !kids->IsArray() || top.next >= kids->GetArray().size()) {
            stack.pop_back();
            continue;
        }
        const size_t k = top.next++;
        PdfObject& item = kids->GetArray()[k];
        if (!item.IsReference())
            return {};
        PdfObject* kid = objects.GetObject(item.GetReference());
        if (!kid || !kid->IsDictionary())
            continue;
        const PdfObject* type = kid->GetDictionary().GetKey(PdfName::KeyType);
        const bool isNode = kid->GetDictionary().HasKey("Kids") && !(type && type->IsName() && type->GetName() == "Page");
        if (isNode) {
            if (!nodes.insert(item.GetReference()).second || stack.size() > 64)
                return {};
            stack.push_back(Frame{kid, 0});
        } else {
            pages.push_back(Listing{item.GetReference(), top.node, k});
        }
    }
    return pages;
}

// The page object to draw on for page pageIndex: the one the page tree lists there. When the
// tree lists the same object at other places too, a stamp on it would show on every one of
// them: this listing then gets a copy of its own.
PdfObject* ownPageObject(PdfMemDocument& doc, int pageIndex, PdfObject* listed, Changes& changes,
                         std::vector<PdfReference>& touched)
{
    const std::vector<Listing> pages = pageListings(doc);
    if (pages.size() != static_cast<size_t>(doc.GetPageCount()))
        return listed;
    const Listing& here = pages[static_cast<size_t>(pageIndex)];
    PdfVecObjects& objects = doc.GetObjects();
    PdfObject* page = objects.GetObject(here.page);
    if (!page || !page->IsDictionary())
        return listed;
    size_t listings = 0;
    for (const Listing& l : pages)
        listings += l.page == here.page ? 1 : 0;
    if (listings <= 1 || here.node->Reference().ObjectNumber() == 0)
        return page;
    PdfObject* rawKids = here.node->GetDictionary().GetKey("Kids");
    PdfObject* kids = resolve(rawKids, objects);
    PdfObject* copy = objects.CreateObject(PdfVariant(page->GetDictionary()));
    changes.created(copy);
    copy->GetDictionary().AddKey("Parent", here.node->Reference());
    PdfArray& array = kids->GetArray();
    const size_t k = here.kid;
    const PdfReference old = here.page;
    array[k] = PdfObject(copy->Reference());
    changes.onFailure([&array, k, old] { array[k] = PdfObject(old); });
    touched.push_back(copy->Reference());
    touched.push_back(rawKids->IsReference() ? rawKids->GetReference() : here.node->Reference());
    return copy;
}

}  // namespace

Matrix invert(const Matrix& m)
{
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-10)
        return Matrix();
    Matrix r{m.d / det,
             -m.b / det,
             -m.c / det,
             m.a / det,
             (m.c * m.f - m.d * m.e) / det,
             (m.b * m.e - m.a * m.f) / det};
    return finite(r) ? r : Matrix();
}

std::string pdfNumber(double v)
{
    if (!std::isfinite(v) || v == 0)
        return "0";
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    if (s.find('e') == std::string::npos)
        return s;
    // Exponent form: rewrite as a plain decimal with the same 15 significant digits.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    const int decimals = std::max(0, 14 - exponent);
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::min(decimals, 330));
    s.assign(buf, res.ptr);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s.empty() || s == "-0")
        return "0";
    return s;
}

bool stamp(PdfMemDocument* doc, poppler::document* rendering, int pageIndex, const StampImage& image,
           const int* pos, const int* size, std::vector<PdfReference>* touched, bool quiet, PdfObject* givenPage)
{
    struct Quiet {
        explicit Quiet(bool on) : was(g_quiet) { g_quiet = on; }
        ~Quiet() { g_quiet = was; }
        bool was;
    } quietly(quiet);
    if (!doc || !pos || pageIndex < 0)
        return false;
    PdfVecObjects& objects = doc->GetObjects();
    Changes changes(objects);
    std::vector<PdfReference> changed;
    PdfPage* page = nullptr;
    PdfObject* pageObj = givenPage;
    if (!pageObj) {
        if (pageIndex >= doc->GetPageCount())
            return false;
        page = doc->GetPage(pageIndex);
        if (!page)
            return false;
        pageObj = page->GetObject();
        if (!pageObj || !pageObj->IsDictionary())
            return false;
        pageObj = ownPageObject(*doc, pageIndex, pageObj, changes, changed);
    }
    if (!pageObj->IsDictionary())
        return false;

    const std::string content = pageContent(pageObj, objects);
    // The content is read by the editing library's tokenizer, which recurses per nesting level.
    const ContentShape shape = contentShape(content);
    if (shape.deepest > kMaxNesting)
        return false;
    Matrix m = strayTransform(content);
    m = Matrix{clean(m.a), clean(m.b), clean(m.c), clean(m.d), clean(m.e), clean(m.f)};

    Geometry geometry;
    std::unique_ptr<poppler::page> shown;
    if (rendering && (givenPage ? pageIndex < rendering->pages() : rendering->pages() == doc->GetPageCount()))
        shown.reset(rendering->create_page(pageIndex));
    if (shown) {
        geometry = popplerGeometry(*shown);
    } else if (page && pageObj == page->GetObject()) {
        geometry = editablePageGeometry(*page);
    } else {
        PdfPage own(pageObj, std::deque<PdfObject*>());
        geometry = editablePageGeometry(own);
    }

    // The scan's result is reported, but the stamp no longer depends on it: it is drawn after
    // the page's own content has been closed off, in the page's default space.
    std::string drawing = "q\n" + matrixText(Matrix());
    if (!g_quiet)
        std::cout << "a:" << m.a << " b:" << m.b << " c:" << m.c << " d:" << m.d << " e:" << m.e << " f:" << m.f
                  << std::endl;

    // The object drawn: the image, or a form holding a vector drawing.
    PdfObject* xobject = nullptr;
    PdfName identifier;
    int iw = 0, ih = 0;
    std::unique_ptr<PdfImage> img;
    if (image.form) {
        if (!image.form->content || image.form->width <= 0 || image.form->height <= 0)
            return false;
        xobject = objects.CreateObject("XObject");
        changes.created(xobject);
        identifier = PdfName("Ink" + std::to_string(xobject->Reference().ObjectNumber()));
        iw = image.form->width;
        ih = image.form->height;
    } else {
        img.reset(new PdfImage(doc));
        changes.created(img->GetObject());
        if (!loadImage(*img, image)) {
            say("load image fail.");
            return false;
        }
        if (const PdfObject* smask = img->GetObject()->GetDictionary().GetKey("SMask")) {
            if (smask->IsReference()) {
                const PdfReference ref = smask->GetReference();
                changes.onFailure([&objects, ref] { delete objects.RemoveObject(ref); });
            }
        }
        xobject = img->GetObject();
        identifier = img->GetIdentifier();
        iw = static_cast<int>(img->GetWidth());
        ih = static_cast<int>(img->GetHeight());
        if (iw <= 0 || ih <= 0) {
            say("load image fail.");
            return false;
        }
    }
    double sx = 1, sy = 1;
    if (size) {
        if (size[0] > 0 && size[0] < iw)
            sx = static_cast<double>(size[0]) / iw;
        if (size[1] > 0 && size[1] < ih)
            sy = static_cast<double>(size[1]) / ih;
    }
    say("begin draw image");
    const double w = iw * sx * 0.75;
    const double h = ih * sy * 0.75;
    const Matrix place = placement(geometry, pos[0] * 0.75, pos[1] * 0.75, w, h);
    if (!finite(place))
        return false;

    if (image.form && !fillForm(*xobject, *image.form, w, h))
        return false;

    PdfDictionary& resources = pageResources(pageObj, objects, changes);
    const PdfName name = registerImage(resources, objects, identifier, xobject->Reference(), changes);
    // A form is drawn in its box of points, an image in the unit square.
    const Matrix drawn =
        image.form ? Matrix{place.a / w, place.b / w, place.c / h, place.d / h, place.e, place.f} : place;
    drawing += "q\n" + matrixText(drawn) + "/" + name.GetName() + " Do\nQ\nQ\n";
    if (!g_quiet)
        std::cout << "pos->x:" << pos[0] << " pos->y:" << pos[1] << std::endl;
    appendContent(*doc, pageObj, content, shape.endsClosed, geometry, resources, drawing, changes, changed);
    changed.push_back(pageObj->Reference());
    changed.push_back(xobject->Reference());
    if (const PdfObject* smask = xobject->GetDictionary().GetKey("SMask"))
        if (smask->IsReference())
            changed.push_back(smask->GetReference());
    // Indirect resource dictionaries the image was registered in changed too.
    if (const PdfObject* r = pageObj->GetDictionary().GetKey("Resources")) {
        if (r->IsReference())
            changed.push_back(r->GetReference());
        if (PdfObject* rd = resolve(const_cast<PdfObject*>(r), objects))
            if (rd->IsDictionary())
                if (const PdfObject* x = rd->GetDictionary().GetKey("XObject"))
                    if (x->IsReference())
                        changed.push_back(x->GetReference());
    }
    changes.commit();
    if (touched)
        touched->insert(touched->end(), changed.begin(), changed.end());
    return true;
}

}  // namespace folvex
