// Visible signatures: each handwritten signature sealed as a signature field of its own, whose
// widget lies on the signature's place and whose appearance is the ink. Judged by rendering the
// sealed file with pdftoppm and mutool (with and without annotations), by pdfsig, qpdf and the
// library's own verifier, and by reading the fields back.
#include "document/folvex.h"
#include "tests/document/ToolRaster.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace fixtures;

// QFETCH and QTest::addColumn need a type known to Qt's meta-type system. The data rows here carry
// whole PDF files as byte strings, so std::string is declared, at global scope and ahead of its
// first use in a data function.
Q_DECLARE_METATYPE(std::string)

namespace {

// The search resumes one character after a match, so overlapping matches count: "aa" occurs twice
// in "aaa". The needle must not be empty, since an empty one matches at each position: "abc" would
// give 4.
int countOccurrences(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The tolerance of 100 is wide, so that the grey pixels at the edge of an anti-aliased stroke
// still pass as ink while the white of the page stays far outside it.
bool dark(uint32_t p)
{
    return near(p, 0, 0, 0, 100);
}

// Dark pixels within r of (x, y).
bool inkNear(const Raster& raster, double x, double y, int r = 2)
{
    // The coordinates are truncated to whole pixels and the square around them is searched: 25
    // pixels for r = 2, 9 for r = 1. Tests for present ink use the wider square to absorb rounding
    // in the renderers, tests for absent ink the narrower one.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            // The bounds come first in the condition, so raster.at() is not reached for a point
            // outside the image. Such pixels count as not inked.
            if (px >= 0 && py >= 0 && px < raster.width && py < raster.height && dark(raster.at(px, py)))
                return true;
        }
    return false;
}

// A signature's ink in the stamp's units (twice the mark's page units, as the program draws
// it): a stroke along the top from the left to the middle and one down the right-hand side, so
// that a turned or mirrored appearance puts ink where there should be none.
struct TestInk {
    // These vectors own the points. The strokes point into them and the ink points into the
    // strokes, so a TestInk must outlive every signature request that refers to its ink.
    std::vector<FolvexInkPoint> top, right;
    std::vector<FolvexInkStroke> strokes;
    FolvexInk ink{};

    // Takes the stamp's size, not the mark's: a mark of 200 x 100 page units needs TestInk(400,
    // 200).
    TestInk(int width, int height)
    {
        // Eleven points per stroke. For 400 x 200 the top stroke runs from (40, 30) to (200, 30)
        // and the right one from (360, 30) to (360, 170). Index 5 is the middle of each: (120, 30)
        // and (360, 100). The tests probe these points.
        for (int i = 0; i <= 10; ++i) {
            top.push_back({0.1 * width + i * 0.04 * width, 0.15 * height, 10});
            right.push_back({0.9 * width, 0.15 * height + i * 0.07 * height, 10});
        }
        // The data() pointers are taken only once both vectors are full, because a later push_back
        // could move the points and leave the strokes dangling.
        strokes = {{top.data(), int(top.size())}, {right.data(), int(right.size())}};
        ink = FolvexInk{strokes.data(), int(strokes.size()), width, height, 0, 0, 0, 1.0};
    }
    // A copy's strokes and ink would still point into the vectors of the original. Declaring this
    // also removes the implicit move, so a TestInk stays where it was built and collections hold
    // it by pointer.
    TestInk(const TestInk&) = delete;
};

// A mark: page (0-based) and its place in page units on the displayed page.
struct Mark {
    int page;
    // Measured from the top left corner with y running down, 96 units to the inch. A unit is
    // therefore 0.75 points and, in a rendering at 96 dpi, one pixel.
    int x, y, w, h;
};

// The document's signature fields.
std::vector<FolvexSignatureField> fieldsOf(const std::string& path)
{
    std::vector<FolvexSignatureField> fields;
    PdfHandle* h = OpenPdfFromFile(path.c_str());
    // A file that does not open gives an empty list, which the callers' comparison of the number
    // of fields then reports.
    if (!h)
        return fields;
    // Called twice: without a buffer for the count, then with one of that size. A negative count
    // is clamped to zero before it becomes a vector size.
    const int n = GetSignatureFields(h, nullptr, 0);
    fields.resize(size_t(std::max(0, n)));
    if (n > 0)
        GetSignatureFields(h, fields.data(), n);
    // The callers read the returned fields, names included, after the handle has been closed.
    ClosePdf(h);
    return fields;
}

// A document with empty signature fields. Page 1 (A4, white): "client" at [100 100 300 160],
// a field and its widget in one, and the signed field "approved" at [100 700 300 760]. Page 2
// (A4, /Rotate 90): "parties.buyer", a widget that is the kid of the field "parties", at
// [50 50 150 100]: displayed at (50, 50) and 50 x 100 points. And on page 1 the empty field
// "客户" (a UTF-16 name) at [350 100 550 160].
std::string documentWithFields()
{
    // The position in this list is the object number: entry 0 becomes "1 0 obj", entry 4 the field
    // "client" as "5 0 obj". The references inside the bodies rely on that order, so a new object
    // belongs at the end. "approved" counts as signed because it has a /V entry, object 7.
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 8 0 R 10 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [5 0 R 6 0 R 10 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Annots [9 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (client) /Rect [100 100 300 160] /F 4 /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (approved) /V 7 0 R /Rect [100 700 300 760] /F 4 /P 3 "
        "0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents "
        "<00> >>",
        "<< /FT /Sig /T (parties) /Kids [9 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /T (buyer) /Rect [50 50 150 100] /F 4 /P 4 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T <FEFF5BA26237> /Rect [350 100 550 160] /F 4 /P 3 0 R >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // The offset is noted before the object is written, since the cross-reference table has to
        // hold the byte position at which "N 0 obj" begins.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The section covers the objects and the free entry 0 that heads the table, hence the count of
    // bodies plus one: "0 11" for ten bodies.
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a
        // space, the letter n, a space and the newline. With the closing null that fits the buffer
        // of 32.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // /Size is the highest object number plus one, and startxref points at the word "xref" itself,
    // which is why its offset was saved before the table was appended.
    pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

// The tests share one temporary directory and one set of keys, both made ready by initTestCase. A
// test writes its source there, seals it through sealWith and judges the result through fieldsOf,
// verifyTrusted, the command line tools and renderings. The rows of one test reuse the same file
// names, while different tests use different ones.
class tst_FolvexSealVisible : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Holds paths and the password of the generated keys. It is filled once in initTestCase and
    // read by sealWith, verifyTrusted and the test that attaches evidence.
    SealKeys keys;
    std::string path(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Seals with the station key and returns the library's result code, so that tests of refusals
    // can compare it as well. Passing the same path for in and out seals the file in place.
    int sealWith(const std::string& in, const std::string& out,
                 const std::vector<FolvexVisibleSignature>& signatures,
                 const FolvexSealRequest* given = nullptr)
    {
        // Zeroed first, so that options a test does not set reach the library as null or zero.
        FolvexSealRequest request{};
        request.reason = "test";
        request.level = FOLVEX_LEVEL_B_B;
        // A given request replaces the default as a whole and is not merged with it: the caller
        // has to set the level itself, and the reason too if it wants one.
        if (given)
            request = *given;
        // The level that was reached is an output of the call that these tests do not look at.
        int reached = -1;
        return SealPdfFileWithSignatures(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                         keys.password.c_str(), &request, signatures.data(),
                                         int(signatures.size()), &reached);
    }

    std::vector<FolvexSignatureInfo> verifyTrusted(const std::string& file)
    {
        // The test's own CA is the single trust anchor, so a good status also means that the
        // signer's chain ends there.
        const char* anchors[] = {keys.caCert.c_str()};
        // The first call asks for the count, the second fills the list. A negative result ends as
        // an empty list, and the callers compare the size before they index into it.
        const int n = VerifyPdfSignaturesWithTrust(file.c_str(), anchors, 1, nullptr, nullptr, 0);
        std::vector<FolvexSignatureInfo> infos(size_t(std::max(n, 0)));
        if (n > 0)
            VerifyPdfSignaturesWithTrust(file.c_str(), anchors, 1, nullptr, infos.data(), n);
        return infos;
    }

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so a missing tool is
    // reported here once instead of as a puzzling failure in each test.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(makeSealKeys(dir.path().toStdString(), keys), "the openssl tool makes the test keys");
        std::string version;
        QVERIFY2(runTool({"pdfsig", "-v"}, &version) == 0, "pdfsig (poppler-utils) is installed");
        QVERIFY2(runTool({"mutool", "-v"}, &version) == 0, "mutool (mupdf-tools) is installed");
    }

    // Two handwritten signatures give two signature fields over their marks, each signed in a
    // revision of its own; the ink shows there in both renderers, upright, and only through
    // the widgets: the page itself holds none of it.
    void twoSignaturesShowWhereTheyWereWritten_data()
    {
        QTest::addColumn<std::string>("source");
        QTest::addColumn<int>("pages");
        // The marks are flattened to five numbers each, because QVector<int> can be a test column
        // as it is, whereas a list of Mark would need a meta-type of its own.
        QTest::addColumn<QVector<int>>("marks");  // page, x, y, w, h per mark (page units)
        FixturePage upright;
        // The page is painted white by its own content, so the dark pixels counted later can come
        // only from the signatures.
        upright.content = fillContent(kA4, 1, 1, 1);
        FixturePage turned = upright;
        turned.rotate = 90;
        FixturePage upsideDown = upright;
        upsideDown.rotate = 270;
        QTest::newRow("two signatures on an upright page")
            << pdfDocument({upright}) << 1 << QVector<int>{0, 96, 700, 240, 120, 0, 420, 900, 300, 100};
        // Turned, an A4 page is displayed about 1123 x 793 page units large instead of 793 x 1123.
        // The second mark ends at x = 1000 and fits only the turned page.
        QTest::newRow("two signatures on a page turned by 90 degrees")
            << pdfDocument({turned}) << 1 << QVector<int>{0, 96, 500, 240, 120, 0, 700, 100, 300, 100};
        QTest::newRow("a signature on each page, the second turned by 270 degrees")
            << pdfDocument({upright, upsideDown}) << 2
            << QVector<int>{0, 120, 300, 240, 120, 1, 100, 500, 260, 120};
    }
    void twoSignaturesShowWhereTheyWereWritten()
    {
        QFETCH(std::string, source);
        QFETCH(int, pages);
        QFETCH(QVector<int>, marks);
        const std::string in = path("visible-in.pdf"), out = path("visible-out.pdf");
        QVERIFY(writeFile(in, source));
        std::vector<Mark> placed;
        // The bound i + 4 keeps an incomplete group at the end of the list from being read past
        // its end.
        for (int i = 0; i + 4 < marks.size(); i += 5)
            placed.push_back({marks[i], marks[i + 1], marks[i + 2], marks[i + 3], marks[i + 4]});
        // Held by pointer because a TestInk can be neither copied nor moved, and because the
        // signatures keep the address of its ink.
        std::vector<std::unique_ptr<TestInk>> inks;
        std::vector<std::string> evidenceText;
        // Sized in advance: the signatures take the addresses of its elements, which growth of the
        // vector would invalidate.
        std::vector<FolvexPenEvidence> evidence(placed.size());
        std::vector<FolvexVisibleSignature> signatures;
        // The texts are completed in a loop of their own before the next loop takes pointers to
        // them. A growing vector may move its strings, and a short string keeps its characters
        // inside itself, so pointers taken here could go stale.
        for (size_t i = 0; i < placed.size(); ++i) {
            const Mark& m = placed[i];
            inks.push_back(std::make_unique<TestInk>(2 * m.w, 2 * m.h));
            evidenceText.push_back("{\"signature\": " + std::to_string(i + 1) + "}");
        }
        for (size_t i = 0; i < placed.size(); ++i) {
            const Mark& m = placed[i];
            evidence[i] =
                FolvexPenEvidence{m.page, reinterpret_cast<const unsigned char*>(evidenceText[i].data()),
                                  int(evidenceText[i].size())};
            // With existingField and fieldName left null the library makes a new field and chooses
            // its name, which is checked further down.
            FolvexVisibleSignature s{};
            s.pageIndex = m.page;
            s.pos[0] = m.x;
            s.pos[1] = m.y;
            s.size[0] = m.w;
            s.size[1] = m.h;
            s.ink = &inks[i]->ink;
            s.evidence = &evidence[i];
            s.evidenceCount = 1;
            signatures.push_back(s);
        }
        // Written out in full rather than left to sealWith's default, because the evidence needs a
        // certificate path that the default does not set.
        FolvexSealRequest request{};
        request.reason = "test";
        request.level = FOLVEX_LEVEL_B_B;
        request.evidenceCertificatePath = keys.evidenceCert.c_str();
        QCOMPARE(sealWith(in, out, signatures, &request), int(FOLVEX_SEAL_OK));
        const std::string sealed = readFile(out);
        QVERIFY(sealed.compare(0, source.size(), source) == 0);  // appended, not rewritten

        // The fields, read back: named after what they are, signed, their widgets on the marks.
        const std::vector<FolvexSignatureField> fields = fieldsOf(out);
        // Comparing the sizes first ends the test on a mismatch, before the loop indexes both
        // lists side by side.
        QCOMPARE(fields.size(), placed.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            const Mark& m = placed[i];
            const FolvexSignatureField& f = fields[i];
            // The number runs through the document and does not restart per page: the row with a
            // signature on each page expects "Signature 1 (page 1)" and "Signature 2 (page 2)".
            QCOMPARE(QString::fromUtf8(f.name),
                     QStringLiteral("Signature %1 (page %2)").arg(i + 1).arg(m.page + 1));
            QVERIFY(f.isSigned);
            QCOMPARE(f.pageIndex, m.page);
            const QRectF widget(f.x, f.y, f.width, f.height);
            // The field is reported in points and the mark is in page units of 1/96 inch, hence
            // the factor 72 / 96 = 0.75. The mark 96, 700, 240 x 120 becomes 72, 525, 180 x 90
            // points.
            const QRectF mark(m.x * 0.75, m.y * 0.75, m.w * 0.75, m.h * 0.75);
            QVERIFY2(std::abs(widget.left() - mark.left()) < 0.5 &&
                         std::abs(widget.top() - mark.top()) < 0.5 &&
                         std::abs(widget.width() - mark.width()) < 0.5 &&
                         std::abs(widget.height() - mark.height()) < 0.5,
                     qPrintable(
                         QStringLiteral("widget %1,%2 %3x%4").arg(f.x).arg(f.y).arg(f.width).arg(f.height)));
        }

        // Rendered at 96 dpi a pixel is a page unit: the ink is on its strokes inside each mark,
        // upright, and nowhere else on the page.
        for (Renderer renderer : {Renderer::Poppler, Renderer::Mupdf}) {
            for (int page = 0; page < pages; ++page) {
                const Raster raster = renderWith(renderer, out, page, 96);
                QVERIFY2(raster.valid(), rendererName(renderer));
                for (const Mark& m : placed) {
                    if (m.page != page)
                        continue;
                    // The index is recovered from the address of m, so the loop variable must stay
                    // a reference into placed. With a copy the subtraction would be meaningless.
                    const TestInk& ink = *inks[size_t(&m - placed.data())];
                    // From stamp units to the page: halve and add the mark's corner. For the mark
                    // at (96, 700) of 240 x 120 the ink is 480 x 240, its top[5] is (144, 36), and
                    // the pixel looked at is (168, 718).
                    const auto at = [&](const FolvexInkPoint& p) {
                        return QPointF(m.x + p.x / 2, m.y + p.y / 2);
                    };
                    for (const FolvexInkPoint& p :
                         {ink.top[5], ink.right[5], ink.top.front(), ink.right.back()}) {
                        const QPointF q = at(p);
                        QVERIFY2(inkNear(raster, q.x(), q.y()),
                                 qPrintable(QStringLiteral("%1: no ink at %2, %3")
                                                .arg(rendererName(renderer))
                                                .arg(q.x())
                                                .arg(q.y())));
                    }
                    // Where a turned or mirrored appearance would have put it, there is none.
                    QVERIFY(!inkNear(raster, m.x + 0.5 * m.w, m.y + 0.85 * m.h, 1));
                    // A left-right mirror would move the right-hand stroke to 0.1 of the width,
                    // where it runs from 0.15 to 0.85 of the height and crosses this point. The
                    // point before it is where the top stroke would end if flipped to 0.85 of the
                    // height.
                    QVERIFY(!inkNear(raster, m.x + 0.1 * m.w, m.y + 0.6 * m.h, 1));
                }
                long outside = 0;
                for (int y = 0; y < raster.height; ++y)
                    for (int x = 0; x < raster.width; ++x) {
                        if (!dark(raster.at(x, y)))
                            continue;
                        // One pixel of slack around the mark allows for edges that fall between
                        // pixels. Marks on other pages do not excuse ink on this one.
                        const bool inMark = std::any_of(placed.begin(), placed.end(), [&](const Mark& m) {
                            return m.page == page && x >= m.x - 1 && x <= m.x + m.w + 1 && y >= m.y - 1 &&
                                   y <= m.y + m.h + 1;
                        });
                        outside += inMark ? 0 : 1;
                    }
                QCOMPARE(outside, 0L);
            }
        }
        // Without its annotations the page shows no ink at all: it is drawn once, by the widget.
        for (int page = 0; page < pages; ++page) {
            QTemporaryDir plain;
            const QString base = plain.filePath("page");
            const QString number = QString::number(page + 1);
            // pdftoppm counts pages from 1. With -singlefile it adds no page number to the output
            // name, so the result is the base name plus ".ppm".
            QCOMPARE(runTool("pdftoppm", {"-hide-annotations", "-r", "96", "-f", number, "-l", number,
                                          "-singlefile", QString::fromStdString(out), base})
                         .exitCode,
                     0);
            QFile ppm(base + ".ppm");
            QVERIFY(ppm.open(QIODevice::ReadOnly));
            const Raster bare = readPpm(ppm.readAll());
            QVERIFY(bare.valid());
            QCOMPARE(countOf(bare, dark), 0L);
        }

        // Every signature valid for pdfsig and for the verifier (trusted with the test's CA),
        // each with its own evidence, the last over the whole file.
        std::string report;
        // -nocert skips pdfsig's check of the certificate, since the test CA is not one it knows.
        // Trust is judged by verifyTrusted instead.
        runTool({"pdfsig", "-nocert", out}, &report);
        QCOMPARE(countOccurrences(report, "Signature is Valid"), int(placed.size()));
        // pdfsig prints this line for a signature whose byte range reaches the end of the file,
        // which only the last one can do once another revision has been appended.
        QCOMPARE(countOccurrences(report, "Total document signed"), 1);
        QVERIFY2(runTool({"qpdf", "--check", out}, &report) == 0, report.c_str());
        const std::vector<FolvexSignatureInfo> infos = verifyTrusted(out);
        QCOMPARE(infos.size(), placed.size());
        for (size_t i = 0; i < infos.size(); ++i) {
            QVERIFY2(infos[i].status == 0, infos[i].finding);
            QCOMPARE(infos[i].evidenceCount, 1);
            // The file as it was before signing is revision 1, so the first signature closes
            // revision 2 and the second revision 3.
            QCOMPARE(infos[i].revision, int(i) + 2);
            QCOMPARE(infos[i].coversWholeFile, i + 1 == infos.size());
        }
    }

    // An empty signature field of the document is signed where it is: same name, same widget,
    // the ink as its appearance; no field is added.
    void emptyFieldIsSignedInPlace_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("page");
        QTest::addColumn<QRect>("displayed");  // the widget on the displayed page, page units
        QTest::addColumn<QString>("encryption");  // qpdf's key length, empty for none
        // The widget [100 100 300 160] on a page 842 points high starts at x = 100 and y = 842 -
        // 160 = 682 and measures 200 x 60 points. Divided by 0.75 and rounded, that is 133, 909,
        // 267 x 80.
        QTest::newRow("a field that is its own widget") << "client" << 0 << QRect(133, 909, 267, 80) << "";
        // On the turned page the widget's sides trade places: [50 50 150 100] is displayed 50
        // points wide and 100 high, which gives 67 x 133 page units.
        QTest::newRow("a field's widget on a turned page")
            << "parties.buyer" << 1 << QRect(67, 67, 67, 133) << "";
        QTest::newRow("a field of an AES-256 document") << "client" << 0 << QRect(133, 909, 267, 80) << "256";
        QTest::newRow("a field's widget in an RC4 document")
            << "parties.buyer" << 1 << QRect(67, 67, 67, 133) << "128";
        QTest::newRow("a field's widget in an AES-256 document")
            << "parties.buyer" << 1 << QRect(67, 67, 67, 133) << "256";
        QTest::newRow("a field with a Chinese name in an AES-256 document")
            << QStringLiteral("客户") << 0 << QRect(467, 909, 267, 80) << "256";
        QTest::newRow("a field with a Chinese name in an RC4 document")
            << QStringLiteral("客户") << 0 << QRect(467, 909, 267, 80) << "128";
    }
    void emptyFieldIsSignedInPlace()
    {
        QFETCH(QString, field);
        QFETCH(int, page);
        QFETCH(QRect, displayed);
        QFETCH(QString, encryption);
        const std::string in = path("fields.pdf"), out = path("fields-signed.pdf");
        QVERIFY(writeFile(in, documentWithFields()));
        if (!encryption.isEmpty()) {
            // Opens without a password; the field names are stored encrypted.
            const std::string plain = path("fields-plain.pdf");
            QVERIFY(writeFile(plain, documentWithFields()));
            std::vector<std::string> argv = {"qpdf"};
            // qpdf refuses to write RC4 encryption unless this option allows it.
            if (encryption == "128")
                argv.push_back("--allow-weak-crypto");
            argv.insert(argv.end(), {"--encrypt", "", "owner", encryption.toStdString()});
            // At 128 bits qpdf could use either cipher, so this selects RC4. The option belongs to
            // the encryption and must stand between the key length and the "--" that ends that
            // group.
            if (encryption == "128")
                argv.push_back("--use-aes=n");
            // The input and output names come last. The encrypted file replaces the plain one
            // written to the same path above.
            argv.insert(argv.end(), {"--", plain, in});
            std::string said;
            QVERIFY2(runTool(argv, &said) == 0, said.c_str());
        }
        const std::vector<FolvexSignatureField> before = fieldsOf(in);
        // Four, although the form has five field dictionaries: "parties" has no widget of its own
        // and shows up only as part of the name "parties.buyer".
        QCOMPARE(before.size(), size_t(4));
        TestInk ink(2 * displayed.width(), 2 * displayed.height());
        // Keeps the UTF-8 name alive until the sealing is done, because s.existingField merely
        // points into it.
        const QByteArray name = field.toUtf8();
        FolvexVisibleSignature s{};
        s.pageIndex = page;
        s.pos[0] = displayed.x();
        s.pos[1] = displayed.y();
        s.size[0] = displayed.width();
        s.size[1] = displayed.height();
        s.ink = &ink.ink;
        s.existingField = name.constData();
        QCOMPARE(sealWith(in, out, {s}), int(FOLVEX_SEAL_OK));

        const std::vector<FolvexSignatureField> after = fieldsOf(out);
        QCOMPARE(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            QCOMPARE(QByteArray(after[i].name), QByteArray(before[i].name));
            QCOMPARE(after[i].x, before[i].x);
            QCOMPARE(after[i].y, before[i].y);
            // "approved" was signed from the start, so the flag may change for the chosen field
            // and for no other.
            QCOMPARE(after[i].isSigned, before[i].isSigned || QByteArray(after[i].name) == name);
        }
        std::string report;
        runTool({"pdfsig", "-nocert", out}, &report);
        QVERIFY2(report.find("Signature Field Name: " + name.toStdString()) != std::string::npos,
                 report.c_str());
        // One valid signature is looked for, not a count: the field "approved" holds a signature
        // value with an all-zero byte range, which no tool can find valid.
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        for (Renderer renderer : {Renderer::Poppler, Renderer::Mupdf}) {
            const Raster raster = renderWith(renderer, out, page, 96);
            QVERIFY(raster.valid());
            const PixelRect ink = boundsOf(raster, dark);
            QVERIFY2(!ink.empty(), rendererName(renderer));
            // QRect::right() is the last column inside the rectangle, while x1 is the edge behind
            // the last inked column, hence + 2 on that side against - 1 on the left. For x = 133
            // and width 267, right() is 399 and x1 may reach 401.
            QVERIFY2(ink.x0 >= displayed.left() - 1 && ink.x1 <= displayed.right() + 2 &&
                         ink.y0 >= displayed.top() - 1 && ink.y1 <= displayed.bottom() + 2,
                     qPrintable(QStringLiteral("%1: ink at %2,%3 - %4,%5")
                                    .arg(rendererName(renderer))
                                    .arg(ink.x0)
                                    .arg(ink.y0)
                                    .arg(ink.x1)
                                    .arg(ink.y1)));
            // Upright: the top stroke's left half is inked, the bottom-left corner is not.
            QVERIFY(inkNear(raster, displayed.x() + 0.2 * displayed.width(),
                            displayed.y() + 0.15 * displayed.height()));
            QVERIFY(!inkNear(raster, displayed.x() + 0.1 * displayed.width(),
                             displayed.y() + 0.85 * displayed.height(), 1));
        }
    }

    // Certification goes with the first signature; the signatures after it, in fields of their
    // own, are changes a level-2 certification allows.
    void certificationCoversTheFirstSignatureOnly()
    {
        const std::string in = path("certified-in.pdf"), out = path("certified.pdf");
        QVERIFY(writeFile(in, a4Filled(1, 1, 1)));
        // One ink serves both signatures, as they have the same size: 400 x 200 stamp units for
        // marks of 200 x 100. They stand side by side at x = 100 and x = 400.
        TestInk ink(400, 200);
        std::vector<FolvexVisibleSignature> two(2);
        for (int i = 0; i < 2; ++i) {
            two[size_t(i)].pageIndex = 0;
            two[size_t(i)].pos[0] = 100 + 300 * i;
            two[size_t(i)].pos[1] = 800;
            two[size_t(i)].size[0] = 200;
            two[size_t(i)].size[1] = 100;
            two[size_t(i)].ink = &ink.ink;
        }
        FolvexSealRequest request{};
        request.level = FOLVEX_LEVEL_B_B;
        request.certify = 2;
        QCOMPARE(sealWith(in, out, two, &request), int(FOLVEX_SEAL_OK));
        const std::vector<FolvexSignatureInfo> infos = verifyTrusted(out);
        QCOMPARE(infos.size(), size_t(2));
        // The verifier reports the level of the certification for the signature that carries it
        // and 0 for one that does not certify.
        QCOMPARE(infos[0].docMdp, 2);
        QCOMPARE(infos[1].docMdp, 0);
        // The second signature was added after the first. A change count of zero shows that the
        // verifier does not hold this against the certified revision.
        for (const FolvexSignatureInfo& info : infos)
            QVERIFY2(info.status == 0 && info.changeCount == 0, info.finding);
    }

    // Several signatures sealed into the file they were made on: each revision is appended
    // after the file's own bytes, which stay the copy's prefix, and the copy replaces the file
    // with nothing left beside it.
    void signaturesSealedInPlace()
    {
        const std::string file = path("in-place.pdf");
        const std::string source = a4Filled(1, 1, 1);
        QVERIFY(writeFile(file, source));
        TestInk ink(400, 200);
        std::vector<FolvexVisibleSignature> two(2);
        for (int i = 0; i < 2; ++i) {
            two[size_t(i)].pageIndex = 0;
            two[size_t(i)].pos[0] = 100 + 300 * i;
            two[size_t(i)].pos[1] = 800;
            two[size_t(i)].size[0] = 200;
            two[size_t(i)].size[1] = 100;
            two[size_t(i)].ink = &ink.ink;
        }
        // The input path is also the output path, so the library has to finish reading the source
        // before it replaces it.
        QCOMPARE(sealWith(file, file, two), int(FOLVEX_SEAL_OK));
        const std::string sealed = readFile(file);
        QVERIFY(sealed.size() > source.size());
        QVERIFY(sealed.compare(0, source.size(), source) == 0);
        const std::vector<FolvexSignatureInfo> infos = verifyTrusted(file);
        QCOMPARE(infos.size(), size_t(2));
        // The second signature's revision lies behind the first one's byte range, so the first no
        // longer covers the whole file but has to stay valid.
        QVERIFY2(infos[0].status == 0 && !infos[0].coversWholeFile, infos[0].finding);
        QCOMPARE(infos[0].revision, 2);
        QVERIFY2(infos[1].status == 0 && infos[1].coversWholeFile, infos[1].finding);
        // Three revisions: the source and one for each signature.
        QCOMPARE(infos[1].revisionCount, 3);
        std::string report;
        QVERIFY2(runTool({"qpdf", "--check", file}, &report) == 0, report.c_str());
        const Raster raster = renderWith(Renderer::Poppler, file, 0, 96);
        QVERIFY(raster.valid());
        // The middle of the top stroke is (120, 30) in stamp units, so the pixels looked at are
        // (160, 815) and (460, 815).
        for (int i = 0; i < 2; ++i)
            QVERIFY(inkNear(raster, two[size_t(i)].pos[0] + ink.top[5].x / 2, 800 + ink.top[5].y / 2));
        // The wildcards on both sides and the hidden files catch a temporary copy whatever prefix
        // or suffix it was given. No other test may use a file name containing "in-place.pdf".
        QCOMPARE(QDir(dir.path()).entryList({"*in-place.pdf*"}, QDir::Files | QDir::Hidden),
                 QStringList{"in-place.pdf"});
    }

    // Requests that cannot be met write nothing.
    void unusableSignaturesWriteNothing_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("withInk");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        // The expected codes fall into two groups: what is wrong in the request by itself is a bad
        // request, and what shows only against the opened document is a document error.
        QTest::newRow("no ink") << 0 << 100 << false << QString() << QString()
                                << int(FOLVEX_SEAL_BAD_REQUEST);
        QTest::newRow("no size") << 0 << 0 << true << QString() << QString() << int(FOLVEX_SEAL_BAD_REQUEST);
        QTest::newRow("a negative page")
            << -1 << 100 << true << QString() << QString() << int(FOLVEX_SEAL_BAD_REQUEST);
        // Page indices start at 0 and the document has two pages, so 2 is the first one beyond the
        // end.
        QTest::newRow("a page the document lacks")
            << 2 << 100 << true << QString() << QString() << int(FOLVEX_SEAL_DOCUMENT);
        QTest::newRow("a field that is signed already")
            << 0 << 100 << true << "approved" << QString() << int(FOLVEX_SEAL_DOCUMENT);
        QTest::newRow("a field the document lacks")
            << 0 << 100 << true << "nobody" << QString() << int(FOLVEX_SEAL_DOCUMENT);
        QTest::newRow("a new field under a name the form has")
            << 0 << 100 << true << QString() << "client" << int(FOLVEX_SEAL_DOCUMENT);
    }
    void unusableSignaturesWriteNothing()
    {
        QFETCH(int, page);
        QFETCH(int, width);
        QFETCH(bool, withInk);
        QFETCH(QString, existing);
        QFETCH(QString, name);
        QFETCH(int, result);
        const std::string in = path("refused.pdf"), out = path("refused-out.pdf");
        QVERIFY(writeFile(in, documentWithFields()));
        TestInk ink(200, 100);
        // Both byte arrays must live until sealWith returns, since the signature stores bare
        // pointers to them.
        const QByteArray existingName = existing.toUtf8(), fieldName = name.toUtf8();
        FolvexVisibleSignature s{};
        s.pageIndex = page;
        s.pos[0] = 100;
        s.pos[1] = 100;
        s.size[0] = width;
        s.size[1] = 50;
        s.ink = withInk ? &ink.ink : nullptr;
        // An absent name is passed as null, not as an empty string, so that the row tests what its
        // label says.
        s.existingField = existing.isEmpty() ? nullptr : existingName.constData();
        s.fieldName = name.isEmpty() ? nullptr : fieldName.constData();
        QCOMPARE(sealWith(in, out, {s}), result);
        // The rows share this output path, so a row that did leave a file behind would also make
        // the rows after it fail here.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(out)));
    }

    // Names stay unique where the form's names are stored encrypted: a second run's fields
    // number on after the first run's.
    void namesAreUniqueInEncryptedDocuments_data()
    {
        QTest::addColumn<std::string>("source");
        QTest::newRow("RC4 128-bit") << ownerPasswordOnly(Cipher::Rc4_128);
        QTest::newRow("AES 256-bit") << ownerPasswordOnly(Cipher::Aes256);
    }
    void namesAreUniqueInEncryptedDocuments()
    {
        QFETCH(std::string, source);
        const std::string in = path("locked.pdf"), once = path("locked-1.pdf"), twice = path("locked-2.pdf");
        QVERIFY(writeFile(in, source));
        TestInk ink(400, 200);
        std::vector<FolvexVisibleSignature> two(2);
        for (int i = 0; i < 2; ++i) {
            two[size_t(i)].pageIndex = 0;
            two[size_t(i)].pos[0] = 100 + 300 * i;
            two[size_t(i)].pos[1] = 800;
            two[size_t(i)].size[0] = 200;
            two[size_t(i)].size[1] = 100;
            two[size_t(i)].ink = &ink.ink;
        }
        QCOMPARE(sealWith(in, once, two), int(FOLVEX_SEAL_OK));
        const int pages[] = {0, 0};
        // Two names of up to 63 bytes and a null, lying one after the other. The call receives the
        // start of the block and the length of one entry.
        char names[2][64] = {};
        // Asks which names two more signatures on page 1 would get in the file sealed once. The
        // library has to decrypt the existing names to see that 1 and 2 are taken.
        QVERIFY(VisibleSignatureFieldNames(once.c_str(), pages, 2, &names[0][0], 64));
        QCOMPARE(QByteArray(names[0]), QByteArray("Signature 3 (page 1)"));
        QCOMPARE(QByteArray(names[1]), QByteArray("Signature 4 (page 1)"));
        QCOMPARE(sealWith(once, twice, two), int(FOLVEX_SEAL_OK));

        std::string json;
        // qpdf decrypts the names itself, which makes this check independent of the library that
        // wrote them.
        QVERIFY(runTool({"qpdf", "--json", "--json-key=acroform", twice}, &json) == 0);
        const QJsonObject form =
            QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value("acroform").toObject();
        QStringList found;
        for (const QJsonValue field : form.value("fields").toArray())
            found << field.toObject().value("fullname").toString();
        // Sorted because the order of the fields in the form is not what is tested.
        found.sort();
        QCOMPARE(found, QStringList({"Signature 1 (page 1)", "Signature 2 (page 1)", "Signature 3 (page 1)",
                                     "Signature 4 (page 1)"}));
        std::string report;
        runTool({"pdfsig", "-nocert", twice}, &report);
        // Two runs of two signatures each: the second run must leave the first run's signatures
        // valid.
        QCOMPARE(countOccurrences(report, "Signature is Valid"), 4);
        // The appearances, encrypted with the document's key, still draw the ink.
        const Raster raster = renderWith(Renderer::Mupdf, twice, 0, 96);
        QVERIFY(raster.valid());
        QVERIFY(inkNear(raster, 100 + ink.top[5].x / 2, 800 + ink.top[5].y / 2));
        // The middle of the right-hand stroke is (360, 100) in stamp units, which puts it at pixel
        // (580, 850) for the second signature. Together with the check before it, both marks are
        // covered.
        QVERIFY(inkNear(raster, 400 + ink.right[5].x / 2, 800 + ink.right[5].y / 2));
    }
};

// Runs without a GUI application, so no display is needed. The class with Q_OBJECT is defined in
// this source file, which is why the moc output has to be included at the end.
QTEST_GUILESS_MAIN(tst_FolvexSealVisible)
#include "tst_FolvexSealVisible.moc"
