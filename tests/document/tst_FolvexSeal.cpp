// Sealing a PDF and checking its signatures, judged by independent tools: pdfsig and qpdf
// read the sealed file, openssl verifies the signature over the signed byte ranges and
// decrypts the embedded pen evidence, and the sealed page renders as it did before.
#include "document/folvex.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <podofo.h>

#include <openssl/cms.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace fixtures;

// Qt's data tables store a cell by its meta type, so the std::string columns below, added with
// addColumn and read back with QFETCH, need this registration. It has to stand at global scope,
// ahead of the first use of the type in a table.
Q_DECLARE_METATYPE(std::string)

namespace {

// Used on tool reports and on raw file bytes to tell "once" from "twice", which a plain find
// cannot do.
int countOccurrences(const std::string& text, const std::string& needle)
{
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches count as well:
    // "aa" occurs twice in "aaa". The phrases counted below cannot overlap themselves, so for them
    // this is an ordinary count.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The names of the signed attributes in "openssl cms -cmsout -print" output, sorted.
std::vector<std::string> signedAttributeNames(const std::string& printed)
{
    std::vector<std::string> names;
    // Only the text between these two labels is examined, which keeps the object names of
    // certificates, algorithms and unsigned attributes out of the list. If "signedAttrs:" is
    // absent, the second search starts at npos and finds nothing either, and the result is an
    // empty list.
    const size_t from = printed.find("signedAttrs:");
    const size_t to = printed.find("signatureAlgorithm:", from);
    if (from == std::string::npos || to == std::string::npos)
        return names;
    const std::string section = printed.substr(from, to - from);
    for (size_t at = section.find("object: "); at != std::string::npos;
         at = section.find("object: ", at + 1)) {
        // 8 is the length of "object: ". The name runs to the next space or line end, so "object:
        // contentType (1.2.3)" yields "contentType". With no terminator, end is npos and substr
        // clips the oversized length to the end of the section.
        const size_t start = at + 8;
        const size_t end = section.find_first_of(" \n", start);
        names.push_back(section.substr(start, end - start));
    }
    // Sorting makes the comparison independent of the order in which openssl prints the
    // attributes. Duplicates are kept, so an attribute that occurs twice makes the list differ
    // from the expected one.
    std::sort(names.begin(), names.end());
    return names;
}

// Collects what the library itself says about the signatures, for comparison with the outside
// tools. Callers check the size before they index, because the vector can be empty.
std::vector<FolvexSignatureInfo> verify(const std::string& path)
{
    // The first call passes no array and gets the count alone; the second fills an array of
    // exactly that size. A negative answer, which means the file could not be examined, becomes an
    // empty vector here, so a test that must tell it from "no signatures" calls
    // VerifyPdfSignatures directly.
    const int n = VerifyPdfSignatures(path.c_str(), nullptr, 0);
    std::vector<FolvexSignatureInfo> infos(static_cast<size_t>(std::max(n, 0)));
    if (n > 0)
        VerifyPdfSignatures(path.c_str(), infos.data(), n);
    return infos;
}

// A one-page document whose page content is `holeBytes` zero bytes (white space to a reader),
// left as a hole in the file so that it costs no disk; its cross-reference table is real.
// What it holds besides the hole is returned in head and tail.
bool writeSparseDocument(const std::string& path, long long holeBytes, std::string& head, std::string& tail)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    head = "%PDF-1.7\n";
    std::vector<long long> offsets;
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        // Each offset is the size of head just before the object is appended. The first object
        // starts at 9, the length of "%PDF-1.7" and its line end. Objects are numbered from 1
        // because entry 0 of a cross-reference table heads the free list.
        offsets.push_back(static_cast<long long>(head.size()));
        head += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    offsets.push_back(static_cast<long long>(head.size()));
    head += "4 0 obj\n<< /Length " + std::to_string(holeBytes) + " >>\nstream\n";
    // Taken after the stream header is in head, so it is the exact file position at which the hole
    // ends and tail begins.
    const long long afterHole = static_cast<long long>(head.size()) + holeBytes;
    tail = "\nendstream\nendobj\n";
    // The table starts right after the closing lines of the stream object, so its position has to
    // be computed while tail holds those lines and nothing more. Appending "xref" first would make
    // startxref point past the table.
    const long long xref = afterHole + static_cast<long long>(tail.size());
    tail += "xref\n0 5\n0000000000 65535 f \n";
    for (long long offset : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space,
        // the letter, a space and a line end. Offset 9 becomes "0000000009 00000 n ". The offsets
        // listed here all lie in head, so they stay small however large the hole is.
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", offset);
        tail += line;
    }
    tail += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // The && chain fixes the order: head, then a seek across the hole, then tail. Bytes that are
    // skipped and never written read back as zeros, which is what the stream's /Length counts. A
    // short write is treated as a failure.
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::lseek(fd, afterHole, SEEK_SET) == afterHole &&
                    ::write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    // close comes first in the expression so that the descriptor is released even when a write
    // failed. Its own result counts too, since a write error may surface only at this point.
    return ::close(fd) == 0 && ok;
}

// length bytes of the file at path from offset.
std::string bytesAt(const std::string& path, long long offset, size_t length)
{
    // Lets a test look at pieces of a very large file without loading the whole of it.
    std::string bytes(length, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, &bytes[0], length, offset);
    if (fd >= 0)
        ::close(fd);
    // The string shrinks to what was really read: empty when the file cannot be opened or read,
    // shorter when the file ends before the requested length. The caller that asks for 64 KiB past
    // the old end relies on the latter.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

}  // namespace

// Qt runs the private slots in order of declaration, and a slot with a matching _data slot once
// for each row of its table. The tests share one temporary folder and one set of keys but use
// different file names; the rows of one test reuse the same names, which is why some tests delete
// an output before they start.
class tst_FolvexSeal : public QObject {
    Q_OBJECT

private:
    // The folder and everything in it are removed when the test object is destroyed, so the tests
    // clean up by hand only where a left-over would disturb a later row or take much space.
    QTemporaryDir dir;
    // Filled once by initTestCase and then only read. It holds paths of key and certificate files
    // together with the password that opens the PKCS#12 files.
    SealKeys keys;
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    // Seals with the station's key and its correct password, so a failure is not about the
    // credentials. Tests of bad keys, evidence, levels or time stamps call the library functions
    // themselves.
    bool seal(const std::string& in, const std::string& out, const char* reason = "test")
    {
        return SealPdfFile(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(), reason);
    }
    // openssl's verdict on the last signature of the file, over exactly its byte ranges.
    int opensslVerify(const std::string& file, std::string* output = nullptr)
    {
        std::string signedBytes, der;
        // -1 means that no signature could be taken from the file; otherwise the result is that of
        // the openssl run, where 0 alone means verified.
        if (!lastSignature(readFile(file), signedBytes, der))
            return -1;
        // Both parts are written next to the examined file, and they stay there:
        // opensslVerifiesTheSignedRanges prints the .der file after this method has returned.
        writeFile(file + ".content", signedBytes);
        writeFile(file + ".der", der);
        // The signature is detached, so -content supplies the signed bytes. -binary keeps openssl
        // from converting line ends, which would alter the digest of a PDF. -purpose any lifts the
        // default demand for an e-mail signing certificate, while the chain must still lead to the
        // test CA.
        return runTool(
            {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file + ".der", "-content",
             file + ".content", "-CAfile", keys.caCert, "-purpose", "any", "-out", "/dev/null"},
            output);
    }

private slots:
    // Qt calls this before the other slots and skips them if it fails. Their _data slots run later
    // as well, so a table may already use the keys, as sealRequestRefusals_data does with the
    // password.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(makeSealKeys(dir.path().toStdString(), keys), "the openssl tool makes the test keys");
        std::string version;
        // Probing the tools here gives one clear message for a machine without them, instead of a
        // row of failed comparisons on empty reports.
        QVERIFY2(runTool({"pdfsig", "-v"}, &version) == 0, "pdfsig (poppler-utils) is installed");
        QVERIFY2(runTool({"qpdf", "--version"}, &version) == 0, "qpdf is installed");
    }

    // The seal covers the whole file, in the CAdES format, and changes nothing on the page.
    void sealedCopyIsValidAndLooksTheSame_data()
    {
        // An appended revision has to link back to the earlier cross-reference data, so both forms
        // that data can take are sealed. The streamed row differs from the first in this option
        // alone; the page is the same.
        QTest::addColumn<std::string>("source");
        FixturePage page;
        page.content = artContent();
        DocumentOptions streamed;
        streamed.crossReferenceStream = true;
        QTest::newRow("a file with a cross-reference table") << pdfDocument({page});
        QTest::newRow("a file with a cross-reference stream") << pdfDocument({page}, streamed);
    }
    void sealedCopyIsValidAndLooksTheSame()
    {
        QFETCH(std::string, source);
        const std::string in = path("plain.pdf"), out = path("sealed.pdf");
        QVERIFY(writeFile(in, source));
        QVERIFY(seal(in, out));
        QCOMPARE(readFile(in), source);  // the source stays as it was
        const std::string sealed = readFile(out);
        QVERIFY(sealed.compare(0, source.size(), source) == 0);  // appended, not rewritten

        std::string report;
        runTool({"pdfsig", "-nocert", out}, &report);
        // The report's text is judged, not pdfsig's exit status. A valid signature may cover just
        // a part of the file, so the next check asks separately whether the signed ranges reach
        // its end.
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Total document signed") != std::string::npos, report.c_str());
        QVERIFY2(report.find("ETSI.CAdES.detached") != std::string::npos, report.c_str());
        QVERIFY2(report.find("SHA-256") != std::string::npos, report.c_str());
        QVERIFY2(runTool({"qpdf", "--check", out}, &report) == 0, report.c_str());

        const Raster before = renderFile(in, 0), after = renderFile(out, 0);
        // Checked first because two failed renders could otherwise pass as equal. The comparison
        // that follows is exact, pixel by pixel, with no tolerance.
        QVERIFY(before.valid());
        QVERIFY(before.pixels == after.pixels);

        const std::vector<FolvexSignatureInfo> infos = verify(out);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid);
        QVERIFY(infos[0].coversWholeFile);
        // The source as written is revision 1 and the part the seal appended is revision 2, so a
        // seal that covers the whole file belongs to the last of two revisions.
        QCOMPARE(infos[0].revision, 2);
        QCOMPARE(infos[0].revisionCount, 2);
        QCOMPARE(QByteArray(infos[0].subFilter), QByteArray("ETSI.CAdES.detached"));
        QVERIFY(QByteArray(infos[0].signer).contains("CN=Test Station"));
        QVERIFY(!QByteArray(infos[0].time).isEmpty());
        QCOMPARE(infos[0].evidenceCount, 0);
    }

    // openssl verifies the CMS over the byte ranges, with the signer's chain taken from the
    // signature itself, and finds the signing-certificate-v2 attribute in it.
    void opensslVerifiesTheSignedRanges()
    {
        const std::string in = path("plain2.pdf"), out = path("sealed2.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QVERIFY(seal(in, out));
        std::string output;
        // This has to come before the next tool run, which reads the .der file that opensslVerify
        // leaves beside the sealed copy.
        QVERIFY2(opensslVerify(out, &output) == 0, output.c_str());
        std::string printed;
        QCOMPARE(
            runTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", out + ".der"}, &printed),
            0);
        QVERIFY(printed.find("id-smime-aa-signingCertificateV2") != std::string::npos);
        QVERIFY(printed.find("messageDigest") != std::string::npos);
        QVERIFY(printed.find("contentType") != std::string::npos);
        QVERIFY(printed.find("sha256") != std::string::npos);
        // Exactly three signed attributes and no signing time: the claimed time is /M.
        QCOMPARE(
            signedAttributeNames(printed),
            (std::vector<std::string>{"contentType", "id-smime-aa-signingCertificateV2", "messageDigest"}));
        QVERIFY(printed.find("signingTime") == std::string::npos);
        QVERIFY2(printed.find("Penvora Test CA") != std::string::npos, "the chain is included");
        // Detached: the signature holds no copy of the document.
        QVERIFY(printed.find("eContent: <ABSENT>") != std::string::npos);
    }

    // One byte changed anywhere in the signed ranges: every checker says so.
    void changedByteFailsEveryCheck_data()
    {
        QTest::addColumn<std::string>("marker");
        // The page's own content, in the first range; the signature's date, in the second.
        QTest::newRow("a byte of the page's content, before the signature") << std::string("re f");
        // The date is part of the signature dictionary but lies outside the gap left for the
        // signature value, so it is signed like the page. Together the two rows show that both
        // ranges enter the digest.
        QTest::newRow("a byte of the signing date, after the signature") << std::string("(D:");
    }
    void changedByteFailsEveryCheck()
    {
        QFETCH(std::string, marker);
        const std::string in = path("plain3.pdf"), out = path("sealed3.pdf"), bad = path("tampered.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QVERIFY(seal(in, out));
        std::string bytes = readFile(out);
        // The last occurrence is taken because the seal is appended at the end: for the date this
        // finds the one in the newest signature dictionary, even if the document carries earlier
        // dates.
        const size_t at = bytes.rfind(marker);
        QVERIFY(at != std::string::npos);
        // A digit near the marker, changed to another digit: the file still parses.
        size_t digit = bytes.find_first_of("0123456789", at);
        // A digit more than 40 bytes behind the marker could belong to some other structure, so
        // the search then turns back to the nearest digit before it. For "(D:" the digit is the
        // first one of the year, three bytes after the marker.
        if (digit == std::string::npos || digit > at + 40)
            digit = bytes.find_last_of("0123456789", at);
        QVERIFY(digit != std::string::npos);
        // A '1' becomes '2' and any other digit becomes '1', so the byte is sure to differ: a year
        // 2030 turns into 1030. The length stays the same, and with it each offset in the file.
        bytes[digit] = bytes[digit] == '1' ? '2' : '1';
        QVERIFY(writeFile(bad, bytes));

        std::string report;
        runTool({"pdfsig", "-nocert", bad}, &report);
        QVERIFY2(report.find("Signature is Valid") == std::string::npos, report.c_str());
        QVERIFY(opensslVerify(bad) != 0);
        const std::vector<FolvexSignatureInfo> infos = verify(bad);
        // The signature must still be listed, only as invalid; a reader that dropped it would make
        // an altered file look unsigned.
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(!infos[0].valid);
    }

    // Sealing a sealed file, or one signed by another program, keeps the earlier signature
    // valid; the earlier one now covers its own revision only.
    void earlierSignatureStaysValid_data()
    {
        QTest::addColumn<bool>("signedByPdfsig");
        QTest::newRow("a copy sealed before") << false;
        QTest::newRow("a copy signed by another program") << true;
    }
    void earlierSignatureStaysValid()
    {
        QFETCH(bool, signedByPdfsig);
        const std::string in = path("plain4.pdf"), first = path("first.pdf"), second = path("second.pdf");
        QVERIFY(writeFile(in, a4Page()));
        // A first.pdf from the previous row has to go, because the pdfsig branch takes the
        // existence of this file as its proof of success.
        QFile::remove(QString::fromStdString(first));
        if (signedByPdfsig) {
            // pdfsig signs with keys from an NSS database, so the station's PKCS#12 file is
            // imported into a fresh one that has an empty password. The same certificate thus
            // signs in both rows, and the rows differ in the program that wrote the first
            // signature.
            const std::string nss = path("nss");
            QDir().mkpath(QString::fromStdString(nss));
            std::string output;
            QVERIFY2(runTool({"certutil", "-N", "-d", "sql:" + nss, "--empty-password"}, &output) == 0,
                     output.c_str());
            QVERIFY2(runTool({"pk12util", "-i", keys.stationP12, "-d", "sql:" + nss, "-W", keys.password},
                             &output) == 0,
                     output.c_str());
            // The exit status is left aside; whether the signed file exists decides, and the
            // tool's output serves as the failure message.
            runTool({"pdfsig", "-add-signature", "-nssdir", "sql:" + nss, "-nick", "Test Station", in, first},
                    &output);
            QVERIFY2(QFile::exists(QString::fromStdString(first)), output.c_str());
        } else {
            QVERIFY(seal(in, first));
        }
        QVERIFY(seal(first, second, "second"));

        std::string report;
        runTool({"pdfsig", "-nocert", second}, &report);
        QCOMPARE(countOccurrences(report, "Signature is Valid"), 2);
        // Both signatures are valid, but only the newest can reach the end of the file, since the
        // second seal's bytes were added after the first had been made.
        QCOMPARE(countOccurrences(report, "Total document signed"), 1);
        QVERIFY2(runTool({"qpdf", "--check", second}, &report) == 0, report.c_str());

        const std::vector<FolvexSignatureInfo> infos = verify(second);
        QCOMPARE(int(infos.size()), 2);
        QVERIFY(infos[0].valid && infos[1].valid);
        QVERIFY(!infos[0].coversWholeFile);
        // The earlier signature ends where first.pdf ended, so its signed length equals the size
        // of that file and does not grow with the second seal.
        QCOMPARE(infos[0].signedLength, qint64(readFile(first).size()));
        // Stated relative to the count, so it holds for either program. If each step adds one
        // revision, the plain file is 1, the first signature 2 and the second 3, and the check
        // reads 2 = 3 - 1.
        QCOMPARE(infos[0].revision, infos[0].revisionCount - 1);
        QVERIFY(infos[1].coversWholeFile);
    }

    // Hostile byte ranges are invalid signatures, never a crash or a read outside the file.
    void hostileByteRangeIsInvalid_data()
    {
        QTest::addColumn<std::string>("range");
        // Start plus length exceeds what a signed 64-bit number can hold: the start is already the
        // largest such value. A bounds check that adds the two before comparing would overflow, so
        // this row exercises that arithmetic.
        QTest::newRow("numbers beyond the file and near the 64-bit limit")
            << std::string("[0 10 9223372036854775807 999999999]");
        QTest::newRow("a negative start") << std::string("[-5 10 20 30]");
        // The first range ends at 10 and the second starts at 11. One byte cannot hold even the
        // two angle brackets that enclose a signature value.
        QTest::newRow("a gap of one byte") << std::string("[0 10 11 0]");
        // The first range runs to 50 while the second starts at 10, so they overlap and the gap
        // between them would have a negative length.
        QTest::newRow("ranges in the wrong order") << std::string("[0 50 10 10]");
        // These numbers are ordered and plausible in themselves, but the bytes from 100 to 200
        // they leave out are not the ones that hold the signature value. Accepting them would
        // leave unsigned bytes unnoticed.
        QTest::newRow("a gap that is not the signature") << std::string("[0 100 200 50]");
        QTest::newRow("three numbers") << std::string("[0 100 200]");
        QTest::newRow("not numbers") << std::string("[(a) /b 1 2]");
    }
    void hostileByteRangeIsInvalid()
    {
        QFETCH(std::string, range);
        const std::string in = path("plain6.pdf"), out = path("sealed6.pdf"), bad = path("hostile.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QVERIFY(seal(in, out));
        std::string bytes = readFile(out);
        const size_t at = bytes.rfind("/ByteRange");
        QVERIFY(at != std::string::npos);
        // A byte range holds no nested array, so the first closing bracket after the opening one
        // ends it.
        const size_t open = bytes.find('[', at), close = bytes.find(']', open);
        // The whole array with its padding, replaced by text of the same length.
        size_t end = close + 1;
        // The spaces after the bracket belong to the usable room. Taking them in lets a
        // replacement be longer than the array that the seal wrote.
        while (end < bytes.size() && bytes[end] == ' ')
            ++end;
        // The subtraction in the next line is unsigned and would wrap to a huge count if the new
        // text did not fit.
        QVERIFY(range.size() <= end - open);
        // Padding to the old length keeps the cross-reference offsets right, so the file still
        // parses and the byte range is the one thing that differs.
        bytes.replace(open, end - open, range + std::string(end - open - range.size(), ' '));
        QVERIFY(writeFile(bad, bytes));
        const std::vector<FolvexSignatureInfo> infos = verify(bad);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(!infos[0].valid);
        QVERIFY(!infos[0].coversWholeFile);
    }

    // Sealing in place replaces the file; a failed seal in place leaves it as it was; neither
    // leaves a temporary behind, and one an interrupted save left is cleared away.
    void sealInPlace()
    {
        const std::string file = path("inplace.pdf");
        QVERIFY(writeFile(file, a4Page()));
        // Placed before any sealing, this plays the left-over of an earlier run. Its name is built
        // from the target's name, which also lets the listing at the end of the test find it.
        QVERIFY(writeFile(path(".inplace.pdf.folvex-a1b2c3.tmp"), "interrupted"));
        // The failing attempt comes first, while the file still has its original bytes to compare
        // with; the successful one then starts from that same file.
        QVERIFY(!SealPdfFile(file.c_str(), file.c_str(), keys.stationP12.c_str(), "wrong", nullptr));
        QCOMPARE(readFile(file), a4Page());
        QVERIFY(
            SealPdfFile(file.c_str(), file.c_str(), keys.stationP12.c_str(), keys.password.c_str(), nullptr));
        const std::vector<FolvexSignatureInfo> infos = verify(file);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid && infos[0].coversWholeFile);
        // The temporary's name starts with a dot, so without QDir::Hidden a left-over would not be
        // listed and the check would pass regardless. The pattern matches the document itself and
        // anything named after it.
        const QStringList left = QDir(dir.path()).entryList({"*inplace.pdf*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{"inplace.pdf"});
    }

    // A large document, nearly all of it one page's content (a hole in a sparse file), is
    // sealed like any other: its bytes stay the sealed copy's prefix and the seal covers the
    // whole copy. (bench_folvex --seal-large measures the 1.9 GiB case; here the copy is kept
    // small enough for any test machine's temporary folder.)
    void largeDocumentIsSealed()
    {
        const std::string in = path("large.pdf"), out = path("large-sealed.pdf");
        // 192 shifted left by 20 bits is 192 * 1,048,576 = 201,326,592 bytes. The constant is long
        // long so that a larger size can be put here without overflowing int.
        const long long hole = 192LL << 20;
        std::string head, tail;
        QVERIFY(writeSparseDocument(in, hole, head, tail));
        const long long size =
            static_cast<long long>(head.size()) + hole + static_cast<long long>(tail.size());
        // Results are gathered in variables first and judged only after both files are deleted.
        // QVERIFY returns from the method when it fails, and an early return would leave the large
        // files in the temporary folder for the remaining tests.
        const bool sealed = seal(in, out, "large");
        const std::vector<FolvexSignatureInfo> infos =
            sealed ? verify(out) : std::vector<FolvexSignatureInfo>();
        struct stat st {};
        const bool written = ::stat(out.c_str(), &st) == 0;
        const std::string sealedHead = bytesAt(out, 0, head.size());
        // In the source, tail ends exactly at size. Since the seal only appends, the same bytes
        // must stand at size - tail.size() in the copy, and the new revision begins at size.
        // Together with the head check this covers what the source holds apart from its zeros.
        const std::string sealedTail = bytesAt(out, size - static_cast<long long>(tail.size()), tail.size());
        const std::string appended = bytesAt(out, size, 64 * 1024);
        QFile::remove(QString::fromStdString(in));
        QFile::remove(QString::fromStdString(out));
        QVERIFY(sealed);
        // written is tested first, because st holds zeros if stat failed.
        QVERIFY(written && st.st_size > size);
        QCOMPARE(sealedHead, head);
        QCOMPARE(sealedTail, tail);
        QVERIFY(appended.find("/ETSI.CAdES.detached") != std::string::npos);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid);
        QVERIFY(infos[0].coversWholeFile);
        // With the signature covering the whole file, the signed length is counted to the end of
        // the file, the gap for the signature value included.
        QCOMPARE(infos[0].signedLength, static_cast<long long>(st.st_size));
        QCOMPARE(infos[0].revisionCount, 2);
    }

    // Every refusal writes nothing.
    void refusedSealWritesNothing_data()
    {
        QTest::addColumn<std::string>("source");
        QTest::addColumn<QString>("pkcs12");  // "station", "nosign", "missing" or "garbage"
        // A null QByteArray() stands for the correct password, and a non-null QByteArray("") for
        // an empty one that is really tried. The two compare equal, so only isNull() tells them
        // apart, and the rows depend on that difference.
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("wrong password") << a4Page() << "station" << QByteArray("wrong");
        QTest::newRow("empty password") << a4Page() << "station" << QByteArray("");
        QTest::newRow("no key file") << a4Page() << "missing" << QByteArray("x");
        QTest::newRow("a key file that is no PKCS#12") << a4Page() << "garbage" << QByteArray("x");
        QTest::newRow("a certificate that may not sign") << a4Page() << "nosign" << QByteArray();
        QTest::newRow("a source that is no PDF") << garbageBytes() << "station" << QByteArray();
        QTest::newRow("a truncated source") << truncatedPdf() << "station" << QByteArray();
        QTest::newRow("a source that needs a password to open")
            << userPasswordEncrypted() << "station" << QByteArray();
    }
    void refusedSealWritesNothing()
    {
        QFETCH(std::string, source);
        QFETCH(QString, pkcs12);
        QFETCH(QByteArray, password);
        const std::string in = path("refused-in.pdf"), out = path("refused-out.pdf");
        QVERIFY(writeFile(in, source));
        // The check at the end is that this file does not exist, so nothing from an earlier row
        // may be left under the name.
        QFile::remove(QString::fromStdString(out));
        std::string key = pkcs12 == "station"  ? keys.stationP12
                          : pkcs12 == "nosign" ? keys.noSigningP12
                                               : path("key.p12");
        // Removing the file makes "missing" true whatever row ran before; the garbage row then
        // writes its own content to the same path.
        QFile::remove(QString::fromStdString(path("key.p12")));
        if (pkcs12 == "garbage")
            QVERIFY(writeFile(key, "not a key file"));
        const std::string pass = password.isNull() ? keys.password : password.toStdString();
        QVERIFY(!SealPdfFile(in.c_str(), out.c_str(), key.c_str(), pass.c_str(), nullptr));
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
        QCOMPARE(readFile(in), source);
        // CheckSealKey judges the key and password without a document. For a truncated source with
        // the station's key it must therefore say yes although sealing fails, and for the
        // certificate that may not sign it must say no although the password is right.
        QCOMPARE(CheckSealKey(key.c_str(), pass.c_str()), pkcs12 == "station" && password.isNull());
    }

    // The output path in several of these calls is the source itself, so reading the source back
    // afterwards shows that a refused call wrote nothing there either.
    void nullArgumentsAreRefused()
    {
        const std::string in = path("plain5.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QVERIFY(!SealPdfFile(nullptr, in.c_str(), keys.stationP12.c_str(), keys.password.c_str(), nullptr));
        QVERIFY(!SealPdfFile(in.c_str(), nullptr, keys.stationP12.c_str(), keys.password.c_str(), nullptr));
        QVERIFY(!SealPdfFile(in.c_str(), in.c_str(), nullptr, keys.password.c_str(), nullptr));
        // The evidence array is null while its count says 1. This contradiction has to be refused,
        // not taken as "no evidence", which is what null with a count of 0 means in the time-stamp
        // tests.
        QVERIFY(!SealPdfFileWithEvidence(in.c_str(), in.c_str(), keys.stationP12.c_str(),
                                         keys.password.c_str(), nullptr, keys.evidenceCert.c_str(), nullptr,
                                         1, nullptr));
        // -1 says that the file could not be examined, and the 0 checked last says that it was
        // examined and holds no signature. Callers must keep the two apart.
        QCOMPARE(VerifyPdfSignatures(nullptr, nullptr, 0), -1);
        QCOMPARE(VerifyPdfSignatures(path("missing.pdf").c_str(), nullptr, 0), -1);
        QCOMPARE(readFile(in), a4Page());
        QCOMPARE(VerifyPdfSignatures(in.c_str(), nullptr, 0), 0);  // a plain PDF has none
    }

    // Pen evidence: one encrypted file per signature, associated with its page, listed in
    // the seal, and readable with the archive's key only.
    void evidenceIsEmbeddedEncryptedAndSealed()
    {
        const std::string in = path("two-pages.pdf"), out = path("with-evidence.pdf");
        QVERIFY(writeFile(in, manyPages(2)));
        const std::string first = R"({"format":"penvora-pen-evidence","version":1,"page":1})";
        const std::string second = R"({"format":"penvora-pen-evidence","version":1,"page":2})";
        // The entries point into the two strings without owning the bytes, so the strings have to
        // outlive the call. Page indexes count from 0 here, while the JSON text and the embedded
        // file names count from 1.
        const FolvexPenEvidence evidence[] = {
            {0, reinterpret_cast<const unsigned char*>(first.data()), int(first.size())},
            {1, reinterpret_cast<const unsigned char*>(second.data()), int(second.size())},
        };
        QVERIFY(SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                        keys.password.c_str(), "test", keys.evidenceCert.c_str(), evidence, 2,
                                        nullptr));
        const std::string sealed = readFile(out);
        // Both JSON texts contain this phrase and the embedded files' names do not, so a hit could
        // only mean that the evidence was stored unencrypted.
        QVERIFY2(sealed.find("penvora-pen-evidence") == std::string::npos, "no pen data in the clear");

        std::string report;
        runTool({"pdfsig", "-nocert", out}, &report);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Total document signed") != std::string::npos, report.c_str());
        QVERIFY2(runTool({"qpdf", "--check", out}, &report) == 0, report.c_str());
        const std::vector<FolvexSignatureInfo> infos = verify(out);
        QCOMPARE(int(infos.size()), 1);
        QCOMPARE(infos[0].evidenceCount, 2);

        std::string list;
        QCOMPARE(runTool({"pdfdetach", "-list", out}, &list), 0);
        QVERIFY2(list.find("penvora-evidence-1.p7m") != std::string::npos, list.c_str());
        QVERIFY2(list.find("penvora-evidence-2.p7m") != std::string::npos, list.c_str());
        for (int n = 1; n <= 2; ++n) {
            const std::string p7m = path("evidence.p7m"), plain = path("evidence.json");
            QCOMPARE(runTool({"pdfdetach", "-savefile", "penvora-evidence-" + std::to_string(n) + ".p7m",
                              "-o", p7m, out}),
                     0);
            std::string output;
            QVERIFY2(runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", p7m, "-recip",
                              keys.evidenceCert, "-inkey", keys.evidenceKey, "-out", plain},
                             &output) == 0,
                     output.c_str());
            // Compared right after the good decryption, because the later runs, which are expected
            // to fail, name the same output file.
            QCOMPARE(readFile(plain), n == 1 ? first : second);
            std::string printed;
            runTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", p7m}, &printed);
            // Authenticated: AES-256-GCM, the content key transported with RSA-OAEP.
            QVERIFY2(printed.find("id-smime-ct-authEnvelopedData") != std::string::npos, printed.c_str());
            QVERIFY2(printed.find("aes-256-gcm") != std::string::npos, printed.c_str());
            QVERIFY2(printed.find("rsaesOaep") != std::string::npos, printed.c_str());
            // Any changed byte of the ciphertext or its tag fails the decryption.
            const std::string envelope = readFile(p7m);
            // In the envelope the authentication tag follows the ciphertext, so counting back from
            // the end reaches both without parsing the structure. Offset 3 is the third byte from
            // the end.
            for (const size_t from_end : {size_t(3), size_t(20), size_t(40)}) {
                std::string changed = envelope;
                // Flipping the lowest bit always gives a different byte, whatever its value was,
                // and leaves the length alone.
                changed[changed.size() - from_end] ^= 0x01;
                writeFile(path("changed.p7m"), changed);
                QVERIFY2(runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", path("changed.p7m"),
                                  "-recip", keys.evidenceCert, "-inkey", keys.evidenceKey, "-out", plain},
                                 &output) != 0,
                         std::to_string(from_end).c_str());
            }
            // The station's key cannot read it.
            QVERIFY(runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", p7m, "-inkey",
                             dir.filePath("station.key").toStdString(), "-out", plain},
                            &output) != 0);
        }

        // Each file is associated with its page.
        PoDoFo::PdfMemDocument doc;
        // The file is read with PoDoFo here because the link between a page and its evidence is a
        // matter of PDF objects, which the tool reports above do not show.
        doc.Load(out.c_str());
        for (int page = 0; page < 2; ++page) {
            // GetIndirectKey follows a reference if there is one, so the test accepts an /AF array
            // stored in the page as well as one stored as an object of its own.
            PoDoFo::PdfObject* af = doc.GetPage(page)->GetObject()->GetIndirectKey("AF");
            QVERIFY(af && af->IsArray());
            QCOMPARE(int(af->GetArray().size()), 1);
            // The array entry is a reference to the file specification, and its /UF name ties page
            // 0 to "penvora-evidence-1.p7m". The loop thus catches evidence attached to the wrong
            // page, which the name listing alone would not show.
            PoDoFo::PdfObject* spec = doc.GetObjects().GetObject(af->GetArray()[0].GetReference());
            QCOMPARE(QString::fromStdString(spec->GetIndirectKey("UF")->GetString().GetStringUtf8()),
                     QString("penvora-evidence-%1.p7m").arg(page + 1));
        }
    }

    // An encrypted document keeps its encryption: what the seal adds is encrypted with the
    // document's own key, except the signature itself, and every reader still opens it.
    void encryptedDocumentIsSealed_data()
    {
        // The ciphers differ in how object keys are derived and how strings and streams are
        // padded, so each has a row. The documents open without a password, which is why most tool
        // runs below pass none.
        QTest::addColumn<std::string>("source");
        QTest::newRow("RC4 40-bit") << ownerPasswordOnly(Cipher::Rc4_40);
        QTest::newRow("RC4 128-bit") << ownerPasswordOnly(Cipher::Rc4_128);
        QTest::newRow("AES 128-bit") << ownerPasswordOnly(Cipher::Aes128);
        QTest::newRow("AES 256-bit") << ownerPasswordOnly(Cipher::Aes256);
    }
    void encryptedDocumentIsSealed()
    {
        QFETCH(std::string, source);
        const std::string in = path("encrypted.pdf"), out = path("encrypted-sealed.pdf");
        QVERIFY(writeFile(in, source));
        const std::string json = R"({"format":"penvora-pen-evidence","version":1})";
        const FolvexPenEvidence evidence{0, reinterpret_cast<const unsigned char*>(json.data()),
                                         int(json.size())};
        QVERIFY(SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                        keys.password.c_str(), "encrypted", keys.evidenceCert.c_str(),
                                        &evidence, 1, nullptr));
        std::string report;
        runTool({"pdfsig", "-nocert", out}, &report);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Total document signed") != std::string::npos, report.c_str());
        // The output is searched too, so a mere warning, for instance about a string that does not
        // decrypt properly, already fails the test.
        QVERIFY2(
            runTool({"qpdf", "--check", out}, &report) == 0 && report.find("WARNING") == std::string::npos,
            report.c_str());
        // Looks for the absence of the tool's phrase for plain files: a seal that dropped the
        // encryption while copying would pass the other checks, but not this one.
        QVERIFY2(runTool({"qpdf", "--show-encryption", out}, &report) == 0 &&
                     report.find("not encrypted") == std::string::npos,
                 report.c_str());
        // This takes the signature value from the raw file bytes, with no PDF decryption in
        // between. Had the seal encrypted that value like other strings, openssl could not read it
        // as DER.
        QVERIFY(opensslVerify(out) == 0);
        // The field's name reads back through the document's encryption.
        QVERIFY(runTool({"qpdf", "--json", "--json-key=acroform", out}, &report) == 0);
        QVERIFY2(report.find("Seal1") != std::string::npos, report.c_str());
        // The document forbids copying to all but its owner.
        const std::string p7m = path("enc-evidence.p7m"), plain = path("enc-evidence.json");
        QCOMPARE(
            runTool({"pdfdetach", "-opw", "owner", "-savefile", "penvora-evidence-1.p7m", "-o", p7m, out}),
            0);
        // The evidence lies under two layers. pdfdetach has removed the document's own encryption
        // with the owner password, and openssl now opens the envelope with the archive's key.
        QCOMPARE(runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", p7m, "-recip",
                          keys.evidenceCert, "-inkey", keys.evidenceKey, "-out", plain}),
                 0);
        QCOMPARE(readFile(plain), json);
        const Raster before = renderFile(in, 0), after = renderFile(out, 0);
        QVERIFY(before.valid() && before.pixels == after.pixels);
    }

    // Certifying: the first seal certifies with P 2 (the catalog's /Perms names it), a later
    // seal is an ordinary one and both stay valid; a document whose certification allows no
    // change is refused and nothing is written.
    void certifiedFirstSealAndRefusedChange()
    {
        const std::string in = path("to-certify.pdf"), certified = path("certified.pdf"),
                          again = path("certified-again.pdf");
        QVERIFY(writeFile(in, a4Page()));
        // The braces set each field to zero or null, so whatever the test does not assign, the
        // time-stamp server among it, counts as not requested.
        FolvexSealRequest request{};
        request.reason = "certify";
        request.level = FOLVEX_LEVEL_B_B;
        request.certify = 2;
        int level = -1;
        QCOMPARE(SealPdfFileAtLevel(in.c_str(), certified.c_str(), keys.stationP12.c_str(),
                                    keys.password.c_str(), &request, &level),
                 int(FOLVEX_SEAL_OK));
        QCOMPARE(level, int(FOLVEX_LEVEL_B_B));
        {
            // The inner block ends the reader's life before the certified file is sealed again.
            PoDoFo::PdfMemDocument doc;
            doc.Load(certified.c_str());
            PoDoFo::PdfObject* perms = doc.GetCatalog()->GetIndirectKey("Perms");
            QVERIFY(perms);
            // The /DocMDP entry of /Perms must lead to a signature dictionary; its /Contents key
            // is the evidence that it does. The number read below is then the permission stored in
            // that very signature.
            PoDoFo::PdfObject* sig = perms->GetIndirectKey("DocMDP");
            QVERIFY(sig && sig->GetIndirectKey("Contents"));
            const PoDoFo::PdfObject& reference = sig->GetIndirectKey("Reference")->GetArray()[0];
            QCOMPARE(reference.GetDictionary().GetKey("TransformMethod")->GetName().GetName(),
                     std::string("DocMDP"));
            QCOMPARE(
                reference.GetDictionary().GetKey("TransformParams")->GetDictionary().GetKey("P")->GetNumber(),
                PoDoFo::pdf_int64(2));
        }
        // The second seal of a certified document certifies nothing more.
        QCOMPARE(SealPdfFileAtLevel(certified.c_str(), again.c_str(), keys.stationP12.c_str(),
                                    keys.password.c_str(), &request, &level),
                 int(FOLVEX_SEAL_OK));
        std::string report;
        runTool({"pdfsig", "-nocert", again}, &report);
        QCOMPARE(countOccurrences(report, "Signature is Valid"), 2);
        // The full phrase occurs in a signature's reference dictionary but not in the catalog's
        // /Perms, which names /DocMDP as a key. One hit thus means one certifying signature,
        // although the request still asked for certification.
        QCOMPARE(countOccurrences(readFile(again), "/TransformMethod /DocMDP"), 1);

        // The same certification with P 1: no change allowed, so no seal.
        std::string locked = readFile(certified);
        const size_t at = locked.find("/P 2");
        QVERIFY(at != std::string::npos);
        // The digit stands three bytes after the slash. Replacing one character by another keeps
        // the offsets, so the document still loads and differs in its permission alone.
        locked[at + 3] = '1';
        const std::string lockedPath = path("locked.pdf"), lockedOut = path("locked-sealed.pdf");
        QVERIFY(writeFile(lockedPath, locked));
        // An ordinary seal is requested now, so the refusal must come from the document's
        // permission and not from asking to certify twice.
        request.certify = 0;
        QCOMPARE(SealPdfFileAtLevel(lockedPath.c_str(), lockedOut.c_str(), keys.stationP12.c_str(),
                                    keys.password.c_str(), &request, &level),
                 int(FOLVEX_SEAL_FORBIDDEN));
        // The variable still held the level of the previous successful seal, so -1 shows that a
        // refusal resets it.
        QCOMPARE(level, -1);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(lockedOut)));
        // Renewing it would be a change too: nothing is appended.
        QCOMPARE(ExtendPdfFile(lockedPath.c_str(), nullptr), int(FOLVEX_SEAL_FORBIDDEN));
        QCOMPARE(readFile(lockedPath), locked);
    }

    // Requests the level cannot be reached from: nothing is written, and the answer says why.
    void sealRequestRefusals_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("result");
        QTest::newRow("B-T without a time-stamp server")
            << int(FOLVEX_LEVEL_B_T) << QByteArray() << QByteArray(keys.password.c_str())
            << int(FOLVEX_SEAL_BAD_REQUEST);
        QTest::newRow("a level that does not exist")
            << 7 << QByteArray() << QByteArray(keys.password.c_str()) << int(FOLVEX_SEAL_BAD_REQUEST);
        QTest::newRow("a wrong password")
            << int(FOLVEX_LEVEL_B_B) << QByteArray() << QByteArray("wrong") << int(FOLVEX_SEAL_KEY);
        // The word "refusing" is a placeholder. The server's address is known only once it runs,
        // so the test method puts the real one in its place.
        QTest::newRow("a time-stamp server that refuses")
            << int(FOLVEX_LEVEL_B_T) << QByteArray("refusing") << QByteArray(keys.password.c_str())
            << int(FOLVEX_SEAL_TIMESTAMP);
    }
    void sealRequestRefusals()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, password);
        QFETCH(int, result);
        const std::string in = path("refused-request.pdf"), out = path("refused-request-out.pdf");
        QVERIFY(writeFile(in, a4Page()));
        // It is started for each row, though just one uses it, and lives to the end of the method,
        // so it can still answer while the seal is being made.
        TimestampServer refusing(keys, TimestampServer::Mode::Reject);
        if (server == "refusing")
            server = QByteArray::fromStdString(refusing.url());
        FolvexSealRequest request{};
        request.level = level;
        // An empty cell turns into a null pointer, meaning no server at all. In the other case the
        // pointer belongs to the local server variable, which outlives the call.
        request.timestampServerUrl = server.isEmpty() ? nullptr : server.constData();
        // Starts at a value other than -1, so that the later check proves the call itself set it.
        int reached = 0;
        QCOMPARE(SealPdfFileAtLevel(in.c_str(), out.c_str(), keys.stationP12.c_str(), password.constData(),
                                    &request, &reached),
                 result);
        QCOMPARE(reached, -1);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(out)));
    }

    // A second seal gets a name of its own also where the names are stored encrypted: the
    // names are read as a reader sees them, through the document's encryption.
    void secondSealHasItsOwnName_data()
    {
        QTest::addColumn<std::string>("source");
        QTest::newRow("a document in the clear") << a4Page();
        QTest::newRow("RC4 128-bit") << ownerPasswordOnly(Cipher::Rc4_128);
        QTest::newRow("AES 256-bit") << ownerPasswordOnly(Cipher::Aes256);
    }
    void secondSealHasItsOwnName()
    {
        QFETCH(std::string, source);
        const std::string in = path("twice.pdf"), once = path("twice-1.pdf"), twice = path("twice-2.pdf");
        QVERIFY(writeFile(in, source));
        QVERIFY(seal(in, once));
        // The input is the first seal's output, so the library has to read the existing field
        // name, decrypted where needed, before it can choose a different one.
        QVERIFY(seal(once, twice));
        std::string json;
        QVERIFY(runTool({"qpdf", "--json", "--json-key=acroform", twice}, &json) == 0);
        const QJsonObject form =
            QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value("acroform").toObject();
        QStringList names;
        // "fullname" is the name as qpdf decrypts it. Comparing the raw strings would not do,
        // because equal names can have different encrypted forms.
        for (const QJsonValue field : form.value("fields").toArray())
            names << field.toObject().value("fullname").toString();
        // The count is checked before the names are indexed, and it also shows that the first
        // field was kept.
        QCOMPARE(names.size(), 2);
        QVERIFY2(names[0] != names[1], qPrintable(names.join(", ")));
        std::string report;
        runTool({"pdfsig", "-nocert", twice}, &report);
        QCOMPARE(countOccurrences(report, "Signature is Valid"), 2);
    }

    // With a time-stamp server the signature carries its token (PAdES B-T): openssl accepts
    // the token as the server's, over this very signature.
    void timestampedSeal()
    {
        TimestampServer server(keys);
        QVERIFY(server.listening());
        const std::string in = path("to-stamp.pdf"), out = path("stamped.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QVERIFY(SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                        keys.password.c_str(), nullptr, nullptr, nullptr, 0,
                                        server.url().c_str()));
        // One request for one seal: a token of ordinary size fits the room reserved for it, so no
        // second attempt is made. largeTimestampTokenSeals shows the other case.
        QCOMPARE(server.answered(), 1);
        std::string report;
        runTool({"pdfsig", "-nocert", out}, &report);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Total document signed") != std::string::npos, report.c_str());
        // The token is an unsigned attribute, added after signing, so the signature must verify
        // just as it does without one.
        QVERIFY(opensslVerify(out) == 0);
        const std::vector<FolvexSignatureInfo> infos = verify(out);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid);
        QVERIFY2(QByteArray(infos[0].timestamp).endsWith(" UTC"), infos[0].timestamp);

        // The token, and the digest of the signature value it must stamp, from the signature.
        std::string signedBytes, der;
        QVERIFY(lastSignature(readFile(out), signedBytes, der));
        // d2i moves the pointer it is given past the parsed bytes, so it gets a separate variable
        // and der itself stays untouched.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(der.size()));
        QVERIFY(cms);
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
        // The search starts at -1, before the first attribute. The token can only be among the
        // unsigned attributes, since it stamps the finished signature value and that value depends
        // on the signed ones.
        const int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
        QVERIFY(at >= 0);
        const ASN1_TYPE* token = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, at), 0);
        QVERIFY(token && token->type == V_ASN1_SEQUENCE);
        // For a SEQUENCE the stored string holds the complete encoding, tag and length included,
        // so these bytes form a token file as they stand.
        writeFile(path("token.der"),
                  std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(token->value.sequence)),
                              size_t(ASN1_STRING_length(token->value.sequence))));
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
        unsigned char digest[32];
        // A signature time stamp covers the hash of the signature value, not of the document, so
        // the digest to compare is computed from the signer's signature bytes.
        SHA256(ASN1_STRING_get0_data(value), size_t(ASN1_STRING_length(value)), digest);
        // The signer, the token and the signature value all belong to cms. They have been copied
        // or hashed by now, and nothing may use them after this line.
        CMS_ContentInfo_free(cms);
        const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digest), 32).toHex();
        std::string output;
        // -token_in says that the input is a bare token and not a whole server response. The TSA's
        // certificate is passed as untrusted help for building the chain; trust comes from the CA
        // file.
        QVERIFY2(runTool({"openssl", "ts", "-verify", "-token_in", "-in", path("token.der"), "-digest",
                          hex.toStdString(), "-CAfile", keys.caCert, "-untrusted", keys.tsaCert},
                         &output) == 0,
                 output.c_str());
        // A token over something else is not this signature's time stamp.
        QByteArray other = hex;
        // Changes the first hex digit to one that surely differs, which gives a digest of the same
        // length that the token does not cover.
        other[0] = other[0] == 'a' ? 'b' : 'a';
        QVERIFY(runTool({"openssl", "ts", "-verify", "-token_in", "-in", path("token.der"), "-digest",
                         other.toStdString(), "-CAfile", keys.caCert, "-untrusted", keys.tsaCert}) != 0);
    }

    // A token larger than the room first reserved (here about 40 KB, a server that sends a
    // long chain) still seals: the second attempt reserves the room that token needs.
    void largeTimestampTokenSeals()
    {
        SealKeys large;
        // The third argument receives the new key set, which the server alone uses; the document
        // is still sealed with the ordinary keys.
        QVERIFY(makeLargeTimestampKeys(keys, 40000, large));
        TimestampServer server(large);
        QVERIFY(server.listening());
        const std::string in = path("to-stamp-large.pdf"), out = path("stamped-large.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QVERIFY(SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                        keys.password.c_str(), nullptr, nullptr, nullptr, 0,
                                        server.url().c_str()));
        // Two answers are expected. More room for the signature moves the signed ranges and so
        // changes the signature value, which makes the first token useless for the second attempt.
        QCOMPARE(server.answered(), 2);
        std::string signedBytes, der;
        QVERIFY(lastSignature(readFile(out), signedBytes, der));
        QVERIFY2(der.size() > 40000, std::to_string(der.size()).c_str());
        std::string report;
        runTool({"pdfsig", "-nocert", out}, &report);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Total document signed") != std::string::npos, report.c_str());
        QVERIFY(opensslVerify(out) == 0);
        const std::vector<FolvexSignatureInfo> infos = verify(out);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid);
        QVERIFY2(QByteArray(infos[0].timestamp).endsWith(" UTC"), infos[0].timestamp);
    }

    // The time-stamp request goes through the proxy the environment names (a counter
    // network's only way out): the server is reached only through it.
    void timestampThroughTheEnvironmentsProxy()
    {
        TimestampServer proxy(keys);  // answers whatever it is asked, as a proxy would pass it on
        QVERIFY(proxy.listening());
        const std::string proxyUrl = proxy.url().substr(0, proxy.url().rfind('/'));
        qputenv("http_proxy", QByteArray::fromStdString(proxyUrl));
        // A no_proxy setting on the test machine could exempt the server's name and send the
        // request past the proxy. Both spellings are in use, so both are cleared.
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        const std::string in = path("to-proxy.pdf"), out = path("proxied.pdf");
        QVERIFY(writeFile(in, a4Page()));
        // The result is stored, not checked at once, so that http_proxy is unset before a failing
        // QVERIFY can leave the method; otherwise later tests in this process would use the proxy
        // too. The .invalid domain is reserved and does not resolve, so success requires the
        // proxy.
        const bool sealed =
            SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(),
                                    nullptr, nullptr, nullptr, 0, "http://tsa.invalid/tsa");
        qunsetenv("http_proxy");
        QVERIFY(sealed);
        QCOMPARE(proxy.answered(), 1);
        QCOMPARE(verify(out).size(), size_t(1));
        QVERIFY2(QByteArray(verify(out)[0].timestamp).endsWith(" UTC"), verify(out)[0].timestamp);
    }

    // No token, no seal: a server that refuses, one that is not there, or one that wants TLS.
    void timestampFailureWritesNothing_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("the server rejects the query") << "refusing";
        QTest::newRow("the server hangs up without an answer") << "hang up";
        QTest::newRow("an https server whose certificate is not trusted") << "https";
        QTest::newRow("an address that is no URL") << "nonsense";
    }
    void timestampFailureWritesNothing()
    {
        QFETCH(QString, server);
        // Stays null for the rows that need no such server, which is also how the end of the
        // method knows whether there is an answer count to check.
        std::unique_ptr<TimestampServer> refusing;
        QProcess tls;
        // With the channels merged, the loop below sees the port line whichever stream openssl
        // writes it to.
        tls.setProcessChannelMode(QProcess::MergedChannels);
        std::string url;
        if (server == "refusing" || server == "hang up") {
            refusing = std::make_unique<TimestampServer>(
                keys, server == "refusing" ? TimestampServer::Mode::Reject : TimestampServer::Mode::HangUp);
            url = refusing->url();
        } else if (server == "https") {
            // A TLS server with the test station's certificate, which no system trusts.
            const std::string stationKey = keys.stationCert.substr(0, keys.stationCert.rfind('.')) + ".key";
            // Port 0 lets the system choose a free port, so parallel runs do not collide; the
            // chosen one has to be read from the output. -naccept 1 ends the server after one
            // connection.
            tls.start("openssl", {"s_server", "-accept", "127.0.0.1:0", "-cert",
                                  QString::fromStdString(keys.stationCert), "-key",
                                  QString::fromStdString(stationKey), "-naccept", "1"});
            QVERIFY(tls.waitForStarted());
            QByteArray said;
            // Waits for the marker and for a line end, because output may arrive in pieces and a
            // port number cut in the middle would give a wrong address. If nothing arrives for ten
            // seconds, the test fails with what was said so far.
            while (!said.contains("ACCEPT 127.0.0.1:") || !said.endsWith('\n')) {
                QVERIFY2(tls.waitForReadyRead(10000), said.constData());
                said += tls.readAllStandardOutput();
            }
            const QByteArray port = said.mid(said.indexOf("ACCEPT 127.0.0.1:") + 17).trimmed();
            url = "https://127.0.0.1:" + port.toStdString() + "/tsa";
        } else {
            url = "not a url";
        }
        const std::string in = path("to-stamp2.pdf"), out = path("not-stamped.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QFile::remove(QString::fromStdString(out));
        QVERIFY(!SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                         keys.password.c_str(), nullptr, nullptr, nullptr, 0, url.c_str()));
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
        // Exactly one query: a refusal or a dropped connection is final and is not tried again.
        if (refusing)
            QCOMPARE(refusing->answered(), 1);
        // In the rows that never started the process, both calls do nothing. In the https row they
        // end the server before its QProcess object is destroyed.
        tls.kill();
        tls.waitForFinished();
    }

    void evidenceRefusals_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("certificate");  // "archive", "missing" or "garbage"
        // Each row has a single fault: the rows with a bad page use the good certificate, and the
        // rows with a bad certificate name page 0, which exists. A refusal can therefore be put
        // down to the fault in the row's name.
        QTest::newRow("a page that does not exist") << 5 << "archive";
        QTest::newRow("a negative page") << -1 << "archive";
        QTest::newRow("no evidence certificate") << 0 << "missing";
        QTest::newRow("an evidence certificate that is no certificate") << 0 << "garbage";
    }
    void evidenceRefusals()
    {
        QFETCH(int, pageIndex);
        QFETCH(QString, certificate);
        const std::string in = path("one-page.pdf"), out = path("refused-evidence.pdf");
        QVERIFY(writeFile(in, a4Page()));
        QFile::remove(QString::fromStdString(out));
        // The path is used by the missing and garbage rows; deleting the file next ensures that
        // "missing" does not find what a garbage row wrote.
        std::string cert = certificate == "archive" ? keys.evidenceCert : path("cert.pem");
        QFile::remove(QString::fromStdString(path("cert.pem")));
        // The PEM frame is right and the body is not, so the refusal has to come from decoding the
        // certificate and not from a failure to find one.
        if (certificate == "garbage")
            QVERIFY(writeFile(cert, "-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n"));
        const std::string json = "{}";
        // The last value is the length of "{}". The evidence itself is acceptable, and json
        // outlives the call that reads through this pointer.
        const FolvexPenEvidence evidence{pageIndex, reinterpret_cast<const unsigned char*>(json.data()), 2};
        QVERIFY(!SealPdfFileWithEvidence(in.c_str(), out.c_str(), keys.stationP12.c_str(),
                                         keys.password.c_str(), nullptr, cert.c_str(), &evidence, 1,
                                         nullptr));
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
    }
};

// This main creates no application object, so no event loop runs and the QProcess in the TLS row
// is driven by its waitFor calls. The .moc file is included below because a Q_OBJECT class defined
// in a .cpp file needs its generated code in the same translation unit.
QTEST_APPLESS_MAIN(tst_FolvexSeal)
#include "tst_FolvexSeal.moc"
