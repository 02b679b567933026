// The incremental writer on its own: a file plus its update must read as the updated
// document (rendered, and checked by qpdf) while the file's bytes stay its prefix.
#include "document/IncrementalUpdate.h"
#include "tests/document/ExternalTools.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <regex>
#include <stdexcept>

using namespace fixtures;
using folvex::IncrementalUpdate;
using folvex::UpdateObject;

// Builds PDFs in memory, opens an IncrementalUpdate on their bytes, queues objects with put and
// inspects the tail that bytes returns, either as text or appended to the original and rendered.
// The string decoding rows skip the class and call encryptStrings directly, and the refusal rows
// stop at the constructor. A slot ending in _data runs before the test of the same name and fills
// the columns that QFETCH reads. Registering std::string here lets those columns carry raw PDF
// bytes.
Q_DECLARE_METATYPE(std::string)

namespace {

// The page object of a one-page fixture: its number and its dictionary text.
bool pageObject(const std::string& pdf, unsigned& number, std::string& dict)
{
    std::smatch m;
    // Relies on the fixtures' layout: generation 0 and the whole dictionary on one line. The space
    // after /Page keeps the /Pages node from matching, and the greedy middle part runs to the last
    // >> of the line, so nested dictionaries stay inside.
    static const std::regex page("(\\d+) 0 obj\n(<< /Type /Page [^\n]*>>)\nendobj");
    // The first page in file order wins. Without a match both outputs keep the caller's values.
    if (!std::regex_search(pdf, m, page))
        return false;
    number = static_cast<unsigned>(std::stoul(m[1].str()));
    dict = m[2].str();
    return true;
}

// An update that adds a blue square to the page: a new content stream and the page replaced.
std::string addBlueSquare(const std::string& pdf, IncrementalUpdate& update, unsigned* streamNumber = nullptr)
{
    unsigned page = 0;
    std::string dict;
    // An empty result means that no page was found; callers that need the tail must check for it.
    if (!pageObject(pdf, page, dict))
        return std::string();
    UpdateObject stream;
    // The number is needed before put, because the page's new /Contents array has to name the
    // stream.
    stream.number = update.nextObjectNumber();
    stream.value = "<< >>";
    stream.isStream = true;
    // Fills x and y from 100 to 150 in blue, counted from the page's lower left corner.
    stream.streamData = "0 0 1 rg 100 100 50 50 re f";
    std::smatch m;
    // The old reference is kept and the new one goes behind it: with stream 9, "/Contents 5 0 R"
    // becomes "/Contents [5 0 R 9 0 R]". Streams paint in array order, so the square lands on top
    // of the old page.
    std::regex_search(dict, m, std::regex("/Contents (\\d+ 0 R)"));
    const std::string contents = "/Contents [" + m[1].str() + " " + std::to_string(stream.number) + " 0 R]";
    UpdateObject replaced;
    replaced.number = page;
    // An update replaces an object whole, so the rest of the page dictionary has to be carried
    // over as well.
    replaced.value = std::regex_replace(dict, std::regex("/Contents \\d+ 0 R"), contents);
    if (streamNumber)
        *streamNumber = stream.number;
    update.put(stream);
    update.put(replaced);
    return update.bytes();
}


}  // namespace

class tst_IncrementalUpdate : public QObject {
    Q_OBJECT

private slots:
    void updatedFileShowsTheChangeAndKeepsThePrefix_data();
    void updatedFileShowsTheChangeAndKeepsThePrefix();
    void offsetsPointAtTheObjects();
    void stringsAndStreamsAreEncrypted();
    void literalStringsAreDecodedBeforeEncrypting_data();
    void literalStringsAreDecodedBeforeEncrypting();
    void entriesTheLastTrailerDroppedAreTakenFromEarlierOnes();
    void filesWithoutALastSectionAreRefused_data();
    void filesWithoutALastSectionAreRefused();

private:
    QTemporaryDir m_dir;
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }
};

void tst_IncrementalUpdate::updatedFileShowsTheChangeAndKeepsThePrefix_data()
{
    QTest::addColumn<std::string>("pdf");
    QTest::addColumn<bool>("stream");
    FixturePage green;
    green.content = fillContent(kA4, 0, 1, 0);
    DocumentOptions xref;
    // Cross-reference streams exist from PDF 1.5 on.
    xref.version = "1.5";
    xref.crossReferenceStream = true;
    const std::string table = pdfDocument({green});
    QTest::newRow("after a cross-reference table, a table") << table << false;
    QTest::newRow("after a cross-reference stream, a stream") << pdfDocument({green}, xref) << true;
    // Cuts every trailing line feed, so the update begins right behind the last visible character
    // and has to separate itself from it.
    QTest::newRow("a file that does not end in a line feed")
        << table.substr(0, table.find_last_not_of('\n') + 1) << false;
}

void tst_IncrementalUpdate::updatedFileShowsTheChangeAndKeepsThePrefix()
{
    QFETCH(std::string, pdf);
    QFETCH(bool, stream);
    IncrementalUpdate update(pdf.data(), pdf.size());
    QCOMPARE(update.lastSectionIsStream(), stream);
    const std::string tail = addBlueSquare(pdf, update);
    QVERIFY(!tail.empty());
    const std::string file = path("updated.pdf");
    // bytes returns only the addition, so the original is put in front of it here.
    QVERIFY(writeFile(file, pdf + tail));
    QString report;
    QVERIFY2(qpdfCheckClean(file, &report), qPrintable(report));
    const Raster r = renderFile(file, 0);
    QVERIFY(r.valid());
    // The raster counts rows from the top and the page from the bottom: page height 120 is row 842
    // - 120 = 722, inside the square. The next point lies outside it and must still show the old
    // green.
    QVERIFY(near(r.at(120, 842 - 120), 0, 0, 255));
    QVERIFY(near(r.at(300, 300), 0, 255, 0));
    // The update points back at the section it follows, in a section of the same kind.
    QVERIFY(tail.find("/Prev " + std::to_string(update.lastSectionOffset())) != std::string::npos);
    QCOMPARE(tail.find("/Type /XRef") != std::string::npos, stream);
    // "startxref" also ends in "xref", so the keyword counts only after a line feed or at the very
    // start of the tail.
    QCOMPARE(tail.find("\nxref\n") != std::string::npos || tail.rfind("xref\n", 0) == 0, !stream);
    QVERIFY(tail.find("/Root 1 0 R") != std::string::npos);
}

void tst_IncrementalUpdate::offsetsPointAtTheObjects()
{
    const std::string pdf = a4Filled(0, 1, 0);
    IncrementalUpdate update(pdf.data(), pdf.size());
    unsigned added = 0;
    // Putting an object twice keeps the last.
    UpdateObject once;
    // The number is kept in the variable, so both puts address the same object although
    // nextObjectNumber may have moved on.
    once.number = update.nextObjectNumber();
    once.value = "(first)";
    update.put(once);
    once.value = "(second)";
    update.put(once);
    const std::string tail = addBlueSquare(pdf, update, &added);
    QVERIFY(tail.find("(first)") == std::string::npos);
    QVERIFY(tail.find("(second)") != std::string::npos);
    const std::string whole = pdf + tail;
    // Four puts give three objects: the doubled string, the content stream and the page.
    QCOMPARE(update.objectOffsets().size(), size_t(3));
    // Offsets count from the start of the whole file, not of the tail. The length is the digits
    // plus the six characters of " 0 obj", so object 12 compares eight.
    for (const auto& entry : update.objectOffsets())
        QCOMPARE(whole.substr(static_cast<size_t>(entry.second), std::to_string(entry.first).size() + 6),
                 std::to_string(entry.first) + " 0 obj");
    QCOMPARE(update.nextObjectNumber(), added + 1);
}

void tst_IncrementalUpdate::stringsAndStreamsAreEncrypted()
{
    const std::string pdf = a4Filled(0, 1, 0);
    IncrementalUpdate update(pdf.data(), pdf.size());
    // A stand-in cipher that shows which object's key was used.
    update.setEncryptor([](unsigned n, unsigned g, const std::string& plain) {
        // Object 40, generation 0, turns "ab" into "40/0:ba". A second pass would add another
        // prefix, so double encryption shows too.
        return std::to_string(n) + "/" + std::to_string(g) + ":" + std::string(plain.rbegin(), plain.rend());
    });
    UpdateObject sig;
    sig.number = 40;
    sig.value = "<< /Type /Sig /Name (ab) /Contents <0102> /Sub << /Contents (x) >> >>";
    sig.plainContents = true;
    UpdateObject data;
    data.number = 41;
    // A generation other than 0 shows whether the object header, the key and the cross-reference
    // entry all use it.
    data.generation = 2;
    data.value = "<< /Filter /FlateDecode >>";
    data.isStream = true;
    // The bytes are not deflated although the dictionary names a filter: the expected stream holds
    // them encrypted and otherwise as given.
    data.streamData = "xyz";
    update.put(sig);
    update.put(data);
    const std::string tail = update.bytes();
    auto hex = [](const std::string& s) {
        std::string out = "<";
        // Going through unsigned char matters: a negative char would widen to FFFFFFxx, and the
        // three-byte buffer would keep only "FF".
        for (unsigned char c : s) {
            char b[3];
            std::snprintf(b, sizeof b, "%02X", c);
            out += b;
        }
        return out + ">";
    };
    QVERIFY2(tail.find("/Name " + hex("40/0:ba")) != std::string::npos, tail.c_str());
    // The signature's own /Contents stays as given; a nested one is an ordinary string.
    QVERIFY(tail.find("/Contents <0102>") != std::string::npos);
    QVERIFY(tail.find("/Contents " + hex("40/0:x")) != std::string::npos);
    // The length is that of the encrypted bytes: "41/2:" is five characters and "zyx" three, which
    // makes 8.
    QVERIFY2(tail.find("/Length 8 >>\nstream\n41/2:zyx\nendstream") != std::string::npos, tail.c_str());
    QVERIFY(tail.find("41 2 obj") != std::string::npos);
    QVERIFY(tail.find("00002 n\r\n") != std::string::npos);
}

void tst_IncrementalUpdate::literalStringsAreDecodedBeforeEncrypting_data()
{
    QTest::addColumn<std::string>("value");
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("escapes") << std::string("(a\\n\\(b\\)\\\\)") << std::string("a\n(b)\\");
    // Three digits at most belong to an escape: \101 is A, \7 ends at the x, and \0555 is \055, a
    // hyphen, followed by a plain 5.
    QTest::newRow("octal escapes of one to three digits") << std::string("(\\101\\7x\\0555)")
                                                          << std::string("A\x07x-5");
    QTest::newRow("balanced parentheses need no escape") << std::string("(a(b)c)") << std::string("a(b)c");
    QTest::newRow("a backslash before a line end joins the lines") << std::string("(ab\\\ncd)")
                                                                   << std::string("abcd");
    QTest::newRow("a bare carriage return reads as a line feed") << std::string("(a\r\nb\rc)")
                                                                 << std::string("a\nb\nc");
    // White space between digits is skipped and a missing last digit counts as 0, so the lone 4
    // becomes 40, the @ sign.
    QTest::newRow("hex with spaces and an odd digit") << std::string("<41 42 4>") << std::string("AB@");
    QTest::newRow("a string inside an array inside a dictionary")
        << std::string("<< /K [ 1 (q) ] >>") << std::string("q");
}

void tst_IncrementalUpdate::literalStringsAreDecodedBeforeEncrypting()
{
    QFETCH(std::string, value);
    QFETCH(std::string, bytes);
    std::string seen;
    const std::string out = folvex::encryptStrings(
        value,
        [&](const std::string& plain) {
            // Only the last string is remembered, so a row's value must hold exactly one.
            seen = plain;
            return std::string("E");
        },
        false);
    QCOMPARE(seen, bytes);
    QVERIFY2(out.find("<45>") != std::string::npos, out.c_str());
}

void tst_IncrementalUpdate::entriesTheLastTrailerDroppedAreTakenFromEarlierOnes()
{
    // An encrypted file that another writer updated with a trailer of only /Size, /Root and
    // /Prev: the next update must still name the encryption, the identifier and the info.
    std::string pdf = ownerPasswordOnly(Cipher::Rc4_128);
    // Skips the nine letters of the last "startxref" and its line end; stoll later stops behind
    // the digits.
    const std::string prev = pdf.substr(pdf.rfind("startxref") + 10);
    // Taken before the object is appended, as its cross-reference entry needs the offset of its
    // first byte.
    const size_t object = pdf.size();
    pdf += "50 0 obj\n42\nendobj\n";
    const size_t xref = pdf.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", object);
    // The subsection lists one object from number 50, and /Size is one above it. The next free
    // number must therefore be 51.
    pdf += "xref\n50 1\n" + std::string(entry) + "trailer\n<< /Size 51 /Root 1 0 R /Prev " +
           std::to_string(std::stoll(prev)) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    IncrementalUpdate update(pdf.data(), pdf.size());
    UpdateObject o;
    o.number = update.nextObjectNumber();
    QCOMPARE(o.number, 51u);
    o.value = "43";
    update.put(o);
    const std::string tail = update.bytes();
    const std::string trailer = tail.substr(tail.find("trailer"));
    QVERIFY2(trailer.find("/Encrypt 7 0 R") != std::string::npos, trailer.c_str());
    QVERIFY(trailer.find("/ID [") != std::string::npos || trailer.find("/ID[") != std::string::npos);
    QVERIFY(trailer.find("/Info 6 0 R") != std::string::npos);
    // The link goes to the middle section, the newest one in the file, not to the first.
    QVERIFY(trailer.find("/Prev " + std::to_string(xref)) != std::string::npos);
}

void tst_IncrementalUpdate::filesWithoutALastSectionAreRefused_data()
{
    QTest::addColumn<std::string>("pdf");
    const std::string good = a4Page();
    QTest::newRow("no startxref") << good.substr(0, good.rfind("startxref"));
    QTest::newRow("startxref beyond the end") << good.substr(0, good.rfind("startxref")) + "startxref\n999999\n%%EOF\n";
    QTest::newRow("startxref into the middle of an object")
        << good.substr(0, good.rfind("startxref")) + "startxref\n20\n%%EOF\n";
    // The key sits behind the start of its section, so the shorter text leaves the startxref
    // offset correct and only the missing /Root can cause the refusal.
    QTest::newRow("a trailer without /Root")
        << std::regex_replace(good, std::regex("/Root \\d+ 0 R"), std::string("/Rot 1 0 R"));
    QTest::newRow("not a PDF") << garbageBytes();
}

void tst_IncrementalUpdate::filesWithoutALastSectionAreRefused()
{
    QFETCH(std::string, pdf);
    bool refused = false;
    try {
        // Refusal happens in the constructor. An exception of a type not derived from
        // runtime_error is not caught here and fails the test.
        IncrementalUpdate update(pdf.data(), pdf.size());
    } catch (const std::runtime_error&) {
        refused = true;
    }
    QVERIFY(refused);
}

QTEST_APPLESS_MAIN(tst_IncrementalUpdate)
#include "tst_IncrementalUpdate.moc"
