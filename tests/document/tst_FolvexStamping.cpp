// Stamping images and saving, checked where the user sees it: the saved file rendered.
#include "document/folvex.h"
#include "tests/document/ExternalTools.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/StdoutCapture.h"

#include <podofo.h>
#include <poppler-document.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

using namespace fixtures;

// This test is a program with its own main, so it needs its own declaration. The columns hold PDF
// and image bytes, which may include null characters that a C string would cut off.
Q_DECLARE_METATYPE(std::string)

namespace {

// Closes the handle when the scope ends, also when a failed QVERIFY leaves the test function
// early. Since the destructor closes it, one handle belongs in exactly one of these.
struct Handle {
    explicit Handle(PdfHandle* h = nullptr) : h(h) {}
    ~Handle() { ClosePdf(h); }
    PdfHandle* h;
};

// An open document together with the bytes it reads in place.
struct Doc {
    // Members are initialised in the order of their declaration, so bytes has to stay declared
    // before h, whose initialiser reads it. The destructor closes the handle before the bytes are
    // released.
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

// Runs f with standard output captured into lines (test failures are reported afterwards).
template <class F>
auto captured(std::vector<std::string>& lines, F&& f)
{
    // The capture lasts until this function returns. f therefore hands its result back for the
    // caller to check, rather than checking inside, and it must return a value.
    StdoutCapture out;
    auto result = f();
    lines = out.lines();
    return result;
}

// For calls whose printed messages do not matter to the test. The library writes to standard
// output while it inserts an image.
template <class F>
auto quietly(F&& f)
{
    std::vector<std::string> ignored;
    return captured(ignored, std::forward<F>(f));
}

// The position is in units of 1/96 inch from the top left of the displayed page. Without a size
// the image keeps its own, at one pixel per unit, so the tests expect 0.75 points for each.
bool insert(PdfHandle* h, int page, const std::string& image, int x, int y, const int* size = nullptr)
{
    const int pos[2] = {x, y};
    return InsertImageFromData(h, page, reinterpret_cast<const unsigned char*>(image.data()),
                               static_cast<int>(image.size()), pos, size);
}

// A stamp whose quadrants have different colours, so a turned or mirrored stamp shows.
const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kMagenta{255, 0, 255, 255};

// Halves are cut by integer division, so use even sizes: 120 x 80 gives four quadrants of 60 x 40,
// red and green above blue and magenta.
std::string quadrantPng(int w, int h)
{
    return pngImage(
        w, h,
        [w, h](int x, int y) {
            if (y < h / 2)
                return x < w / 2 ? kRed : kGreen;
            return x < w / 2 ? kBlue : kMagenta;
        },
        false);
}

// The four stamp colours differ from one another by 255 in at least one channel, so a tolerance of
// 40 admits slightly blended edges without confusing them.
bool isColour(uint32_t p, const Rgba& c)
{
    return near(p, c.r, c.g, c.b, 40);
}

// The decoded content of page pageIndex of a PDF file.
std::string pageContentOf(const std::string& path, int pageIndex)
{
    // Read with PoDoFo directly and not through the library under test. The page must have
    // contents, and a file that does not load ends in a PoDoFo exception.
    PoDoFo::PdfMemDocument doc;
    doc.Load(path.c_str());
    PoDoFo::PdfPage* page = doc.GetPage(pageIndex);
    PoDoFo::PdfObject* contents = page->GetContents();
    std::vector<PoDoFo::PdfObject*> streams;
    // /Contents may be one stream or an array whose entries are references to streams. The parts
    // are joined with nothing in between, so the text returned is exactly what the streams hold.
    if (contents->IsArray()) {
        for (PoDoFo::PdfObject& o : contents->GetArray())
            streams.push_back(o.IsReference() ? doc.GetObjects().GetObject(o.GetReference()) : &o);
    } else {
        streams.push_back(contents);
    }
    std::string all;
    for (PoDoFo::PdfObject* s : streams) {
        char* buffer = nullptr;
        PoDoFo::pdf_long length = 0;
        s->GetStream()->GetFilteredCopy(&buffer, &length);
        all.append(buffer, static_cast<size_t>(length));
        // GetFilteredCopy allocates the decoded copy and leaves it to the caller, who has to
        // release it with PoDoFo's own function.
        PoDoFo::podofo_free(buffer);
    }
    return all;
}

// The image placement line ("w 0 0 h x y cm") drawn before "/name Do".
std::string placementOf(const std::string& content)
{
    std::smatch m;
    // Tied to the end of the content, so with several stamps the last one is found. From "q\n150 0
    // 0 75 0 767 cm\n/X Do\nQ\nQ\n" it returns "150 0 0 75 0 767", and without a match an empty
    // string.
    static const std::regex drawn("q\n([^\n]*) cm\n/[A-Za-z0-9_]+ Do\nQ\nQ\n$");
    return std::regex_search(content, m, drawn) ? m[1].str() : std::string();
}

std::string encryptionEntry(const std::string& pdfBytes, const char* key)
{
    std::smatch m;
    // The value has to follow the key directly or after white space, so "O" does not match "/OE".
    // Hex strings and whole numbers are recognised, and the first match in the file is returned. A
    // missing key gives an empty string.
    const std::regex entry(std::string("/") + key + "\\s*(<[0-9A-Fa-f]*>|-?[0-9]+)");
    return std::regex_search(pdfBytes, m, entry) ? m[1].str() : std::string();
}

}  // namespace

// A test usually opens a document from memory, stamps it through insert, saves it with FileSaveAs
// and looks at the saved file. Stamps are placed in units of 1/96 inch and pages are rendered at
// 72 dpi, so expected pixels are the placed numbers times 0.75. What the library prints is
// captured and in some tests compared line by line.
class tst_FolvexStamping : public QObject {
    Q_OBJECT

private slots:
    void stampLandsWhereTheViewerShowedIt_data();
    void stampLandsWhereTheViewerShowedIt();
    void transparentPartsLeaveThePageVisible();
    void otherPagesAndSourceBytesStayUnchanged();
    void sharedContentsAndResourcesStayOnTheirPage_data();
    void sharedContentsAndResourcesStayOnTheirPage();
    void twoStampsOnOnePageBothShow();
    void appendedContentIsTheSevenLines();
    void strayTransformScan_data();
    void strayTransformScan();
    void imageSignatures_data();
    void imageSignatures();
    void scalingOnlyShrinks_data();
    void scalingOnlyShrinks();
    void imageFileExtensions_data();
    void imageFileExtensions();
    void badArgumentsFailSilently();
    void unreadablePageContentFailsAndStaysUnchanged_data();
    void unreadablePageContentFailsAndStaysUnchanged();
    void savingOverTheOpenedFileWorks();
    void saveFailuresReportFalse();
    void savedCopyKeepsTheOpenedBytesAsItsPrefix_data();
    void savedCopyKeepsTheOpenedBytesAsItsPrefix();
    void encryptedDocumentsKeepTheirEncryption_data();
    void encryptedDocumentsKeepTheirEncryption();
    void stampsDoNotReachTheRenderingSide();
    void stampIgnoresWhatThePageContentLeavesBehind_data();
    void stampIgnoresWhatThePageContentLeavesBehind();
    void pixelsLandLikeEncodedImages_data();
    void pixelsLandLikeEncodedImages();
    void pixelArgumentsAreChecked();

private:
    // Shared by the tests. The data rows of a test overwrite one another's files, so a result has
    // to be read before the next row runs.
    QTemporaryDir m_dir;
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }
};

void tst_FolvexStamping::stampLandsWhereTheViewerShowedIt_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("sizeW");  // 0: no size given

    // The rows vary what separates the displayed page from raw PDF coordinates: transforms left
    // over in the content, rotation, boxes away from the origin and the way the contents are
    // stored. The expected place on the displayed page is the same for them.
    QTest::newRow("plain A4 page") << a4Page() << 0 << 0;
    QTest::newRow("plain A4 page, scaled down") << a4Page() << 0 << 60;
    QTest::newRow("content starts with a flipped cm") << flippedCmLetter() << 0 << 0;
    QTest::newRow("cm, Tf, then q") << cmTfThenQ() << 0 << 0;
    QTest::newRow("rotate 90") << rotatedA4(90) << 0 << 0;
    QTest::newRow("rotate 180") << rotatedA4(180) << 0 << 0;
    QTest::newRow("rotate 270") << rotatedA4(270) << 0 << 0;
    QTest::newRow("rotate 270, scaled down") << rotatedA4(270) << 0 << 60;
    QTest::newRow("crop box offset from the media box") << offsetCropBox() << 0 << 0;
    QTest::newRow("media box off the origin") << offsetMediaBox() << 0 << 0;
    QTest::newRow("second page, Letter landscape") << mixedSizes() << 1 << 0;
    {
        DocumentOptions o;
        // The page has no rotation of its own here, so the value has to be found by walking up the
        // page tree.
        o.inheritedRotate = 90;
        FixturePage p;
        p.content = "0.5 0.5 0.5 rg 20 20 100 100 re f\n";
        QTest::newRow("rotation inherited from the page tree") << pdfDocument({p}, o) << 0 << 0;
    }
    {
        FixturePage p;
        // Rotation and crop offset together: treating either one alone, or both in the wrong
        // order, would shift the stamp.
        p.crop = Box{30, 40, 500, 800};
        p.rotate = 90;
        p.content = "0.5 0.5 0.5 rg 40 40 100 100 re f\n";
        QTest::newRow("rotate 90 with an offset crop box") << pdfDocument({p}) << 0 << 0;
    }
    {
        FixturePage p;
        p.content = "0.5 0.5 0.5 rg 20 20 100 100 re f\n1 0 0 1 0 0 cm\n";
        p.contentAsArray = true;
        QTest::newRow("contents as an array of streams") << pdfDocument({p}) << 0 << 0;
    }
    {
        // With no content there is nothing to scan or to close off, and the stamp has to supply
        // the page's first content.
        FixturePage p;
        QTest::newRow("page without contents") << pdfDocument({p}) << 0 << 0;
    }
}

void tst_FolvexStamping::stampLandsWhereTheViewerShowedIt()
{
    QFETCH(std::string, pdf);
    QFETCH(int, page);
    QFETCH(int, sizeW);

    const int iw = 120, ih = 80, x = 200, y = 300;
    // The height follows the image's proportions: a width of 60 gives 60 * 80 / 120 = 40.
    const int size[2] = {sizeW, sizeW ? sizeW * ih / iw : 0};
    Doc doc(pdf);
    QVERIFY(doc.h);
    {
        QVERIFY(
            quietly([&] { return insert(doc.h, page, quadrantPng(iw, ih), x, y, sizeW ? size : nullptr); }));
    }
    const std::string saved = path("placed.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));

    // Expected: the display rectangle the viewer showed, in points (= pixels at 72 dpi).
    const double w = (sizeW ? size[0] : iw) * 0.75, h = (sizeW ? size[1] : ih) * 0.75;
    // The corner (200, 300) becomes (150, 225) in points. The full stamp is 90 x 60 points there,
    // the one scaled to 60 x 40 is 45 x 30.
    const double x0 = x * 0.75, y0 = y * 0.75;
    const Raster r = renderFile(saved, page);
    QVERIFY(r.valid());
    // The source rendered without a stamp shows that stamping did not change the size of the page.
    const Raster before = renderBytes(pdf, page);
    QCOMPARE(r.width, before.width);
    QCOMPARE(r.height, before.height);

    // qx and qy give a quadrant's corner as a fraction of the stamp. Checking the colours one by
    // one is what reveals a turn or a mirror image, which the outline of the whole stamp would not
    // show.
    struct Quadrant {
        Rgba colour;
        double qx, qy;
    } quadrants[] = {{kRed, 0, 0}, {kGreen, 0.5, 0}, {kBlue, 0, 0.5}, {kMagenta, 0.5, 0.5}};
    for (const Quadrant& q : quadrants) {
        const PixelRect b = boundsOf(r, [&](uint32_t p) { return isColour(p, q.colour); });
        QVERIFY2(!b.empty(), "a quadrant of the stamp is missing");
        // For the unscaled stamp the green quadrant starts at 150 + 0.5 * 90 = 195 and 225, and
        // ends at 240 and 255.
        const double ex0 = x0 + q.qx * w, ey0 = y0 + q.qy * h;
        const double ex1 = ex0 + w / 2, ey1 = ey0 + h / 2;
        const QString where = QString("colour %1,%2,%3 at [%4,%5 - %6,%7], expected [%8,%9 - %10,%11]")
                                  .arg(q.colour.r)
                                  .arg(q.colour.g)
                                  .arg(q.colour.b)
                                  .arg(b.x0)
                                  .arg(b.y0)
                                  .arg(b.x1)
                                  .arg(b.y1)
                                  .arg(ex0)
                                  .arg(ey0)
                                  .arg(ex1)
                                  .arg(ey1);
        // One pixel of tolerance, because edges may fall on fractions of a point and are then
        // blended into a neighbouring pixel.
        QVERIFY2(std::abs(b.x0 - ex0) <= 1 && std::abs(b.y0 - ey0) <= 1 && std::abs(b.x1 - ex1) <= 1 &&
                     std::abs(b.y1 - ey1) <= 1,
                 qPrintable(where));
    }
}

void tst_FolvexStamping::transparentPartsLeaveThePageVisible()
{
    // A page filled with green, so that a transparent half painted as white, black or blue would
    // be noticed.
    const std::string pdf = a4Filled(0, 1, 0);
    Doc doc(pdf);
    QVERIFY(quietly([&] {
        return insert(doc.h, 0, halfTransparentPng(200, 100, Rgba{0, 0, 255, 255}), 100, 100);
    }));
    const std::string saved = path("alpha.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    const Raster r = renderFile(saved, 0);
    // Opaque half: blue over 75..150 x 75..150; transparent half: the green page shows.
    QVERIFY(near(r.at(110, 110), 0, 0, 255));
    QVERIFY(near(r.at(190, 110), 0, 255, 0));
    // The outline of the blue also proves that no blue reaches into the transparent half, which
    // starts at x = 150.
    const PixelRect blue = boundsOf(r, [](uint32_t p) { return near(p, 0, 0, 255, 40); });
    QVERIFY(std::abs(blue.x0 - 75) <= 1 && std::abs(blue.x1 - 150) <= 1);
    QVERIFY(std::abs(blue.y0 - 75) <= 1 && std::abs(blue.y1 - 150) <= 1);
}

void tst_FolvexStamping::otherPagesAndSourceBytesStayUnchanged()
{
    // Kept apart from the bytes inside doc, which the handle reads in place: comparing the two
    // later shows whether stamping or saving wrote into the opened buffer.
    const std::string copy = mixedSizes();
    Doc doc(copy);
    const std::string& pdf = doc.bytes;
    QVERIFY(quietly([&] { return insert(doc.h, 1, solidPng(100, 100, kRed), 50, 50); }));
    const std::string saved = path("pages.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    QVERIFY(pdf == copy);
    // The pages on either side of the stamped one have to come out identical pixel for pixel, not
    // just similar.
    for (int page : {0, 2}) {
        const Raster a = renderBytes(pdf, page), b = renderFile(saved, page);
        QVERIFY(a.valid());
        QCOMPARE(b.width, a.width);
        QCOMPARE(b.height, a.height);
        QVERIFY2(a.pixels == b.pixels, "an unstamped page changed");
    }
    const Raster stamped = renderFile(saved, 1);
    // The stamp covers 37.5 to 112.5 points in both directions, so (70, 70) lies well inside it.
    QVERIFY(near(stamped.at(70, 70), 255, 0, 0));
}

void tst_FolvexStamping::sharedContentsAndResourcesStayOnTheirPage_data()
{
    QTest::addColumn<std::string>("pdf");
    FixturePage p;
    p.content = artContent();
    DocumentOptions shared;
    // When two pages refer to the same objects, a stamp must not be added to the shared stream or
    // to the shared resources, or it would appear on, or alter, both pages. The rows share first
    // the contents, then the resources, then both.
    shared.sharedContents = true;
    QTest::newRow("both pages draw one content stream") << pdfDocument({p, p}, shared);
    DocumentOptions inherited;
    inherited.inheritedResources = true;
    QTest::newRow("resources inherited from the page tree") << pdfDocument({p, p}, inherited);
    DocumentOptions both = shared;
    both.inheritedResources = true;
    p.contentAsArray = true;
    QTest::newRow("shared array of streams, inherited resources") << pdfDocument({p, p}, both);
}

void tst_FolvexStamping::sharedContentsAndResourcesStayOnTheirPage()
{
    QFETCH(std::string, pdf);
    Doc doc(pdf);
    QVERIFY(doc.h);
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(100, 100, kRed), 300, 300); }));
    const std::string saved = path("shared.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    const Raster first = renderFile(saved, 0), second = renderFile(saved, 1);
    // The stamp covers 225 to 300 points in both directions.
    QVERIFY(near(first.at(260, 260), 255, 0, 0));
    QVERIFY2(second.pixels == renderBytes(pdf, 1).pixels, "the other page changed");
    // The page's own drawing (square and text, which needs the font) is as it was above the stamp.
    const Raster original = renderBytes(pdf, 0);
    // The rows above 200 lie clear of the stamp, which starts at y = 225, so they must match
    // exactly. Text is part of this, and it would vanish if the page lost the inherited font when
    // it received resources of its own.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < first.width; ++x)
            QVERIFY2(first.at(x, y) == original.at(x, y), "the page's own drawing changed");
}

void tst_FolvexStamping::twoStampsOnOnePageBothShow()
{
    Doc doc(a4Page());
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(40, 40, kRed), 200, 200); }));
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(40, 40, kBlue), 400, 400); }));
    const std::string saved = path("two.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    const Raster r = renderFile(saved, 0);
    // The centre of the first stamp, which covers 150 to 180 points; the second covers 300 to 330.
    // If the second image were registered under the first one's name, this spot would no longer be
    // red.
    QVERIFY(near(r.at(165, 165), 255, 0, 0));
    QVERIFY(near(r.at(315, 315), 0, 0, 255));
}

void tst_FolvexStamping::appendedContentIsTheSevenLines()
{
    // A page that begins with q: identity, no warnings; 96 x 96 at {96, 96} sits an inch in.
    const std::string original = "q\n0 0 1 rg 0 0 10 10 re f\nQ\n";
    Doc doc(pageWithContent(original));
    std::vector<std::string> lines;
    QVERIFY(captured(lines, [&] { return insert(doc.h, 0, solidPng(96, 96, kRed), 96, 96); }));
    // The whole output is compared, so a change to the library's messages, even an added line,
    // shows up here.
    const std::vector<std::string> expected = {"a:1 b:0 c:0 d:1 e:0 f:0", "begin draw image",
                                               "pos->x:96 pos->y:96"};
    QCOMPARE(lines, expected);
    const std::string saved = path("seven.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    const std::string content = pageContentOf(saved, 0);
    // 96 units are 72 points. PDF measures y from the bottom, so the image's lower edge lies at
    // 842 - 72 - 72 = 698.
    const std::regex seven("q\n1 0 0 1 0 0 cm\nq\n72 0 0 72 72 698 cm\n/[A-Za-z0-9_]+ Do\nQ\nQ\n$");
    QVERIFY2(std::regex_search(content, seven), content.c_str());
    // The page's own content comes first, closed off in a q ... Q of its own.
    QCOMPARE(content.substr(0, original.size() + 2), "q\n" + original);
}

void tst_FolvexStamping::strayTransformScan_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QStringList>("output");  // everything before "begin draw image"

    // The rows expect the inverse of the last well-formed cm ahead of the first q, printed as six
    // numbers. Identity stands for nothing to undo.
    const QString identity = "a:1 b:0 c:0 d:1 e:0 f:0";
    // The cm here comes after the q, where the scan has already stopped, so it leaves no mark on
    // the result.
    QTest::newRow("content begins with q") << std::string("q 1 0 0 1 5 5 cm Q\n") << QStringList{identity};
    // This flip is its own inverse: y becomes 792 - y, and doing that twice restores it. The
    // printed numbers are therefore those of the content.
    QTest::newRow("flipped cm is undone")
        << std::string("1 0 0 -1 0 792 cm\nq Q\n") << QStringList{"a:1 b:0 c:0 d:-1 e:0 f:792"};
    QTest::newRow("cm, Tf, q warns once about Tf")
        << std::string("0.5 0 0 0.5 0 0 cm\n/F1 12 Tf\nq Q\n")
        << QStringList{"Warning! Unrelated command at page before first q: Tf", "a:2 b:0 c:0 d:2 e:0 f:0"};
    // The inverse is that of the second cm alone, a shift by -10 and -20. The scale by 2 before it
    // is not combined with it.
    QTest::newRow("only the last of two cm is undone")
        << std::string("2 0 0 2 0 0 cm 1 0 0 1 10 20 cm q Q\n") << QStringList{"a:1 b:0 c:0 d:1 e:-10 f:-20"};
    QTest::newRow("cm with two operands warns, M stays identity")
        << std::string("1 2 cm q Q\n")
        << QStringList{"Warning! Found transform before first q at page with wrong number of arguments!",
                       identity};
    QTest::newRow("cm with a name among six operands counts as malformed")
        << std::string("/N 0 0 1 0 0 cm q Q\n")
        << QStringList{"Warning! Found transform before first q at page with wrong number of arguments!",
                       identity};
    // A malformed cm is reported but does not reset what was found before: the inverse of the
    // scale by 2 is 0.5.
    QTest::newRow("malformed cm keeps the earlier inverse")
        << std::string("2 0 0 2 0 0 cm 7 cm q Q\n")
        << QStringList{"Warning! Found transform before first q at page with wrong number of arguments!",
                       "a:0.5 b:0 c:0 d:0.5 e:0 f:0"};
    // The determinant is 0, so there is no inverse. The scan falls back to identity and prints no
    // warning.
    QTest::newRow("singular matrix gives identity")
        << std::string("0 0 0 0 10 10 cm q Q\n") << QStringList{identity};
    // The cm maps (x, y) to (100 - y, x). Undoing it takes (x, y) to (y, 100 - x), which in PDF
    // order is 0 -1 1 0 0 100.
    QTest::newRow("rotation and offset are inverted")
        << std::string("0 1 -1 0 100 0 cm q Q\n") << QStringList{"a:0 b:-1 c:1 d:0 e:0 f:100"};
    // Without a q the scan runs to the end of the content and still uses the cm it has met.
    QTest::newRow("end of content ends the scan")
        << std::string("1 0 0 1 5 5 cm\n") << QStringList{"a:1 b:0 c:0 d:1 e:-5 f:-5"};
    QTest::newRow("several operators before q each warn")
        << std::string("1 0 0 rg 0 0 5 5 re f q Q\n")
        << QStringList{"Warning! Unrelated command at page before first q: rg",
                       "Warning! Unrelated command at page before first q: re",
                       "Warning! Unrelated command at page before first q: f", identity};
}

void tst_FolvexStamping::strayTransformScan()
{
    QFETCH(std::string, content);
    QFETCH(QStringList, output);
    Doc doc(pageWithContent(content));
    QVERIFY(doc.h);
    std::vector<std::string> lines;
    QVERIFY(captured(lines, [&] { return insert(doc.h, 0, solidPng(10, 10, kRed), 0, 0); }));
    QStringList got;
    // Only the lines before the drawing starts belong to the scan. The position printed afterwards
    // is checked elsewhere.
    for (const std::string& line : lines) {
        if (line == "begin draw image")
            break;
        got << QString::fromStdString(line);
    }
    QCOMPARE(got, output);
}

void tst_FolvexStamping::imageSignatures_data()
{
    QTest::addColumn<std::string>("image");
    QTest::addColumn<bool>("loads");
    QTest::newRow("PNG") << solidPng(20, 10, kRed) << true;
    QTest::newRow("PNG with alpha") << halfTransparentPng(20, 10, kRed) << true;
    QTest::newRow("JPEG") << solidJpeg(20, 10, kRed) << true;
    QTest::newRow("TIFF, big-endian MM") << solidTiff(20, 10, kRed, true) << true;
    QTest::newRow("TIFF, little-endian II") << solidTiff(20, 10, kRed, false) << true;
    // The length is passed along with the bytes, because several of these strings contain null
    // characters at which a plain C string would end.
    QTest::newRow("four bytes are too short") << std::string("\x89PNG", 4) << false;
    QTest::newRow("five bytes of PNG signature, no image") << std::string("\x89PNG\r", 5) << false;
    QTest::newRow("unknown signature (GIF)") << std::string("GIF89a\x01\x00\x01\x00", 10) << false;
    // A TIFF header carries the number 42 (0x2A) after its byte order mark. Here it is 0x2B.
    QTest::newRow("TIFF with a wrong magic number") << std::string("MM\x00\x2B\x00\x00\x00\x08", 8) << false;
    QTest::newRow("PNG signature, broken body")
        << std::string("\x89PNG\r\n\x1a\n") + std::string(40, '\x55') << false;
    // The header is valid, but the offset of the first directory, 0x7FFFFFFF in little-endian
    // order, lies far beyond the end of the data.
    QTest::newRow("TIFF signature, broken body")
        << std::string("II\x2A\x00\xFF\xFF\xFF\x7F", 8) + "junk" << false;
    // A start marker followed directly by the end marker, so the decoder finds no picture in
    // between.
    QTest::newRow("JPEG signature, no frame") << std::string("\xFF\xD8\xFF\xD9\x00\x00", 6) << false;
}

void tst_FolvexStamping::imageSignatures()
{
    QFETCH(std::string, image);
    QFETCH(bool, loads);
    const std::string original = "q\n0 0 1 rg 0 0 10 10 re f\nQ\n";
    Doc doc(pageWithContent(original));
    std::vector<std::string> lines;
    QCOMPARE(captured(lines, [&] { return insert(doc.h, 0, image, 10, 10); }), loads);
    QVERIFY(!lines.empty());
    // The matrix is printed even when the image turns out to be unreadable, because the page
    // content is scanned before the image is decoded.
    QCOMPARE(lines[0], std::string("a:1 b:0 c:0 d:1 e:0 f:0"));
    if (!loads) {
        QCOMPARE(lines, (std::vector<std::string>{lines[0], "load image fail."}));
        // The page is as it was, and the saved file carries no trace of the failed image.
        const std::string saved = path("failed.pdf");
        QVERIFY(FileSaveAs(doc.h, saved.c_str()));
        // Equal to the original without the added q and Q: a failed image must not leave the
        // page's content closed off either.
        QCOMPARE(pageContentOf(saved, 0), original);
        QVERIFY(readFile(saved).find("/Subtype /Image") == std::string::npos);
        QVERIFY(readFile(saved).find("/Image") == std::string::npos);
    }
}

void tst_FolvexStamping::scalingOnlyShrinks_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("withSize");
    QTest::addColumn<std::string>("placement");
    // 400 x 200 image at {0, 0} on A4 (842 high): y = 842 - drawn height.
    QTest::newRow("half size: 150 x 75 points") << 200 << 100 << true << std::string("150 0 0 75 0 767");
    // The requested 800 x 400 exceeds the image in both directions, so its own 400 x 200 pixels
    // count: 300 x 150 points, with the lower edge at 842 - 150 = 692.
    QTest::newRow("larger than the image: not scaled up")
        << 800 << 400 << true << std::string("300 0 0 150 0 692");
    QTest::newRow("no size: the image's own") << 0 << 0 << false << std::string("300 0 0 150 0 692");
    // Width and height are treated separately, so the proportions are not kept: the width stays at
    // 300 points and the height shrinks to 75.
    QTest::newRow("zero width keeps the width, height scales")
        << 0 << 100 << true << std::string("300 0 0 75 0 767");
    QTest::newRow("negative height is ignored") << 200 << -1 << true << std::string("150 0 0 150 0 692");
    QTest::newRow("equal to the image: not scaled") << 400 << 200 << true << std::string("300 0 0 150 0 692");
    // Guards the boundary of the comparison: 399 * 0.75 = 299.25 and 199 * 0.75 = 149.25, which
    // leaves the lower edge at 692.75.
    QTest::newRow("one pixel less") << 399 << 199 << true << std::string("299.25 0 0 149.25 0 692.75");
}

void tst_FolvexStamping::scalingOnlyShrinks()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, withSize);
    QFETCH(std::string, placement);
    // The content begins with q, so no leftover transform gets mixed into the placement line.
    Doc doc(pageWithContent("q Q\n"));
    const int size[2] = {w, h};
    QVERIFY(
        quietly([&] { return insert(doc.h, 0, solidPng(400, 200, kRed), 0, 0, withSize ? size : nullptr); }));
    const std::string saved = path("scaled.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    QCOMPARE(placementOf(pageContentOf(saved, 0)), placement);
}

void tst_FolvexStamping::imageFileExtensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::string>("image");
    QTest::addColumn<bool>("loads");
    // The type is chosen by the file name's extension, whatever its case. The last rows show that
    // the bytes then have to match it: a JPEG named png fails, and so does a PNG under an unknown
    // extension.
    QTest::newRow("png") << "s.png" << solidPng(8, 8, kRed) << true;
    QTest::newRow("PNG in capitals") << "S.PNG" << solidPng(8, 8, kRed) << true;
    QTest::newRow("jpg") << "s.jpg" << solidJpeg(8, 8, kRed) << true;
    QTest::newRow("tif") << "s.tif" << solidTiff(8, 8, kRed, false) << true;
    QTest::newRow("tiff") << "s.tiff" << solidTiff(8, 8, kRed, true) << true;
    QTest::newRow("jpeg is not recognised") << "s.jpeg" << solidJpeg(8, 8, kRed) << false;
    QTest::newRow("png bytes named gif") << "s.gif" << solidPng(8, 8, kRed) << false;
    QTest::newRow("jpeg bytes named png") << "t.png" << solidJpeg(8, 8, kRed) << false;
}

void tst_FolvexStamping::imageFileExtensions()
{
    QFETCH(QString, name);
    QFETCH(std::string, image);
    QFETCH(bool, loads);
    const std::string file = m_dir.filePath(name).toStdString();
    QVERIFY(writeFile(file, image));
    Doc doc(pageWithContent("q Q\n"));
    const int pos[2] = {10, 10};
    std::vector<std::string> lines;
    QCOMPARE(captured(lines, [&] { return InsertImageFromFile(doc.h, 0, file.c_str(), pos, nullptr); }),
             loads);
    // The last line printed tells the outcome: the position after a successful insertion, the
    // failure message otherwise.
    QCOMPARE(lines.back(), std::string(loads ? "pos->x:10 pos->y:10" : "load image fail."));
}

void tst_FolvexStamping::badArgumentsFailSilently()
{
    Doc doc(mixedSizes());
    const std::string png = solidPng(8, 8, kRed);
    const auto* data = reinterpret_cast<const unsigned char*>(png.data());
    const int n = static_cast<int>(png.size());
    const int pos[2] = {0, 0};
    const std::string missing = path("missing.png");
    std::vector<std::string> lines;
    // The results are added up, so a single call that succeeds makes the sum differ from 0.
    const int succeeded = captured(lines, [&] {
        return InsertImageFromData(doc.h, 0, nullptr, n, pos, nullptr) +
               InsertImageFromData(doc.h, 0, data, n, nullptr, nullptr) +
               InsertImageFromData(doc.h, 0, data, 0, pos, nullptr) +
               InsertImageFromData(doc.h, 0, data, -1, pos, nullptr) +
               InsertImageFromData(doc.h, -1, data, n, pos, nullptr) +
               InsertImageFromData(doc.h, 3, data, n, pos, nullptr) +
               InsertImageFromFile(doc.h, 0, nullptr, pos, nullptr) +
               InsertImageFromFile(doc.h, 0, missing.c_str(), pos, nullptr) +
               InsertImageFromFile(doc.h, 0, "x.png", nullptr, nullptr) +
               InsertImageFromData(nullptr, 0, data, n, pos, nullptr);
    });
    QCOMPARE(succeeded, 0);
    // Nothing at all is printed, not even the matrix, so these calls have to be turned down before
    // the page content is scanned.
    QCOMPARE(lines, std::vector<std::string>());
}

void tst_FolvexStamping::unreadablePageContentFailsAndStaysUnchanged_data()
{
    QTest::addColumn<std::string>("pdf");
    FixturePage p;
    p.content = "1 0 0 1 10 10 cm q 0 0 1 rg 0 0 10 10 re f Q\n";
    // Names a filter that the data does not fit, so the stream is found but decoding it fails.
    p.contentFilter = "FlateDecode";  // but the data is not compressed
    QTest::newRow("content stream that does not decode") << pdfDocument({p});
    p.contentFilter = "NoSuchDecode";
    QTest::newRow("content stream with an unknown filter") << pdfDocument({p});
}

void tst_FolvexStamping::unreadablePageContentFailsAndStaysUnchanged()
{
    QFETCH(std::string, pdf);
    Doc doc(pdf);
    QVERIFY(doc.h);
    const std::string before = path("unreadable-before.pdf"), after = path("unreadable-after.pdf");
    // Saved from the same handle before the attempt, so that the two files can differ only by what
    // the failed stamp left behind.
    QVERIFY(FileSaveAs(doc.h, before.c_str()));
    QVERIFY(!quietly([&] { return insert(doc.h, 0, solidPng(20, 20, kRed), 10, 10); }));
    QVERIFY(FileSaveAs(doc.h, after.c_str()));
    // Nothing of the failed stamp reaches the document: the saved files are alike but for
    // their identifiers.
    auto withoutId = [](std::string s) {
        // Removes the /ID array up to its closing bracket, as a save may write a new identifier.
        return std::regex_replace(s, std::regex("/ID\\s*\\[[^\\]]*\\]"), "");
    };
    QCOMPARE(withoutId(readFile(after)), withoutId(readFile(before)));
}

void tst_FolvexStamping::savingOverTheOpenedFileWorks()
{
    const std::string file = path("same.pdf");
    QVERIFY(writeFile(file, mixedSizes()));
    // Opened from the path and not from memory, so that the save below replaces the very file the
    // handle came from.
    Handle doc(quietly([&] { return OpenPdfFromFile(file.c_str()); }));
    QVERIFY(doc.h);
    QVERIFY(quietly([&] { return insert(doc.h, 2, solidPng(100, 100, kRed), 40, 40); }));
    QVERIFY(FileSaveAs(doc.h, file.c_str()));
    // The file now holds every page and the stamp; the handle still reads the old objects.
    for (int page = 0; page < 3; ++page)
        QVERIFY(renderFile(file, page).valid());
    QVERIFY(near(renderFile(file, 2).at(50, 50), 255, 0, 0));
    // A second save after the source has been replaced shows that the handle does not depend on
    // what the path holds now.
    const std::string again = path("again.pdf");
    QVERIFY(FileSaveAs(doc.h, again.c_str()));
    QVERIFY(near(renderFile(again, 2).at(50, 50), 255, 0, 0));
    QVERIFY(renderFile(again, 1).valid());
    PageInfo info{};
    // The rendering side must also still answer. Page 1 is Letter landscape, 11 inches wide, hence
    // 792 pixels at 72 dpi.
    QVERIFY(GetPageInfo(doc.h, 1, 72.0, &info));
    QCOMPARE(info.width, 792);
}

void tst_FolvexStamping::saveFailuresReportFalse()
{
    Doc doc(a4Page());
    QVERIFY(!FileSaveAs(doc.h, nullptr));
    QVERIFY(!FileSaveAs(doc.h, ""));
    QVERIFY(!FileSaveAs(doc.h, path("no/such/dir/out.pdf").c_str()));
    // The path names the directory itself, which cannot be opened for writing.
    QVERIFY(!FileSaveAs(doc.h, m_dir.path().toLocal8Bit().constData()));
    // Saving twice writes the same document twice.
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(40, 40, kRed), 300, 300); }));
    QVERIFY(FileSaveAs(doc.h, path("one.pdf").c_str()));
    QVERIFY(FileSaveAs(doc.h, path("two.pdf").c_str()));
    // Compared as rendered pictures: the first save must not add to or use up the stamp held in
    // memory.
    QCOMPARE(renderFile(path("one.pdf"), 0).pixels, renderFile(path("two.pdf"), 0).pixels);
}

void tst_FolvexStamping::savedCopyKeepsTheOpenedBytesAsItsPrefix_data()
{
    QTest::addColumn<bool>("xrefStream");
    QTest::newRow("after a cross-reference table") << false;
    QTest::newRow("after a cross-reference stream") << true;
}

void tst_FolvexStamping::savedCopyKeepsTheOpenedBytesAsItsPrefix()
{
    QFETCH(bool, xrefStream);
    DocumentOptions o;
    // Cross-reference streams exist since PDF 1.5, so the version has to be above that for the
    // second row.
    o.version = "1.6";
    o.crossReferenceStream = xrefStream;
    FixturePage p;
    p.content = artContent();
    const std::string source = path("source16.pdf");
    const std::string original = pdfDocument({p, p}, o);
    QVERIFY(writeFile(source, original));
    Handle doc(quietly([&] { return OpenPdfFromFile(source.c_str()); }));
    QVERIFY(doc.h);
    // Nothing stamped: the copy is the file itself.
    const std::string plain = path("plain16.pdf");
    QVERIFY(FileSaveAs(doc.h, plain.c_str()));
    // With no change to record, no update may be appended, not even an empty one.
    QCOMPARE(readFile(plain), original);
    QVERIFY(quietly([&] { return insert(doc.h, 1, solidPng(30, 30, kRed), 30, 30); }));
    const std::string saved = path("copy16.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    const std::string bytes = readFile(saved);
    // The opened bytes unchanged, then one update with a section of the same kind.
    QCOMPARE(bytes.substr(0, original.size()), original);
    const std::string update = bytes.substr(original.size());
    // A cross-reference stream is marked by /Type /XRef and a classic table is not, so this must
    // be present exactly when the source uses a stream.
    QCOMPARE(update.find("/Type /XRef") != std::string::npos, xrefStream);
    // /Prev leads from the appended section back to the earlier one. Without it a reader would not
    // find the objects that were left alone.
    QVERIFY(update.find("/Prev ") != std::string::npos);
    QVERIFY(update.find("/Encrypt") == std::string::npos);
    // Only what the stamp needs: the page, its image and two small content streams.
    QVERIFY2(update.size() < 3000, qPrintable(QString::number(update.size())));
    // New objects take numbers the file never declared (its cross-reference stream included).
    std::smatch size;
    QVERIFY(std::regex_search(original, size, std::regex("/Size (\\d+)")));
    // /Size is one more than the highest object number in use, so it is itself the first free
    // number.
    const int declared = std::stoi(size[1].str());
    const std::regex defined("(\\d+) (\\d+) obj");
    int added = 0;
    for (auto it = std::sregex_iterator(update.begin(), update.end(), defined); it != std::sregex_iterator(); ++it) {
        const std::string number = (*it)[1].str();
        // An object that the source defines as well is a replacement, such as the stamped page,
        // and keeps its number. The newline in front stops "1 0 obj" from being found inside "11 0
        // obj".
        if (original.find("\n" + number + " 0 obj") == std::string::npos) {
            QVERIFY2(std::stoi(number) >= declared, number.c_str());
            ++added;
        }
    }
    // At least the image and the two content streams are new.
    QVERIFY(added >= 3);
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report), qPrintable(report));
    // The stamp on the second page covers 22.5 to 45 points, so this pixel is inside it.
    QVERIFY(near(renderFile(saved, 1).at(35, 35), 255, 0, 0));
    QCOMPARE(renderFile(saved, 0).pixels, renderBytes(original, 0).pixels);
    QCOMPARE(readFile(source), original);
}

void tst_FolvexStamping::encryptedDocumentsKeepTheirEncryption_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::newRow("RC4 40 bit") << ownerPasswordOnly(Cipher::Rc4_40);
    QTest::newRow("RC4 128 bit") << ownerPasswordOnly(Cipher::Rc4_128);
    QTest::newRow("AES 128 bit") << ownerPasswordOnly(Cipher::Aes128);
    QTest::newRow("AES 256 bit") << ownerPasswordOnly(Cipher::Aes256);
}

void tst_FolvexStamping::encryptedDocumentsKeepTheirEncryption()
{
    QFETCH(std::string, pdf);
    Doc doc(pdf);
    QVERIFY(doc.h);
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(100, 100, kRed), 200, 200); }));
    const std::string saved = path("encrypted.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));

    std::unique_ptr<poppler::document> reopened(poppler::document::load_from_file(saved));
    QVERIFY(reopened);
    QVERIFY(reopened->is_encrypted());
    // Encrypted but not locked: the saved copy still opens without asking for a password, as the
    // source did.
    QVERIFY(!reopened->is_locked());
    const Raster r = renderFile(saved, 0);
    QVERIFY(near(r.at(190, 190), 255, 0, 0));
    // The page's grey drawing has to be decrypted correctly next to the new stamp, so both old and
    // new objects are readable.
    QVERIFY(near(r.at(70, 70), 128, 128, 128));

    const std::string bytes = readFile(saved);
    QCOMPARE(encryptionEntry(bytes, "P"), encryptionEntry(pdf, "P"));
    QCOMPARE(encryptionEntry(bytes, "V"), encryptionEntry(pdf, "V"));
    QCOMPARE(encryptionEntry(bytes, "R"), encryptionEntry(pdf, "R"));
    // The owner entry depends only on the passwords: equal means the owner password holds.
    QCOMPARE(encryptionEntry(bytes, "O"), encryptionEntry(pdf, "O"));
    // Only the AES-256 scheme has an /OE entry. For the other rows both sides are empty and
    // compare as equal.
    QCOMPARE(encryptionEntry(bytes, "OE"), encryptionEntry(pdf, "OE"));
    // Two missing entries would also compare as equal, so this makes sure that the comparison of
    // /O had something to compare.
    QVERIFY(!encryptionEntry(bytes, "O").empty());
    // The update reuses the document's own encryption dictionary: the file keeps exactly one,
    // and qpdf, decrypting with the empty user password, finds every object readable.
    QCOMPARE(bytes.substr(0, pdf.size()), pdf);
    // The search starts behind the original bytes, so it finds a second encryption dictionary but
    // not the document's own.
    QVERIFY(bytes.find("/Standard", pdf.size()) == std::string::npos);
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report), qPrintable(report));
    // And the library itself reads its own encrypted output again.
    Handle again(quietly([&] { return OpenPdfFromFile(saved.c_str()); }));
    QVERIFY(again.h);
    QVERIFY(quietly([&] { return insert(again.h, 0, solidPng(50, 50, kBlue), 400, 400); }));
    QVERIFY(FileSaveAs(again.h, path("encrypted-twice.pdf").c_str()));
    // The second stamp covers 300 to 337.5 points. Seeing it blue shows that an update on top of
    // an encrypted update is readable too.
    QVERIFY(near(renderFile(path("encrypted-twice.pdf"), 0).at(320, 320), 0, 0, 255));
}

void tst_FolvexStamping::stampsDoNotReachTheRenderingSide()
{
    Doc doc(a4Page());
    PageInfo info{};
    QVERIFY(GetPageInfo(doc.h, 0, 72.0, &info));
    // One 32-bit word per pixel, so the byte count given to RenderPage is four times the number of
    // pixels. The second buffer takes its size from the first.
    std::vector<uint32_t> before(static_cast<size_t>(info.width) * info.height), after(before.size());
    const int bytes = static_cast<int>(before.size() * 4);
    QVERIFY(RenderPage(doc.h, 0, 72.0, reinterpret_cast<unsigned char*>(before.data()), bytes));
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(100, 100, kRed), 200, 200); }));
    QVERIFY(RenderPage(doc.h, 0, 72.0, reinterpret_cast<unsigned char*>(after.data()), bytes));
    // A stamp appears in the saved file, while RenderPage on the same handle goes on showing the
    // document as it was opened.
    QVERIFY(before == after);
}

// ARGB32 words (0xAARRGGBB, not premultiplied) with rows padded to bytesPerRow bytes.
std::vector<uint32_t> argbPixels(int w, int h, int wordsPerRow, const std::function<uint32_t(int, int)>& pixel)
{
    // The whole buffer starts out as a filler colour and the pixels are written over it. Padding
    // words keep the filler, so reading them as pixels would leave a colour that the test searches
    // for. wordsPerRow must not be less than w.
    std::vector<uint32_t> words(static_cast<size_t>(wordsPerRow) * h, 0xDEADBEEFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            words[static_cast<size_t>(y) * wordsPerRow + x] = pixel(x, y);
    return words;
}

void tst_FolvexStamping::stampIgnoresWhatThePageContentLeavesBehind_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<bool>("asArray");
    QTest::addColumn<bool>("drawsAsBefore");  // the page's own drawing renders as it did
    const std::string art = "0 0 1 rg 0 0 20 20 re f\n";
    // The transforms cancel out by the end of the content, but the last cm before the first q is a
    // shift by (90, 733.9). Undoing that one alone would push the stamp off its place.
    QTest::newRow("cancelling cm pairs before the first q, as typesetters write them")
        << "1 0 0 1 90 733.9 cm\n" + art + "1 0 0 1 -90 -733.9 cm\n1 0 0 1 90 733.9 cm\nq\n" + art +
               "Q\n1 0 0 1 -90 -733.9 cm\n"
        << false << true;
    // This cm comes after the first q, where the scan for leftover transforms no longer looks, so
    // the page's own q ... Q has to contain it.
    QTest::newRow("a cm at top level after the first Q") << "q\n" + art + "Q\n2 0 0 2 30 30 cm\n" + art << false << true;
    QTest::newRow("a top-level clip that would hide the stamp") << "0 0 10 10 re W n\n" + art << false << true;
    // The page's content ends with one q still open. A single closing Q would end that inner level
    // and leave the outer one open.
    QTest::newRow("a q left open with a cm inside") << "q\n0.5 0 0 0.5 0 0 cm\n" + art << false << true;
    // The surplus Q closes the q that was put around the content, so the cm after it takes effect
    // outside of that pair.
    QTest::newRow("one Q too many, then a cm") << "q\n" + art + "Q\nQ\n1 0 0 1 300 300 cm\n" + art << false << false;
    QTest::newRow("contents as an array of streams with a stray cm")
        << "1 0 0 1 50 50 cm\n" + art + "0.5 0 0 0.5 0 0 cm\n" + art << true << true;
}

void tst_FolvexStamping::stampIgnoresWhatThePageContentLeavesBehind()
{
    QFETCH(std::string, content);
    QFETCH(bool, asArray);
    QFETCH(bool, drawsAsBefore);
    FixturePage p;
    p.content = content;
    p.contentAsArray = asArray;
    Doc doc(pdfDocument({p}));
    QVERIFY(doc.h);
    // 100 x 100 pixels at {200, 300}: 75 x 75 points at (150, 225) from the top-left.
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(100, 100, kRed), 200, 300); }));
    // The second stamp meets a page that already carries one, and must find its content balanced
    // and unshifted.
    QVERIFY(quietly([&] { return insert(doc.h, 0, solidPng(40, 40, kGreen), 400, 600); }));
    const std::string saved = path("tex.pdf");
    QVERIFY(FileSaveAs(doc.h, saved.c_str()));
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report), qPrintable(report));
    const Raster r = renderFile(saved, 0);
    const PixelRect red = boundsOf(r, [](uint32_t px) { return isColour(px, kRed); });
    QVERIFY2(std::abs(red.x0 - 150) <= 1 && std::abs(red.y0 - 225) <= 1 && std::abs(red.x1 - 225) <= 1 &&
                 std::abs(red.y1 - 300) <= 1,
             qPrintable(QString("red at %1,%2 - %3,%4").arg(red.x0).arg(red.y0).arg(red.x1).arg(red.y1)));
    const PixelRect green = boundsOf(r, [](uint32_t px) { return isColour(px, kGreen); });
    // 40 x 40 units at (400, 600) are 30 x 30 points at (300, 450).
    QVERIFY(std::abs(green.x0 - 300) <= 1 && std::abs(green.y0 - 450) <= 1 && std::abs(green.x1 - 330) <= 1);
    // The page's own drawing is still there, where it was. (An unmatched Q is an error in the
    // content that readers treat differently; there only the stamp is checked.)
    const Raster before = renderBytes(doc.bytes, 0);
    // The drawing is blue and lies apart from the red and green stamps, so an equal number of blue
    // pixels means that nothing was hidden, scaled or lost.
    if (drawsAsBefore)
        QCOMPARE(countOf(r, [](uint32_t px) { return near(px, 0, 0, 255, 40); }),
             countOf(before, [](uint32_t px) { return near(px, 0, 0, 255, 40); }));
}

void tst_FolvexStamping::pixelsLandLikeEncodedImages_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("transparentRight");
    QTest::addColumn<int>("scaledWidth");
    QTest::newRow("opaque pixels, tight rows") << a4Filled(0, 1, 0) << 0 << false << 0;
    QTest::newRow("right half transparent shows the page through") << a4Filled(0, 1, 0) << 0 << true << 0;
    // Seven extra words per row make it 207 words, or 828 bytes, for 200 pixels. A reader that
    // took rows as 800 bytes would slant the picture and show the filler.
    QTest::newRow("padded rows are not read as pixels") << a4Filled(0, 1, 0) << 7 << true << 0;
    // The height is passed as 0, which keeps the image's own, so the width is the only thing to
    // shrink.
    QTest::newRow("scaled down to half the width") << a4Filled(0, 1, 0) << 3 << false << 100;
    QTest::newRow("on a page turned a quarter") << rotatedA4(90) << 0 << true << 0;
}

void tst_FolvexStamping::pixelsLandLikeEncodedImages()
{
    QFETCH(std::string, pdf);
    QFETCH(int, padding);
    QFETCH(bool, transparentRight);
    QFETCH(int, scaledWidth);
    const int w = 200, h = 100;
    // Left half blue; right half red, or fully transparent red.
    const std::vector<uint32_t> words = argbPixels(w, h, w + padding, [&](int x, int) {
        if (x < w / 2)
            return 0xFF0000FFu;
        // The transparent half still has red in its colour channels. If the alpha were ignored,
        // red would appear on the page and fail the check below.
        return transparentRight ? 0x00FF0000u : 0xFFFF0000u;
    });
    Doc fromPixels(pdf), fromPng(pdf);
    const int pos[2] = {100, 100};
    // For the rows without scaling both numbers are 0, which counts as no size given.
    const int size[2] = {scaledWidth, 0};
    QVERIFY(quietly([&] {
        return InsertImageFromPixels(fromPixels.h, 0, reinterpret_cast<const unsigned char*>(words.data()), w, h,
                                     (w + padding) * 4, pos, size);
    }));
    // The same picture as an encoded PNG, with an alpha channel just for the row that needs one.
    // Its result is the yardstick for the raw pixels.
    const std::string png = pngImage(
        w, h,
        [&](int x, int) {
            if (x < w / 2)
                return kBlue;
            return transparentRight ? Rgba{255, 0, 0, 0} : kRed;
        },
        transparentRight);
    QVERIFY(quietly([&] {
        return InsertImageFromData(fromPng.h, 0, reinterpret_cast<const unsigned char*>(png.data()),
                                   static_cast<int>(png.size()), pos, size);
    }));
    const std::string a = path("pixels.pdf"), b = path("png.pdf");
    QVERIFY(FileSaveAs(fromPixels.h, a.c_str()));
    QVERIFY(FileSaveAs(fromPng.h, b.c_str()));
    const Raster ra = renderFile(a, 0), rb = renderFile(b, 0);
    QVERIFY(ra.valid());
    // The same stamp as the PNG route, pixel for pixel.
    QCOMPARE(countOf(ra, [](uint32_t p) { return isColour(p, kBlue); }),
             countOf(rb, [](uint32_t p) { return isColour(p, kBlue); }));
    QVERIFY(boundsOf(ra, [](uint32_t p) { return isColour(p, kBlue); }).x0 ==
            boundsOf(rb, [](uint32_t p) { return isColour(p, kBlue); }).x0);
    // The decisive check. The counts and edges before it are weaker, but they say more about what
    // is wrong when they fail.
    QVERIFY(ra.pixels == rb.pixels);
    const PixelRect blue = boundsOf(ra, [](uint32_t p) { return isColour(p, kBlue); });
    QVERIFY(!blue.empty());
    const long red = countOf(ra, [](uint32_t p) { return isColour(p, kRed); });
    // Red shows exactly when the right half is opaque.
    QCOMPARE(red > 0, !transparentRight);
    // No stray padding colour anywhere.
    QCOMPARE(countOf(ra, [](uint32_t p) { return near(p, 0xAD, 0xBE, 0xEF, 30); }), 0L);
    const std::string bytes = readFile(a);
    // PDF keeps an image's alpha as a separate soft mask, which an opaque picture should not get.
    QCOMPARE(bytes.find("/SMask") != std::string::npos, transparentRight);
}

void tst_FolvexStamping::pixelArgumentsAreChecked()
{
    Doc doc(a4Page());
    // Sixteen words are exactly 4 x 4 pixels at 16 bytes per row. The calls below change one thing
    // at a time from that valid case.
    const std::vector<uint32_t> words(16, 0xFF00FF00u);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(words.data());
    const int pos[2] = {10, 10};
    QVERIFY(!InsertImageFromPixels(nullptr, 0, p, 4, 4, 16, pos, nullptr));
    QVERIFY(!InsertImageFromPixels(doc.h, 0, nullptr, 4, 4, 16, pos, nullptr));
    QVERIFY(!InsertImageFromPixels(doc.h, 0, p, 4, 4, 16, nullptr, nullptr));
    QVERIFY(!InsertImageFromPixels(doc.h, 0, p, 0, 4, 16, pos, nullptr));
    QVERIFY(!InsertImageFromPixels(doc.h, 0, p, 4, -1, 16, pos, nullptr));
    // One byte less than four pixels need, so the rows would overlap.
    QVERIFY(!InsertImageFromPixels(doc.h, 0, p, 4, 4, 15, pos, nullptr));
    QVERIFY(!InsertImageFromPixels(doc.h, 1, p, 4, 4, 16, pos, nullptr));
    // The row length is consistent here, but the total of 2^42 bytes does not fit in 32 bits. The
    // call has to refuse before it reads, as the buffer holds 64 bytes.
    QVERIFY(!InsertImageFromPixels(doc.h, 0, p, 1 << 20, 1 << 20, 1 << 22, pos, nullptr));
    // The unchanged valid call succeeds, which shows that the refusals above came from the altered
    // argument and not from the shared data.
    QVERIFY(quietly([&] { return InsertImageFromPixels(doc.h, 0, p, 4, 4, 16, pos, nullptr); }));
}

// These tests need no event loop and no application object, so main creates none.
QTEST_APPLESS_MAIN(tst_FolvexStamping)
#include "tst_FolvexStamping.moc"
