// Vector ink, checked where the user sees it: the saved copy rendered by poppler and MuPDF at
// screen and print resolutions, compared with where the strokes are meant to be.
#include "document/folvex.h"
#include "tests/document/ExternalTools.h"
#include "tests/document/ToolRaster.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/StdoutCapture.h"

#include <podofo.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace fixtures;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(fixtures::Renderer)

namespace {

struct Doc {
    explicit Doc(std::string pdf)
        : bytes(std::move(pdf)),
          h(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())))
    {
    }
    ~Doc() { ClosePdf(h); }
    const std::string bytes;
    PdfHandle* const h;
};

// Strokes in the stamp's own units, and the C view of them.
struct Strokes {
    std::vector<std::vector<FolvexInkPoint>> points;
    std::vector<FolvexInkStroke> views;

    Strokes& add(std::vector<FolvexInkPoint> stroke)
    {
        points.push_back(std::move(stroke));
        return *this;
    }
    FolvexInk ink(int w, int h, int r, int g, int b, double opacity)
    {
        views.clear();
        for (const auto& s : points)
            views.push_back(FolvexInkStroke{s.data(), static_cast<int>(s.size())});
        return FolvexInk{views.data(),
                         static_cast<int>(views.size()),
                         w,
                         h,
                         static_cast<unsigned char>(r),
                         static_cast<unsigned char>(g),
                         static_cast<unsigned char>(b),
                         opacity};
    }
    // How far (x, y) lies outside the ink, in the stamp's units: negative inside. Widths are
    // taken as linear along each segment, which is exact for strokes of one width. Segments
    // farther than cap are not looked at (the answer is then at least cap).
    double distance(double x, double y, double cap = 1e9) const
    {
        double best = cap;
        for (const auto& s : points) {
            for (size_t i = 0; i < s.size(); ++i) {
                const FolvexInkPoint& a = s[i];
                const FolvexInkPoint& b = s[i + 1 < s.size() ? i + 1 : i];
                const double reach = std::max(a.width, b.width) / 2 + best;
                if (x < std::min(a.x, b.x) - reach || x > std::max(a.x, b.x) + reach ||
                    y < std::min(a.y, b.y) - reach || y > std::max(a.y, b.y) + reach)
                    continue;
                best = std::min(best, std::hypot(x - a.x, y - a.y) - a.width / 2);
                const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
                if (len2 <= 0)
                    continue;
                const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0);
                const double r = (a.width + t * (b.width - a.width)) / 2;
                best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy) - r);
            }
        }
        return best;
    }
    // The same distance for every pixel of a w x h raster on which the stamp's origin is at
    // (x0, y0) pixels and a unit measures k pixels, in pixels; pixels farther than cap pixels
    // from every stroke get cap. Each segment only visits the pixels near it.
    std::vector<double> field(int w, int h, double x0, double y0, double k, double cap) const
    {
        std::vector<double> d(static_cast<size_t>(w) * h, cap);
        for (const auto& s : points) {
            for (size_t i = 0; i < s.size(); ++i) {
                const FolvexInkPoint& a = s[i];
                const FolvexInkPoint& b = s[i + 1 < s.size() ? i + 1 : i];
                const double reach = std::max(a.width, b.width) / 2 * k + cap + 1;
                const int xa = std::max(0, int(std::floor(x0 + std::min(a.x, b.x) * k - reach)));
                const int xb = std::min(w - 1, int(std::ceil(x0 + std::max(a.x, b.x) * k + reach)));
                const int ya = std::max(0, int(std::floor(y0 + std::min(a.y, b.y) * k - reach)));
                const int yb = std::min(h - 1, int(std::ceil(y0 + std::max(a.y, b.y) * k + reach)));
                Strokes one;
                one.add({a, b});
                for (int y = ya; y <= yb; ++y)
                    for (int x = xa; x <= xb; ++x) {
                        double& v = d[static_cast<size_t>(y) * w + x];
                        v = std::min(v, one.distance((x + 0.5 - x0) / k, (y + 0.5 - y0) / k, v / k) * k);
                    }
            }
        }
        return d;
    }
};

std::vector<FolvexInkPoint> line(double x0, double y0, double x1, double y1, double width, int steps = 40)
{
    std::vector<FolvexInkPoint> out;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        out.push_back({x0 + t * (x1 - x0), y0 + t * (y1 - y0), width});
    }
    return out;
}

// A handwriting-like loop: a slanted ellipse that crosses its own start, of one width.
std::vector<FolvexInkPoint> loop(double cx, double cy, double rx, double ry, double width)
{
    std::vector<FolvexInkPoint> out;
    for (int i = 0; i <= 220; ++i) {
        const double t = i / 200.0 * 2 * M_PI;
        out.push_back(
            {cx + rx * std::cos(t) + 0.3 * ry * std::sin(t) + i * 0.2, cy + ry * std::sin(t), width});
    }
    return out;
}

bool isWhite(uint32_t p)
{
    return near(p, 255, 255, 255, 4);
}

uint32_t argbOf(int r, int g, int b)
{
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// A blank page of w x h points.
std::string blankPage(double w, double h)
{
    FixturePage p;
    p.media = Box{0, 0, w, h};
    p.content = "";
    return pdfDocument({p});
}

int countLines(const QString& text)
{
    return text.split('\n', Qt::SkipEmptyParts).size();
}

}  // namespace

class tst_FolvexInk : public QObject {
    Q_OBJECT

private slots:
    void landsWhereTheSamePixelsWould_data();
    void landsWhereTheSamePixelsWould();
    void sharpInPlaceAndInThePenColour_data();
    void sharpInPlaceAndInThePenColour();
    void crossingStrokesGetOneCoat_data();
    void crossingStrokesGetOneCoat();
    void dotsAndPressurelessEndsRender();
    void inkStaysInsideItsBox();
    void oneDrawingAndNoImage();
    void badInkIsRefused_data();
    void badInkIsRefused();
    void damagedDocumentGetsTheInkToo();
    void extremeNumbersGiveAReadableFile();
    void encryptedDocumentsGetReadableInk_data();
    void encryptedDocumentsGetReadableInk();

private:
    QTemporaryDir m_dir;
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }
};

void tst_FolvexInk::landsWhereTheSamePixelsWould_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::addColumn<bool>("scaled");
    QTest::newRow("plain A4 page") << a4Page() << false;
    QTest::newRow("plain A4 page, scaled down") << a4Page() << true;
    QTest::newRow("rotate 90") << rotatedA4(90) << false;
    QTest::newRow("rotate 180") << rotatedA4(180) << false;
    QTest::newRow("rotate 270, scaled down") << rotatedA4(270) << true;
    QTest::newRow("crop box offset from the media box") << offsetCropBox() << false;
    QTest::newRow("media box off the origin") << offsetMediaBox() << false;
    QTest::newRow("content starts with a flipped cm") << flippedCmLetter() << true;
    {
        FixturePage p;
        p.crop = Box{30, 40, 500, 800};
        p.rotate = 90;
        QTest::newRow("rotate 90 with an offset crop box") << pdfDocument({p}) << true;
    }
}

// The ink goes exactly where an image of the same strokes would go: the placement, scaling,
// rotation and crop-box rules are the image stamps'. (Scaled evenly: squeezed unevenly, a
// picture's dots turn into ellipses while the ink's stay round.)
void tst_FolvexInk::landsWhereTheSamePixelsWould()
{
    QFETCH(std::string, pdf);
    QFETCH(bool, scaled);
    const int w = 240, h = 120;
    Strokes strokes;
    strokes.add({{50, 35, 44}});              // a fat dot, top left
    strokes.add(line(110, 90, 220, 90, 24));  // a bar, bottom right
    strokes.add(line(120, 20, 200, 60, 10));  // a slanted line, top right
    const int pos[2] = {180, 260};
    const int size[2] = {scaled ? 180 : 0, scaled ? 90 : 0};

    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] =
                strokes.distance(x + 0.5, y + 0.5) <= 0 ? 0xFF000000u : 0u;

    Doc asInk(pdf), asPixels(pdf);
    QVERIFY(asInk.h && asPixels.h);
    FolvexInk ink = strokes.ink(w, h, 0, 0, 0, 1);
    QVERIFY(InsertInkStrokes(asInk.h, 0, &ink, pos, scaled ? size : nullptr));
    {
        StdoutCapture quiet;
        QVERIFY(InsertImageFromPixels(asPixels.h, 0, reinterpret_cast<const unsigned char*>(pixels.data()), w,
                                      h, 4 * w, pos, scaled ? size : nullptr));
    }
    QVERIFY(FileSaveAs(asInk.h, path("ink.pdf").c_str()));
    QVERIFY(FileSaveAs(asPixels.h, path("pixels.pdf").c_str()));

    const Raster a = renderFile(path("ink.pdf"), 0, 144);
    const Raster b = renderFile(path("pixels.pdf"), 0, 144);
    QVERIFY(a.valid() && b.valid());
    QCOMPARE(a.width, b.width);
    const auto dark = [](uint32_t p) { return near(p, 0, 0, 0, 90); };
    long inkPixels = 0, differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        inkPixels += dark(b.pixels[i]);
        differing += dark(a.pixels[i]) != dark(b.pixels[i]);
    }
    QVERIFY(inkPixels > 1000);
    // Only edge pixels may differ (the picture's own steps against the exact outline).
    QVERIFY2(differing * 100 < inkPixels * 6,
             qPrintable(QString("%1 of %2 ink pixels differ").arg(differing).arg(inkPixels)));
}

void tst_FolvexInk::sharpInPlaceAndInThePenColour_data()
{
    QTest::addColumn<Renderer>("renderer");
    QTest::addColumn<int>("dpi");
    QTest::newRow("poppler, 150 dpi") << Renderer::Poppler << 150;
    QTest::newRow("poppler, 600 dpi") << Renderer::Poppler << 600;
    QTest::newRow("MuPDF, 150 dpi") << Renderer::Mupdf << 150;
    QTest::newRow("MuPDF, 600 dpi") << Renderer::Mupdf << 600;
}

// Every pixel well inside the strokes is the pen colour itself, every pixel well outside is
// paper, and an edge is at most two pixels of blending deep, at any resolution.
void tst_FolvexInk::sharpInPlaceAndInThePenColour()
{
    QFETCH(Renderer, renderer);
    QFETCH(int, dpi);
    const int w = 400, h = 200;
    Strokes strokes;
    strokes.add(line(40, 50, 360, 50, 24));
    strokes.add(loop(200, 130, 90, 40, 10));
    strokes.add({{60, 160, 30}});
    // A 3 x 2 inch page; the stamp at (24, 24) page units, 300 x 150 of them.
    const std::string pdf = blankPage(216, 144);
    Doc doc(pdf);
    const int pos[2] = {24, 24}, size[2] = {300, 150};
    FolvexInk ink = strokes.ink(w, h, 30, 80, 200, 1);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, size));
    QVERIFY(FileSaveAs(doc.h, path("sharp.pdf").c_str()));

    const Raster r = renderWith(renderer, path("sharp.pdf"), 0, dpi);
    QVERIFY2(r.valid(), rendererName(renderer));
    const double pxPerUnit = 0.75 * 0.75 * dpi / 72.0;  // units -> page units -> points -> pixels
    const double x0 = pos[0] * 0.75 * dpi / 72.0, y0 = pos[1] * 0.75 * dpi / 72.0;
    const uint32_t pen = argbOf(30, 80, 200);
    long wrongInside = 0, wrongOutside = 0, inside = 0;
    const std::vector<double> distance = strokes.field(r.width, r.height, x0, y0, pxPerUnit, 2);
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const double d = distance[static_cast<size_t>(y) * r.width + x];
            const uint32_t p = r.at(x, y);
            if (d < -1.5) {
                ++inside;
                wrongInside += !near(p, 30, 80, 200, 1);
            } else if (d > 1.5) {
                wrongOutside += !isWhite(p);
            }
        }
    }
    QVERIFY(inside > 100);
    QCOMPARE(wrongInside, 0L);
    QCOMPARE(wrongOutside, 0L);

    // Down through the bar's middle: paper, at most two blended pixels, ink, at most two, paper.
    const int column = static_cast<int>(x0 + 200 * pxPerUnit);
    int blended = 0;
    for (int y = static_cast<int>(y0); y < static_cast<int>(y0 + 75 * pxPerUnit); ++y) {
        const uint32_t p = r.at(column, y);
        blended += !isWhite(p) && p != pen && !near(p, 30, 80, 200, 1);
    }
    QVERIFY2(blended <= 4, qPrintable(QString("%1 blended pixels across the bar").arg(blended)));
}

void tst_FolvexInk::crossingStrokesGetOneCoat_data()
{
    QTest::addColumn<Renderer>("renderer");
    QTest::newRow("poppler") << Renderer::Poppler;
    QTest::newRow("MuPDF") << Renderer::Mupdf;
}

// At 75 % the ink is as light where two strokes (or a stroke and itself) cross as elsewhere:
// the opacity is the ink's, not each stroke's.
void tst_FolvexInk::crossingStrokesGetOneCoat()
{
    QFETCH(Renderer, renderer);
    Strokes strokes;
    strokes.add(line(20, 100, 380, 100, 30));
    strokes.add(line(200, 10, 200, 190, 30));
    strokes.add(loop(100, 60, 40, 30, 12));  // crosses itself
    Doc doc(blankPage(216, 144));
    const int pos[2] = {24, 24}, size[2] = {300, 150};
    FolvexInk ink = strokes.ink(400, 200, 0, 0, 0, 0.75);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, size));
    QVERIFY(FileSaveAs(doc.h, path("coat.pdf").c_str()));
    const Raster r = renderWith(renderer, path("coat.pdf"), 0, 150);
    QVERIFY(r.valid());
    const double k = 0.75 * 0.75 * 150 / 72.0, o = 24 * 0.75 * 150 / 72.0;
    const auto at = [&](double ux, double uy) { return r.at(int(o + ux * k), int(o + uy * k)); };
    const int expected = static_cast<int>(std::lround(255 * 0.25));
    QVERIFY2(near(at(100, 100), expected, expected, expected, 2), "one stroke");
    QVERIFY2(near(at(200, 100), expected, expected, expected, 2), "two strokes crossing");
    // Where the loop crosses the bar and itself the ink is the same grey too.
    long darker = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            darker += (r.at(x, y) & 0xFF) < expected - 2;
    QCOMPARE(darker, 0L);
}

// A stroke of one point is a round dot of its width; a stroke whose pressure is zero at both
// ends tapers to them; a dot of no width draws nothing and is no error.
void tst_FolvexInk::dotsAndPressurelessEndsRender()
{
    Strokes strokes;
    strokes.add({{100, 100, 40}});
    std::vector<FolvexInkPoint> tapered;
    for (int i = 0; i <= 50; ++i)
        tapered.push_back({200 + 3.0 * i, 100, 20 * std::sin(M_PI * i / 50)});
    strokes.add(tapered);
    strokes.add({{50, 180, 0}});
    Doc doc(blankPage(320, 160));
    const int pos[2] = {0, 0};
    FolvexInk ink = strokes.ink(400, 200, 0, 0, 0, 1);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, nullptr));  // 1 unit = 0.75 pt
    QVERIFY(FileSaveAs(doc.h, path("dots.pdf").c_str()));
    for (Renderer renderer : {Renderer::Poppler, Renderer::Mupdf}) {
        const Raster r = renderWith(renderer, path("dots.pdf"), 0, 288);  // 1 unit = 3 px
        QVERIFY(r.valid());
        const auto dark = [](uint32_t p) { return near(p, 0, 0, 0, 100); };
        Raster left = r, right = r;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                (x < 450 ? right : left).pixels[static_cast<size_t>(y) * r.width + x] = 0xFFFFFFFFu;
        const PixelRect dot = boundsOf(left, dark);
        QVERIFY2(std::abs(dot.x0 - 240) <= 2 && std::abs(dot.x1 - 360) <= 2 && std::abs(dot.y0 - 240) <= 2 &&
                     std::abs(dot.y1 - 360) <= 2,
                 rendererName(renderer));
        // The tapered stroke: 20 units thick in the middle, reaching close to both ends.
        const PixelRect taper = boundsOf(right, dark);
        QVERIFY2(taper.x0 <= 600 + 12 && taper.x1 >= 1050 - 12, rendererName(renderer));
        QVERIFY2(std::abs(taper.height() - 60) <= 3, rendererName(renderer));
        QVERIFY(!dark(r.at(int(50 * 3), int(180 * 3))));
    }
}

// Ink past the stamp's edges is cut off, as the canvas cut it off.
void tst_FolvexInk::inkStaysInsideItsBox()
{
    Strokes strokes;
    strokes.add(line(-100, 50, 500, 50, 20));
    strokes.add(line(200, -50, 200, 300, 20));
    Doc doc(blankPage(216, 144));
    const int pos[2] = {40, 40}, size[2] = {200, 100};
    FolvexInk ink = strokes.ink(400, 200, 0, 0, 0, 1);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, size));
    QVERIFY(FileSaveAs(doc.h, path("box.pdf").c_str()));
    const Raster r = renderFile(path("box.pdf"), 0, 96);  // 1 px = 1 page unit
    // Edge pixels the clip touches may be blended a little.
    const PixelRect b = boundsOf(r, [](uint32_t p) { return !near(p, 255, 255, 255, 40); });
    QVERIFY(!b.empty());
    QVERIFY2(b.x0 >= 40 && b.y0 >= 40 && b.x1 <= 240 && b.y1 <= 140,
             qPrintable(QString("ink at %1,%2 - %3,%4").arg(b.x0).arg(b.y0).arg(b.x1).arg(b.y1)));
    QVERIFY(b.x0 <= 41 && b.x1 >= 239 && b.y0 <= 41 && b.y1 >= 139);
}

// The strokes are one drawing: one form on the page, no image, and a structurally clean file.
void tst_FolvexInk::oneDrawingAndNoImage()
{
    Strokes strokes;
    strokes.add(line(10, 10, 390, 190, 8)).add(loop(200, 100, 60, 40, 6)).add({{30, 170, 12}});
    Doc doc(a4Page());
    const int pos[2] = {100, 100}, size[2] = {200, 100};
    FolvexInk ink = strokes.ink(400, 200, 0, 0, 0, 0.75);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, size));
    const std::string saved = path("one.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    QVERIFY(qpdfCheckClean(saved));
    const ToolResult images = runTool("pdfimages", {"-list", QString::fromStdString(saved)});
    QCOMPARE(images.exitCode, 0);
    QCOMPARE(countLines(images.output), 2);  // the two header lines only

    PoDoFo::PdfMemDocument copy;
    copy.Load(saved.c_str());
    PoDoFo::PdfObject* resources = copy.GetPage(0)->GetResources();
    QVERIFY(resources);
    PoDoFo::PdfObject* xobjects = resources->GetDictionary().GetKey("XObject");
    if (xobjects && xobjects->IsReference())
        xobjects = copy.GetObjects().GetObject(xobjects->GetReference());
    QVERIFY(xobjects && xobjects->IsDictionary());
    int forms = 0;
    for (const auto& entry : xobjects->GetDictionary().GetKeys()) {
        PoDoFo::PdfObject* o = entry.second;
        if (o->IsReference())
            o = copy.GetObjects().GetObject(o->GetReference());
        const PoDoFo::PdfObject* subtype = o->GetDictionary().GetKey("Subtype");
        forms += subtype && subtype->IsName() && subtype->GetName() == PoDoFo::PdfName("Form");
    }
    QCOMPARE(forms, 1);
}

void tst_FolvexInk::badInkIsRefused_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("no ink") << 0;
    QTest::newRow("no position") << 1;
    QTest::newRow("page out of range") << 2;
    QTest::newRow("size of the stamp zero") << 3;
    QTest::newRow("negative stroke count") << 4;
    QTest::newRow("points missing") << 5;
    QTest::newRow("coordinate not a number") << 6;
    QTest::newRow("infinite width") << 7;
    QTest::newRow("negative width") << 8;
    QTest::newRow("opacity above 1") << 9;
    QTest::newRow("no handle") << 10;
}

// Refused ink leaves the document as it was: the saved copy is the opened file.
void tst_FolvexInk::badInkIsRefused()
{
    QFETCH(int, fault);
    Strokes strokes;
    strokes.add(line(10, 10, 100, 100, 8));
    FolvexInk ink = strokes.ink(400, 200, 0, 0, 0, 1);
    std::vector<FolvexInkPoint> bad = strokes.points[0];
    FolvexInkStroke badStroke{bad.data(), static_cast<int>(bad.size())};
    int pos[2] = {10, 10};
    int page = 0;
    switch (fault) {
        case 3:
            ink.height = 0;
            break;
        case 4:
            ink.strokeCount = -1;
            break;
        case 5:
            badStroke.points = nullptr;
            ink.strokes = &badStroke;
            break;
        case 6:
            bad[3].x = std::numeric_limits<double>::quiet_NaN();
            ink.strokes = &badStroke;
            break;
        case 7:
            bad[3].width = std::numeric_limits<double>::infinity();
            ink.strokes = &badStroke;
            break;
        case 8:
            bad[3].width = -1;
            ink.strokes = &badStroke;
            break;
        case 9:
            ink.opacity = 1.5;
            break;
        case 2:
            page = 1;
            break;
        default:
            break;
    }
    const std::string pdf = a4Page();
    Doc doc(pdf);
    QVERIFY(!InsertInkStrokes(fault == 10 ? nullptr : doc.h, page, fault == 0 ? nullptr : &ink,
                              fault == 1 ? nullptr : pos, nullptr));
    QVERIFY(FileSaveAs(doc.h, path("refused.pdf").c_str()));
    QVERIFY(readFile(path("refused.pdf")) == pdf);
}

// A document whose bytes must be repaired before they can be written gets its ink on the
// repaired copy.
void tst_FolvexInk::damagedDocumentGetsTheInkToo()
{
    Strokes strokes;
    strokes.add(line(20, 50, 380, 50, 30));
    Doc doc(damagedCopy(a4Page(), Damage::WrongOffsets));
    QVERIFY(doc.h);
    const int pos[2] = {300, 600};
    FolvexInk ink = strokes.ink(400, 100, 200, 0, 0, 1);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, nullptr));
    QVERIFY(FileSaveAs(doc.h, path("repaired.pdf").c_str()));
    QVERIFY(qpdfCheckClean(path("repaired.pdf")));
    const Raster r = renderFile(path("repaired.pdf"), 0, 96);
    QVERIFY(r.valid());
    QVERIFY(near(r.at(500, 650), 200, 0, 0, 1));
}

// Coordinates and widths far beyond any page (a broken caller, a hostile file of strokes)
// still give a file that checks clean and renders.
void tst_FolvexInk::extremeNumbersGiveAReadableFile()
{
    Strokes strokes;
    strokes.add({{-1e300, 1e300, 1e300}, {1e300, -1e300, 0}, {5, 5, 1e-300}});
    strokes.add({{1e15, 3, 2}});
    strokes.add(line(10, 10, 300, 150, 12));
    Doc doc(a4Page());
    const int pos[2] = {50, 50}, size[2] = {200, 100};
    FolvexInk ink = strokes.ink(400, 200, 0, 0, 0, 0.5);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, size));
    QVERIFY(FileSaveAs(doc.h, path("extreme.pdf").c_str()));
    QVERIFY(qpdfCheckClean(path("extreme.pdf")));
    QVERIFY(renderFile(path("extreme.pdf"), 0, 72).valid());
    QVERIFY(renderWith(Renderer::Mupdf, path("extreme.pdf"), 0, 72).valid());
}

void tst_FolvexInk::encryptedDocumentsGetReadableInk_data()
{
    QTest::addColumn<int>("cipher");
    QTest::newRow("RC4 128") << int(Cipher::Rc4_128);
    QTest::newRow("AES 128") << int(Cipher::Aes128);
    QTest::newRow("AES 256") << int(Cipher::Aes256);
}

// The ink's drawing is encrypted with the document's own key like the rest of the update, so
// every reader decrypts it to the strokes.
void tst_FolvexInk::encryptedDocumentsGetReadableInk()
{
    QFETCH(int, cipher);
    Strokes strokes;
    strokes.add(line(20, 50, 380, 50, 30));
    Doc doc(ownerPasswordOnly(static_cast<Cipher>(cipher)));
    QVERIFY(doc.h);
    const int pos[2] = {300, 600};
    FolvexInk ink = strokes.ink(400, 100, 0, 120, 0, 1);
    QVERIFY(InsertInkStrokes(doc.h, 0, &ink, pos, nullptr));
    QVERIFY(FileSaveAs(doc.h, path("encrypted.pdf").c_str()));
    QVERIFY(qpdfCheckClean(path("encrypted.pdf")));
    for (Renderer renderer : {Renderer::Poppler, Renderer::Mupdf}) {
        const Raster r = renderWith(renderer, path("encrypted.pdf"), 0, 96);
        QVERIFY(r.valid());
        QVERIFY2(near(r.at(500, 650), 0, 120, 0, 1), rendererName(renderer));
    }
}

QTEST_GUILESS_MAIN(tst_FolvexInk)
#include "tst_FolvexInk.moc"
