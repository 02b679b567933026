// Hostile documents against every entry point of the document library: nesting that would
// overflow the editing library's recursive parser wherever it hides, page content that would
// swallow a stamp drawn after it, and a page object the page tree lists twice. Stamps are
// judged by rendering the saved copy with poppler and with MuPDF.
#include "document/folvex.h"
#include "tests/document/ExternalTools.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"
#include "tests/support/StdoutCapture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace fixtures;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(fixtures::DeepPacking)

namespace {

struct Handle {
    explicit Handle(PdfHandle* h) : h(h) {}
    ~Handle() { ClosePdf(h); }
    PdfHandle* h;
};

// A 60 x 40 pixel red stamp at pos (page units: 0.75 pt each).
bool stampRed(PdfHandle* h, int page, int x, int y)
{
    StdoutCapture quiet;
    std::vector<uint32_t> argb(60 * 40, 0xFFFF0000u);
    const int pos[2] = {x, y};
    return InsertImageFromPixels(h, page, reinterpret_cast<const unsigned char*>(argb.data()), 60, 40, 240, pos,
                                 nullptr);
}

// Page pageIndex of a file as MuPDF renders it at 72 dpi.
QImage mupdfRender(const QString& pdf, int pageIndex, const QString& dir)
{
    const QString png = dir + QString("/mupdf-%1.png").arg(pageIndex);
    QFile::remove(png);
    runTool("mutool", {"draw", "-q", "-r", "72", "-o", png, pdf, QString::number(pageIndex + 1)});
    return QImage(png).convertToFormat(QImage::Format_ARGB32);
}

bool redAt(uint32_t argb)
{
    return near(argb, 255, 0, 0, 40);
}

}  // namespace

class tst_FolvexHostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deepNestingFailsCleanlyEverywhere_data();
    void deepNestingFailsCleanlyEverywhere();
    void stampAfterUnclosedContentIsSeen_data();
    void stampAfterUnclosedContentIsSeen();
    void stampOnAPageListedTwiceLandsOnOnePage();
    void aFileTooLargeToAddressIsRefusedWithoutReadingIt();

private:
    std::string path(const char* name) const { return (m_dir.path() + "/" + name).toStdString(); }
    QTemporaryDir m_dir;
    SealKeys m_keys;
    bool m_haveKeys = false;
};

void tst_FolvexHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_haveKeys = makeSealKeys((m_dir.path() + "/keys").toStdString(), m_keys);
}

void tst_FolvexHostile::deepNestingFailsCleanlyEverywhere_data()
{
    QTest::addColumn<DeepPacking>("packing");
    QTest::addColumn<bool>("inPage");
    const std::pair<const char*, DeepPacking> packings[] = {
        {"in the file as it is", DeepPacking::Plain},
        {"in an unfiltered object stream", DeepPacking::ObjectStreamUnfiltered},
        {"in a Flate object stream", DeepPacking::ObjectStreamFlate},
        {"in a Flate object stream with a PNG predictor", DeepPacking::ObjectStreamFlatePng},
        {"in an ASCIIHex object stream", DeepPacking::ObjectStreamAsciiHex},
        {"in an ASCIIHex + Flate object stream", DeepPacking::ObjectStreamAsciiHexFlate},
        {"in an object stream of an owner-password document", DeepPacking::ObjectStreamEncrypted},
        {"behind a name /stream", DeepPacking::StreamNameTrick},
        {"with a name /endobj on every level", DeepPacking::EndobjNameTrick},
    };
    for (const auto& p : packings) {
        QTest::newRow((std::string("catalog: ") + p.first).c_str()) << p.second << false;
        QTest::newRow((std::string("page: ") + p.first).c_str()) << p.second << true;
    }
}

void tst_FolvexHostile::deepNestingFailsCleanlyEverywhere()
{
    QFETCH(DeepPacking, packing);
    QFETCH(bool, inPage);
    // The same document nested as real documents are is stamped and saved: the packing
    // itself is readable, only the depth is refused.
    {
        const std::string shallow = deeplyNested(packing, 8, inPage);
        Handle opened(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(shallow.data()),
                                        static_cast<int>(shallow.size())));
        QVERIFY(opened.h);
        QVERIFY(stampRed(opened.h, 0, 400, 400));
        const std::string saved = path("shallow.pdf");
        QVERIFY(FileSaveAs(opened.h, saved.c_str()));
        QVERIFY(redAt(renderFile(saved, 0).at(320, 320)));
        QVERIFY(near(renderFile(saved, 0).at(200, 200), 128, 128, 128, 12));
    }

    const std::string deep = deeplyNested(packing, 20000, inPage);
    const std::string in = path("deep.pdf");
    QVERIFY(writeFile(in, deep));
    for (bool fromFile : {false, true}) {
        Handle opened(fromFile ? OpenPdfFromFile(in.c_str())
                               : OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(deep.data()),
                                                   static_cast<int>(deep.size())));
        if (!opened.h)
            continue;  // refusing to open is clean too
        const std::string out = path("deep-out.pdf");
        QFile::remove(QString::fromStdString(out));
        if (!stampRed(opened.h, 0, 400, 600)) {
            QVERIFY(!FileSaveAs(opened.h, out.c_str()));
            QVERIFY(!QFile::exists(QString::fromStdString(out)));
            continue;
        }
        // Or the stamp never needed the deep object (the editing library read only the page's
        // own objects, and the copy is the file plus an update, as deep as it was), or the
        // nesting was dropped by repairing the document (a complete, well-formed new file).
        // Either way the copy shows the stamp.
        QVERIFY(FileSaveAs(opened.h, out.c_str()));
        QVERIFY(redAt(renderFile(out, 0).at(322, 465)));
        const std::string copy = readFile(out);
        if (copy.compare(0, deep.size(), deep) == 0) {
            QCOMPARE(VerifyPdfSignatures(out.c_str(), nullptr, 0), -1);
        } else {
            QString report;
            QVERIFY2(qpdfCheckClean(out, &report), qPrintable(report));
            QCOMPARE(VerifyPdfSignatures(out.c_str(), nullptr, 0), 0);
        }
    }
    FolvexSignatureInfo infos[4];
    QCOMPARE(VerifyPdfSignatures(in.c_str(), infos, 4), -1);
    if (m_haveKeys) {
        const std::string sealed = path("deep-sealed.pdf");
        QVERIFY(!SealPdfFile(in.c_str(), sealed.c_str(), m_keys.stationP12.c_str(), m_keys.password.c_str(),
                             "hostile"));
        QVERIFY(!QFile::exists(QString::fromStdString(sealed)));
    }
}

void tst_FolvexHostile::stampAfterUnclosedContentIsSeen_data()
{
    QTest::addColumn<std::string>("tail");
    QTest::newRow("content that ends closed") << std::string("0 g\n");
    QTest::newRow("an unclosed string") << std::string("BT /F1 12 Tf 72 72 Td (abc");
    QTest::newRow("an unclosed string with a nested parenthesis") << std::string("(ab(c) d");
    QTest::newRow("an unclosed array") << std::string("[1 2");
    QTest::newRow("an unclosed dictionary") << std::string("<< /A 1");
    QTest::newRow("an unclosed hex string") << std::string("<41 42");
    QTest::newRow("an inline image without EI")
        << std::string("q 10 0 0 10 0 0 cm BI /W 4 /H 4 /CS /G /BPC 8 ID ") + std::string(16, '\x80');
    QTest::newRow("a comment without a line end") << std::string("% no end");
    QTest::newRow("an unbalanced Q") << std::string("Q Q 0 g");
}

void tst_FolvexHostile::stampAfterUnclosedContentIsSeen()
{
    QFETCH(std::string, tail);
    const std::string pdf = pageEndingWith(tail);
    Handle opened(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size())));
    QVERIFY(opened.h);
    // 60 x 40 px at (400, 600) page units: 45 x 30 pt at (300, 450) from the top-left.
    QVERIFY(stampRed(opened.h, 0, 400, 600));
    const std::string saved = path("unclosed.pdf");
    QVERIFY(FileSaveAs(opened.h, saved.c_str()));
    QString report;
    QVERIFY2(qpdfCheckClean(saved, &report) || report.contains("content"), qPrintable(report));

    const Raster poppler = renderFile(saved, 0);
    QVERIFY(poppler.valid());
    const PixelRect red = boundsOf(poppler, redAt);
    QVERIFY2(std::abs(red.x0 - 300) <= 1 && std::abs(red.y0 - 450) <= 1 && std::abs(red.x1 - 345) <= 1 &&
                 std::abs(red.y1 - 480) <= 1,
             qPrintable(QString("poppler: red at %1,%2 - %3,%4").arg(red.x0).arg(red.y0).arg(red.x1).arg(red.y1)));
    // The page's own drawing is still there.
    QVERIFY(near(poppler.at(200, 200), 128, 128, 128, 12));

    if (QStandardPaths::findExecutable("mutool").isEmpty())
        QSKIP("mutool is not installed");
    const QImage mupdf = mupdfRender(QString::fromStdString(saved), 0, m_dir.path());
    QVERIFY(!mupdf.isNull());
    QVERIFY(redAt(mupdf.pixel(322, 465)));
    QVERIFY(near(mupdf.pixel(200, 200), 128, 128, 128, 12));
}

void tst_FolvexHostile::stampOnAPageListedTwiceLandsOnOnePage()
{
    const std::string pdf = sharedPageObject();
    Handle opened(OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int>(pdf.size())));
    QVERIFY(opened.h);
    QCOMPARE(GetPageCounts(opened.h), 2);
    QVERIFY(stampRed(opened.h, 1, 400, 600));
    const std::string saved = path("shared.pdf");
    QVERIFY(FileSaveAs(opened.h, saved.c_str()));
    QVERIFY(qpdfCheckClean(saved));
    QVERIFY(redAt(renderFile(saved, 1).at(322, 465)));
    QCOMPARE(countOf(renderFile(saved, 0), redAt), 0L);
    QVERIFY(near(renderFile(saved, 0).at(200, 200), 128, 128, 128, 12));
    QVERIFY(near(renderFile(saved, 1).at(200, 200), 128, 128, 128, 12));

    // A second stamp on the other listing, from the saved copy: each page has its own.
    Handle again(OpenPdfFromFile(saved.c_str()));
    QVERIFY(again.h);
    QVERIFY(stampRed(again.h, 0, 100, 100));
    const std::string twice = path("shared-twice.pdf");
    QVERIFY(FileSaveAs(again.h, twice.c_str()));
    QVERIFY(redAt(renderFile(twice, 0).at(90, 90)));
    QVERIFY(!redAt(renderFile(twice, 1).at(90, 90)));
    QVERIFY(redAt(renderFile(twice, 1).at(322, 465)));
    QVERIFY(!redAt(renderFile(twice, 0).at(322, 465)));
}

void tst_FolvexHostile::aFileTooLargeToAddressIsRefusedWithoutReadingIt()
{
    // A one-page document followed by a hole up to 2 GiB: more bytes than the libraries can
    // count. Every entry point refuses it without holding the file in memory.
    const std::string in = path("sparse.pdf");
    QVERIFY(writeFile(in, a4Page()));
    QVERIFY(::truncate(in.c_str(), 2LL << 30) == 0);
    const std::string out = path("sparse-out.pdf");
    {
        Handle opened(OpenPdfFromFile(in.c_str()));
        if (opened.h) {
            QVERIFY(!stampRed(opened.h, 0, 10, 10));
            QVERIFY(!FileSaveAs(opened.h, out.c_str()));
        }
    }
    QCOMPARE(VerifyPdfSignatures(in.c_str(), nullptr, 0), -1);
    if (m_haveKeys)
        QVERIFY(!SealPdfFile(in.c_str(), out.c_str(), m_keys.stationP12.c_str(), m_keys.password.c_str(), "big"));
    QVERIFY(!QFile::exists(QString::fromStdString(out)));
    struct rusage usage {};
    QCOMPARE(::getrusage(RUSAGE_SELF, &usage), 0);
    QVERIFY2(usage.ru_maxrss < 1024L * 1024L, qPrintable(QString("peak %1 kB").arg(usage.ru_maxrss)));
    QFile::remove(QString::fromStdString(in));
}

QTEST_APPLESS_MAIN(tst_FolvexHostile)
#include "tst_FolvexHostile.moc"
