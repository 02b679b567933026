// Opening, page sizes, rendering and closing through the document library's interface.
#include "document/folvex.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/StdoutCapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace fixtures;

// Drives the document library from a PDF held in memory or on disk through opening, page info and
// rendering to closing, and checks both the results and the refusals. Most tests copy a generated
// fixture into an exact-size heap block, open it under a guard that closes it, ask for the page
// info, size a pixel buffer from that and render into it. Fixtures travel from the data functions
// to the tests as std::string columns, which is why that type is declared to Qt's meta-type
// system.
Q_DECLARE_METATYPE(std::string)

namespace {

// The bytes in a heap block of exactly their size, so that reading past the end is caught
// by AddressSanitizer.
struct ExactBytes {
    // An empty string still gets a one-byte block, while length stays 0, so the pointer handed on
    // always points at an allocation.
    explicit ExactBytes(const std::string& s) : data(new unsigned char[s.size() ? s.size() : 1])
    {
        std::memcpy(data.get(), s.data(), s.size());
        length = static_cast<int>(s.size());
    }
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
};

// Closes the document when the scope ends, also when a failed QVERIFY returns early. A null handle
// may be held, since ClosePdf accepts null. Don't copy a guard: both copies would close the same
// handle.
struct Handle {
    explicit Handle(PdfHandle* h = nullptr) : h(h) {}
    ~Handle() { ClosePdf(h); }
    PdfHandle* h;
};

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table first, and the slot of the same name without the suffix then runs once for each row.
class tst_Folvex : public QObject {
    Q_OBJECT

private slots:
    void pageInfoMatchesRenderedImage_data();
    void pageInfoMatchesRenderedImage();
    void renderedPageIsOpaqueArgbWithContentInPlace();
    void renderedPageIsTheRenderersOwnPicture_data();
    void renderedPageIsTheRenderersOwnPicture();
    void shortBufferFailsAndStaysUntouched();
    void badResolutionsFail_data();
    void badResolutionsFail();
    void pageIndicesOutOfRangeFail();
    void nullHandleIsHarmless();
    void badBuffersDoNotOpen_data();
    void badBuffersDoNotOpen();
    void brokenEncryptionIsNeverWrittenBlindly_data();
    void brokenEncryptionIsNeverWrittenBlindly();
    void bufferOneByteShortIsReadWithinItsLength();
    void openFromFileSaysFolvexDebug();
    void ownerPasswordOnlyOpens_data();
    void ownerPasswordOnlyOpens();
    void userPasswordIsRefusedByBothOpens();
    void pageCountOfSeveralPages();
};

void tst_Folvex::pageInfoMatchesRenderedImage_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    QTest::newRow("A4 at 72 dpi is 595 x 842") << a4Page() << 0 << 72.0 << 595 << 842;
    QTest::newRow("A4 at 144 dpi is 1190 x 1684") << a4Page() << 0 << 144.0 << 1190 << 1684;
    // 595 * 100 / 72 is 826.4 and 842 * 100 / 72 is 1169.4, so both sides round down here;
    // rounding up throughout would give 827 x 1170.
    QTest::newRow("A4 at 100 dpi rounds to 826 x 1169") << a4Page() << 0 << 100.0 << 826 << 1169;
    QTest::newRow("rotate 90 swaps width and height") << rotatedA4(90) << 0 << 72.0 << 842 << 595;
    QTest::newRow("rotate 180 does not swap") << rotatedA4(180) << 0 << 72.0 << 595 << 842;
    QTest::newRow("rotate 270 swaps at 144 dpi") << rotatedA4(270) << 0 << 144.0 << 1684 << 1190;
    QTest::newRow("crop box, not media box, gives the size") << offsetCropBox() << 0 << 72.0 << 400 << 600;
    QTest::newRow("media box off the origin") << offsetMediaBox() << 0 << 72.0 << 595 << 842;
    // Page indices count from 0, so index 1 is the second page. The pages differ in size, so a
    // lookup that took the wrong page would show in the numbers.
    QTest::newRow("second page is Letter landscape") << mixedSizes() << 1 << 72.0 << 792 << 612;
    QTest::newRow("third page is A5 at 144 dpi") << mixedSizes() << 2 << 144.0 << 840 << 1190;
    {
        // 405 points at 36 dpi is 202.5 pixels: halves round away from zero.
        FixturePage p;
        // The height lands on a half as well: 301 points at 36 dpi is 150.5 pixels, expected as
        // 151.
        p.media = Box{0, 0, 405, 301};
        p.content = fillContent(p.media, 0, 0, 1);
        QTest::newRow("half a pixel rounds up") << pdfDocument({p}) << 0 << 36.0 << 203 << 151;
    }
    {
        DocumentOptions o;
        // The rotation is set in the document options and not on the page, so the swapped size
        // appears only if the library looks up the page tree for it.
        o.inheritedRotate = 90;
        FixturePage p;
        p.content = "0 0 1 rg 0 0 10 10 re f\n";
        QTest::newRow("rotation inherited from the page tree")
            << pdfDocument({p}, o) << 0 << 72.0 << 842 << 595;
    }
}

void tst_Folvex::pageInfoMatchesRenderedImage()
{
    QFETCH(std::string, pdf);
    QFETCH(int, page);
    QFETCH(double, dpi);
    QFETCH(int, width);
    QFETCH(int, height);

    ExactBytes bytes(pdf);
    // Declared after the bytes, the guard is destroyed before them, so the document is closed
    // while its buffer still exists. The other tests that open from a buffer keep this order too.
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    QVERIFY(doc.h);
    PageInfo info{};
    QVERIFY(GetPageInfo(doc.h, page, dpi, &info));
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    // Rows are packed at four bytes a pixel without padding: 595 pixels make 2380 bytes. Other
    // tests rely on this when they index pixels as y * width + x.
    QCOMPARE(info.bytesPerRow, 4 * width);

    // A buffer sized from the page info is exactly what the rendering needs.
    std::vector<unsigned char> buffer(static_cast<size_t>(info.bytesPerRow) * info.height);
    QVERIFY(RenderPage(doc.h, page, dpi, buffer.data(), static_cast<int>(buffer.size())));
    // The test support's own rendering of the same bytes has to agree in size, so the expected
    // numbers in the table are checked against a real picture and not just against GetPageInfo.
    const Raster raster = renderBytes(pdf, page, dpi);
    QCOMPARE(raster.width, info.width);
    QCOMPARE(raster.height, info.height);
}

void tst_Folvex::renderedPageIsOpaqueArgbWithContentInPlace()
{
    ExactBytes bytes(a4Page());
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    QVERIFY(doc.h);
    PageInfo info{};
    QVERIFY(GetPageInfo(doc.h, 0, 72.0, &info));
    std::vector<uint32_t> pixels(static_cast<size_t>(info.width) * info.height);
    // The length is passed in bytes, four times the number of 32-bit pixels.
    QVERIFY(RenderPage(doc.h, 0, 72.0, reinterpret_cast<unsigned char*>(pixels.data()),
                       static_cast<int>(pixels.size() * 4)));
    // The top byte of each pixel is its alpha. Blank paper must be opaque as well, not just the
    // places where something was drawn.
    for (uint32_t p : pixels)
        QCOMPARE(p >> 24, 0xFFu);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * info.width + x]; };
    // The grey square spans x 20..120, y 722..822 in PDF space: 20..120, 20..120 from the top.
    QVERIFY(near(at(70, 70), 128, 128, 128));
    // This point and the next lie outside the square, one just beyond its corner and one far down
    // the page, so a shifted or flipped picture or an unpainted background would be noticed.
    QVERIFY(near(at(10, 10), 255, 255, 255));
    QVERIFY(near(at(300, 500), 255, 255, 255));
}

// Pixel for pixel what the renderer draws in four bytes a pixel: colours in their channels,
// edges anti-aliased, every width of row (the last pixels of a row are widened one by one).
void tst_Folvex::renderedPageIsTheRenderersOwnPicture_data()
{
    QTest::addColumn<int>("width");
    // The run from 5 to 10 covers every remainder of a division by 4, and 1 and 2 are rows shorter
    // than four pixels.
    for (int width : {1, 2, 5, 6, 7, 8, 9, 10, 101, 1223})
        QTest::newRow(qPrintable(QStringLiteral("%1 px wide").arg(width))) << width;
}

void tst_Folvex::renderedPageIsTheRenderersOwnPicture()
{
    QFETCH(int, width);
    FixturePage page;
    // At 72 dpi a point is a pixel, so the media box width is the row width under test. The 30
    // point height holds three bands of 10, the lowest with the slanted edge and the text.
    page.media = Box{0, 0, double(width), 30};
    // Bands of colours unlike in every channel, a slanted edge and text across the row.
    page.content = "0.9 0.2 0.5 rg 0 20 " + std::to_string(width) + " 10 re f\n0.1 0.6 0.95 rg 0 10 " +
                   std::to_string(width) + " 10 re f\n0.3 0.8 0.1 rg 0 0 m " + std::to_string(width) +
                   " 10 l 0 10 l f\nBT /F1 9 Tf 0 3 Td (Penvora 0123456789) Tj ET\n";
    const std::string pdf = pdfDocument({page});
    ExactBytes bytes(pdf);
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    QVERIFY(doc.h);
    PageInfo info{};
    QVERIFY(GetPageInfo(doc.h, 0, 72.0, &info));
    // Makes sure that the row really has the width the table asks for; otherwise the case would
    // pass without testing it.
    QCOMPARE(info.width, width);
    std::vector<uint32_t> pixels(static_cast<size_t>(info.width) * info.height);
    QVERIFY(RenderPage(doc.h, 0, 72.0, reinterpret_cast<unsigned char*>(pixels.data()),
                       static_cast<int>(pixels.size() * 4)));
    const Raster own = renderBytes(pdf, 0, 72.0);
    QCOMPARE(own.width, info.width);
    QCOMPARE(own.height, info.height);
    for (int y = 0; y < info.height; ++y) {
        for (int x = 0; x < info.width; ++x) {
            const uint32_t ours = pixels[static_cast<size_t>(y) * info.width + x];
            // Compares the whole 32-bit value with no tolerance, so swapped channels, a different
            // alpha or an edge off by one level all fail. The message gives the position and both
            // values in hex.
            QVERIFY2(ours == own.at(x, y), qPrintable(QStringLiteral("(%1, %2): %3 instead of %4")
                                                          .arg(x)
                                                          .arg(y)
                                                          .arg(ours, 8, 16)
                                                          .arg(own.at(x, y), 8, 16)));
        }
    }
}

void tst_Folvex::shortBufferFailsAndStaysUntouched()
{
    ExactBytes bytes(a4Page());
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    PageInfo info{};
    QVERIFY(GetPageInfo(doc.h, 0, 72.0, &info));
    const int needed = info.bytesPerRow * info.height;
    std::vector<unsigned char> buffer(static_cast<size_t>(needed), 0xAB);
    // One byte less than needed is the tightest refusal: A4 at 72 dpi takes 2380 * 842 = 2003960
    // bytes, and 2003959 must fail before anything is drawn.
    QVERIFY(!RenderPage(doc.h, 0, 72.0, buffer.data(), needed - 1));
    for (unsigned char b : buffer)
        QCOMPARE(b, static_cast<unsigned char>(0xAB));
    QVERIFY(!RenderPage(doc.h, 0, 72.0, buffer.data(), 0));
    QVERIFY(!RenderPage(doc.h, 0, 72.0, buffer.data(), -5));
    QVERIFY(!RenderPage(doc.h, 0, 72.0, nullptr, needed));
    // The same buffer with its full length succeeds, which shows that the refusals above came from
    // the length or the null pointer and not from the document.
    QVERIFY(RenderPage(doc.h, 0, 72.0, buffer.data(), needed));
}

void tst_Folvex::badResolutionsFail_data()
{
    QTest::addColumn<double>("dpi");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -72.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    // A4 would be about 8.3 million by 11.7 million pixels, some 3.9e14 bytes at four each, far
    // beyond the 2147483647 an int can hold.
    QTest::newRow("so large that the buffer would not fit an int") << 1.0e6;
}

void tst_Folvex::badResolutionsFail()
{
    QFETCH(double, dpi);
    ExactBytes bytes(a4Page());
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    PageInfo info{-1, -1, -1};
    QVERIFY(!GetPageInfo(doc.h, 0, dpi, &info));
    unsigned char small[64];
    QVERIFY(!RenderPage(doc.h, 0, dpi, small, sizeof small));
}

void tst_Folvex::pageIndicesOutOfRangeFail()
{
    ExactBytes bytes(mixedSizes());
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    PageInfo info{};
    unsigned char buffer[16];
    // The document has three pages, so 3 is the first index past the end; the smallest int is the
    // far extreme on the negative side.
    for (int page : {-1, 3, 1000, std::numeric_limits<int>::min()}) {
        QVERIFY(!GetPageInfo(doc.h, page, 72.0, &info));
        QVERIFY(!RenderPage(doc.h, page, 72.0, buffer, sizeof buffer));
    }
    QVERIFY(!GetPageInfo(doc.h, 0, 72.0, nullptr));
}

void tst_Folvex::nullHandleIsHarmless()
{
    PageInfo info{};
    unsigned char buffer[16];
    const int pos[2] = {0, 0};
    QCOMPARE(GetPageCounts(nullptr), 0);
    QVERIFY(!GetPageInfo(nullptr, 0, 72.0, &info));
    QVERIFY(!RenderPage(nullptr, 0, 72.0, buffer, sizeof buffer));
    QVERIFY(!InsertImageFromData(nullptr, 0, buffer, sizeof buffer, pos, nullptr));
    QVERIFY(!InsertImageFromFile(nullptr, 0, "x.png", pos, nullptr));
    QVERIFY(!FileSaveAs(nullptr, "x.pdf"));
    ClosePdf(nullptr);
}

void tst_Folvex::badBuffersDoNotOpen_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<int>("length");  // -1: the bytes' own length
    QTest::newRow("length 0") << a4Page() << 0;
    // Any negative length but -1 is passed on as it stands; -1 is taken by the test itself to mean
    // the full length.
    QTest::newRow("negative length") << a4Page() << -1000;
    QTest::newRow("garbage") << garbageBytes() << -1;
    QTest::newRow("only the header") << std::string("%PDF-1.4\n") << -1;
    QTest::newRow("truncated in the middle") << truncatedPdf() << -1;
    QTest::newRow("a header and random bytes") << std::string("%PDF-1.7\n") + garbageBytes() << -1;
}

void tst_Folvex::badBuffersDoNotOpen()
{
    QFETCH(std::string, bytes);
    QFETCH(int, length);
    QVERIFY(!bytes.empty());
    ExactBytes exact(bytes);
    StdoutCapture out;
    PdfHandle* h = OpenPdfFromBuffer(exact.data.get(), length == -1 ? exact.length : length);
    // Opening from a buffer prints nothing even when it fails, unlike OpenPdfFromFile, which
    // prints a line.
    QCOMPARE(out.text(), std::string());
    QVERIFY(!h);
    QVERIFY(!OpenPdfFromBuffer(nullptr, 100));
}

void tst_Folvex::brokenEncryptionIsNeverWrittenBlindly_data()
{
    QTest::addColumn<std::string>("bytes");
    // Encryption dictionaries that lack an entry (same length, so the offsets stay right). The
    // renderer may still show them; the editing side must refuse or repair them, not guess.
    auto without = [](std::string pdf, const std::string& key, const std::string& other) {
        // Only the first match is replaced. A key that isn't found gives an empty string, which
        // the test rejects, so a changed fixture can't turn the case into an intact document.
        const size_t at = pdf.find(key);
        return at == std::string::npos ? std::string() : pdf.replace(at, key.size(), other);
    };
    QTest::newRow("AES-256 encryption without /UE") << without(ownerPasswordOnly(Cipher::Aes256), "/UE", "/XE");
    // The trailing space keeps the search from matching longer names that begin with /V; the "<"
    // in the next row ties /O to its string value in the same way.
    QTest::newRow("RC4 encryption without /V") << without(ownerPasswordOnly(Cipher::Rc4_128), "/V ", "/W ");
    QTest::newRow("RC4 encryption without /O") << without(ownerPasswordOnly(Cipher::Rc4_40), "/O<", "/Q<");
}

void tst_Folvex::brokenEncryptionIsNeverWrittenBlindly()
{
    QFETCH(std::string, bytes);
    QVERIFY(!bytes.empty());
    ExactBytes exact(bytes);
    StdoutCapture out;
    Handle doc(OpenPdfFromBuffer(exact.data.get(), exact.length));
    // Refusing to open is an accepted outcome, so the case ends here as passed.
    if (!doc.h)
        return;
    const std::string png = solidPng(20, 20, Rgba{255, 0, 0, 255});
    const int pos[2] = {10, 10};
    // The result is ignored on purpose: the stamp may be refused, and what counts is whether a
    // save that reports success leaves a file that can be rendered.
    InsertImageFromData(doc.h, 0, reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()),
                        pos, nullptr);
    QTemporaryDir dir;
    const std::string saved = dir.filePath("broken-encryption.pdf").toStdString();
    // A copy reported saved must be one a reader opens.
    if (FileSaveAs(doc.h, saved.c_str()))
        QVERIFY(renderFile(saved, 0).valid());
}

void tst_Folvex::bufferOneByteShortIsReadWithinItsLength()
{
    // Whatever the libraries make of a document cut by one byte, they read only that many.
    const std::string whole = a4Page();
    ExactBytes cut(whole.substr(0, whole.size() - 1));
    Handle doc(OpenPdfFromBuffer(cut.data.get(), cut.length));
    // Both outcomes are accepted, but a document that does open must still report the right page
    // width.
    if (doc.h) {
        PageInfo info{};
        QVERIFY(GetPageInfo(doc.h, 0, 72.0, &info));
        QCOMPARE(info.width, 595);
    }
}

void tst_Folvex::openFromFileSaysFolvexDebug()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("a4.pdf").toStdString();
    QVERIFY(writeFile(path, a4Page()));
    {
        // The inner blocks end one capture before the next begins, so each comparison sees the
        // output of a single open.
        StdoutCapture out;
        Handle doc(OpenPdfFromFile(path.c_str()));
        QCOMPARE(out.text(), std::string("Folvex debug\n"));
        QVERIFY(doc.h);
        QCOMPARE(GetPageCounts(doc.h), 1);
    }
    {
        StdoutCapture out;
        PdfHandle* h = OpenPdfFromFile(dir.filePath("missing.pdf").toLocal8Bit().constData());
        // The line is printed for a missing file too, so it says nothing about whether the open
        // succeeded.
        QCOMPARE(out.text(), std::string("Folvex debug\n"));
        QVERIFY(!h);
    }
    const std::string garbage = dir.filePath("garbage.pdf").toStdString();
    QVERIFY(writeFile(garbage, garbageBytes()));
    StdoutCapture out;
    QVERIFY(!OpenPdfFromFile(garbage.c_str()));
    // A directory is a path that exists but can't be read as a document, a different failure from
    // a missing file or garbage content.
    QVERIFY(!OpenPdfFromFile(dir.path().toLocal8Bit().constData()));
    QVERIFY(!OpenPdfFromFile(nullptr));
}

void tst_Folvex::ownerPasswordOnlyOpens_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::newRow("RC4 40 bit") << ownerPasswordOnly(Cipher::Rc4_40);
    QTest::newRow("RC4 128 bit") << ownerPasswordOnly(Cipher::Rc4_128);
    QTest::newRow("AES 128 bit") << ownerPasswordOnly(Cipher::Aes128);
    QTest::newRow("AES 256 bit") << ownerPasswordOnly(Cipher::Aes256);
}

void tst_Folvex::ownerPasswordOnlyOpens()
{
    QFETCH(std::string, pdf);
    ExactBytes bytes(pdf);
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    // No password is given anywhere: a document with only an owner password must open as it is,
    // whichever cipher it uses.
    QVERIFY(doc.h);
    QCOMPARE(GetPageCounts(doc.h), 1);
    PageInfo info{};
    QVERIFY(GetPageInfo(doc.h, 0, 72.0, &info));
    std::vector<uint32_t> pixels(static_cast<size_t>(info.width) * info.height);
    QVERIFY(RenderPage(doc.h, 0, 72.0, reinterpret_cast<unsigned char*>(pixels.data()),
                       static_cast<int>(pixels.size() * 4)));
    // The middle of the grey square, row 70 and column 70. Reading the right page size wouldn't
    // prove that the content was decrypted; this pixel does.
    QVERIFY(near(pixels[70 * info.width + 70], 128, 128, 128));
}

void tst_Folvex::userPasswordIsRefusedByBothOpens()
{
    const std::string pdf = userPasswordEncrypted();
    ExactBytes bytes(pdf);
    QVERIFY(!OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    QTemporaryDir dir;
    const std::string path = dir.filePath("locked.pdf").toStdString();
    QVERIFY(writeFile(path, pdf));
    // Captures the line that OpenPdfFromFile prints; its text is checked in
    // openFromFileSaysFolvexDebug and not here.
    StdoutCapture out;
    QVERIFY(!OpenPdfFromFile(path.c_str()));
}

void tst_Folvex::pageCountOfSeveralPages()
{
    ExactBytes bytes(mixedSizes());
    Handle doc(OpenPdfFromBuffer(bytes.data.get(), bytes.length));
    QCOMPARE(GetPageCounts(doc.h), 3);
    // Opened while the first document is still open, so the two counts also show that the handles
    // don't share their state.
    ExactBytes many(manyPages(7));
    Handle doc7(OpenPdfFromBuffer(many.data.get(), many.length));
    QCOMPARE(GetPageCounts(doc7.h), 7);
}

// Generates a main without an application object, as these tests need neither a window nor an
// event loop.
QTEST_APPLESS_MAIN(tst_Folvex)
#include "tst_Folvex.moc"
