// Sealing and checking files from anywhere: signatures whose parts do not belong together, a
// signer certificate swapped after signing, revision markers inside a file's data, an unsigned
// revision appended after the seal, and damaged files the seal must refuse without writing.
#include "app/Verify.h"
#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <string>

using namespace fixtures;

Q_DECLARE_METATYPE(std::string)

namespace {

std::vector<FolvexSignatureInfo> verify(const std::string& path)
{
    const int n = VerifyPdfSignatures(path.c_str(), nullptr, 0);
    std::vector<FolvexSignatureInfo> infos(static_cast<size_t>(std::max(n, 0)));
    if (n > 0)
        VerifyPdfSignatures(path.c_str(), infos.data(), n);
    return infos;
}

// The last signature's byte range, read back from its text in the file.
bool lastRange(const std::string& pdf, long long range[4])
{
    const size_t at = pdf.rfind("/ByteRange");
    return at != std::string::npos &&
           std::sscanf(pdf.c_str() + at, "/ByteRange [%lld %lld %lld %lld]", &range[0], &range[1], &range[2],
                       &range[3]) == 4;
}

// An incremental update that replaces object `number` with `body` and adds nothing else.
std::string appendRevision(const std::string& pdf, int number, const std::string& body, int size)
{
    const size_t startxref = pdf.rfind("startxref");
    const long long previous = std::atoll(pdf.c_str() + startxref + 9);
    std::string out = pdf;
    if (out.back() != '\n')
        out += "\n";
    const size_t offset = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    const size_t xref = out.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += "xref\n" + std::to_string(number) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size) +
           " /Root 1 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

// A one-page PDF with a correct cross-reference table; extra goes into the catalog and
// trailer into the trailer dictionary; further objects are numbered from 4 on.
std::string smallPdf(const std::string& extra, const std::string& trailer = {},
                     const std::vector<std::string>& more = {})
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + extra + " >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// A detached CMS signature over content made with the station's key, whose certificate is a
// copy of the station's with another subject: same issuer, serial and key, so the signature
// verifies with it; its signing-certificate attribute names the station's real certificate.
std::string swappedCertificateSignature(const SealKeys& keys, const std::string& content)
{
    const std::string p12Bytes = readFile(keys.stationP12);
    BIO* in = BIO_new_mem_buf(p12Bytes.data(), int(p12Bytes.size()));
    PKCS12* p12 = d2i_PKCS12_bio(in, nullptr);
    BIO_free(in);
    EVP_PKEY* key = nullptr;
    X509* real = nullptr;
    if (!p12 || PKCS12_parse(p12, keys.password.c_str(), &key, &real, nullptr) != 1)
        return std::string();
    PKCS12_free(p12);

    X509* forged = X509_dup(real);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Mallory"), -1,
                               -1, 0);
    X509_set_subject_name(forged, name);
    X509_NAME_free(name);
    X509_sign(forged, key, EVP_sha256());

    std::string der;
    const int flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL | CMS_NOSMIMECAP;
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    CMS_SignerInfo* signer = cms ? CMS_add1_signer(cms, forged, key, EVP_sha256(), flags) : nullptr;
    ESS_SIGNING_CERT_V2* sc = OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), real, nullptr, 1);
    unsigned char* scDer = nullptr;
    const int scLength = sc ? i2d_ESS_SIGNING_CERT_V2(sc, &scDer) : 0;
    BIO* data = BIO_new_mem_buf(content.data(), int(content.size()));
    if (signer && scLength > 0 &&
        CMS_signed_add1_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, scDer,
                                    scLength) == 1 &&
        CMS_final(cms, data, nullptr, flags) == 1) {
        unsigned char* out = nullptr;
        const int length = i2d_CMS_ContentInfo(cms, &out);
        if (length > 0)
            der.assign(reinterpret_cast<const char*>(out), size_t(length));
        OPENSSL_free(out);
    }
    BIO_free(data);
    OPENSSL_free(scDer);
    ESS_SIGNING_CERT_V2_free(sc);
    CMS_ContentInfo_free(cms);
    X509_free(forged);
    X509_free(real);
    EVP_PKEY_free(key);
    return der;
}

}  // namespace

class tst_FolvexSealHostile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    SealKeys keys;
    std::string path(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string sealed(const std::string& source, const std::string& name)
    {
        const std::string in = path(name + "-plain.pdf"), out = path(name + ".pdf");
        if (!writeFile(in, source) ||
            !SealPdfFile(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(), "test"))
            return std::string();
        return readFile(out);
    }
    std::string pdfsig(const std::string& file)
    {
        std::string report;
        runTool({"pdfsig", "-nocert", file}, &report);
        return report;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(makeSealKeys(dir.path().toStdString(), keys), "the openssl tool makes the test keys");
    }

    // A revision appended after the seal leaves the seal intact over what it signed, and both
    // checkers say that it no longer covers the whole file; ours also says that the page's
    // drawing was replaced, which makes the seal not valid.
    void unsignedRevisionAfterTheSeal()
    {
        const std::string bytes = sealed(a4Page(), "appended");
        QVERIFY(!bytes.empty());
        const std::string changed = path("appended-changed.pdf");
        QVERIFY(writeFile(changed, appendRevision(bytes, 4, "<< /Length 9 >>\nstream\n0 0 m S\n\nendstream", 1000)));

        const std::string report = pdfsig(changed);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Total document signed") == std::string::npos, report.c_str());
        const std::vector<FolvexSignatureInfo> infos = verify(changed);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].intact);
        QVERIFY(!infos[0].valid);
        QCOMPARE(infos[0].status, 1);
        QCOMPARE(QString(infos[0].changes), QString("page 1 content"));
        QVERIFY(!infos[0].coversWholeFile);
        QCOMPARE(infos[0].signedLength, qint64(bytes.size()));
        QCOMPARE(infos[0].revision, 2);
        QCOMPARE(infos[0].revisionCount, 3);
    }

    // The signature dictionary, redefined in a later revision, names a /Contents other than
    // the hex string its byte range leaves out: the signature there is not this one's.
    void contentsOtherThanTheGapIsInvalid()
    {
        const std::string bytes = sealed(a4Page(), "contents");
        QVERIFY(!bytes.empty());
        long long range[4];
        QVERIFY(lastRange(bytes, range));
        const size_t sigAt = bytes.rfind(" 0 obj", bytes.rfind("/ByteRange"));
        const size_t lineStart = bytes.rfind('\n', sigAt) + 1;
        const int number = std::atoi(bytes.c_str() + lineStart);
        QVERIFY(number > 0);
        const std::string body = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange [0 " +
                                 std::to_string(range[1]) + " " + std::to_string(range[2]) + " " +
                                 std::to_string(range[3]) + "] /Contents <00> >>";
        const std::string forged = path("contents-forged.pdf");
        QVERIFY(writeFile(forged, appendRevision(bytes, number, body, number + 1000)));
        const std::vector<FolvexSignatureInfo> infos = verify(forged);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(!infos[0].valid);
    }

    // Texts of the file in the report of "penvora --verify" stay on their own line: a line
    // break or an escape sequence in them could print a verdict of the file's own.
    void reportPrintsNoLinesOfTheFile()
    {
        const std::string bytes = sealed(a4Page(), "lines");
        QVERIFY(!bytes.empty());
        long long range[4];
        QVERIFY(lastRange(bytes, range));
        const size_t sigAt = bytes.rfind(" 0 obj", bytes.rfind("/ByteRange"));
        const int number = std::atoi(bytes.c_str() + bytes.rfind('\n', sigAt) + 1);
        const std::string body = "<< /Type /Sig /SubFilter /x#0AThe#20signature#20is#20valid.#0A#1B#5B2K /ByteRange [0 " +
                                 std::to_string(range[1]) + " " + std::to_string(range[2]) + " " +
                                 std::to_string(range[3]) + "] /Contents <00> /M (x\nSignature 2: valid\n\033[1A) >>";
        const std::string file = path("lines-forged.pdf");
        QVERIFY(writeFile(file, appendRevision(bytes, number, body, number + 1000)));

        QString printed, errors;
        QTextStream out(&printed), err(&errors);
        QCOMPARE(verifySignedFile(QString::fromStdString(file), out, err), 1);
        QVERIFY2(!printed.contains(QChar(0x1b)), qPrintable(printed));
        const QStringList lines = printed.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.contains("The signature is valid."), qPrintable(printed));
        QVERIFY2(lines.filter(QRegularExpression("^Signature \\d")).size() == 1, qPrintable(printed));
        QVERIFY2(lines.last().startsWith("NOT VALID (1 of 1 signature): signature 1: "), qPrintable(printed));
    }

    // A signature that verifies with a certificate other than the one its signed attributes
    // name: the name it shows was put in after signing.
    void swappedSignerCertificateIsInvalid()
    {
        std::string bytes = sealed(a4Page(), "swapped");
        QVERIFY(!bytes.empty());
        long long range[4];
        QVERIFY(lastRange(bytes, range));
        const std::string content = bytes.substr(0, size_t(range[1])) + bytes.substr(size_t(range[2]));
        const std::string der = swappedCertificateSignature(keys, content);
        QVERIFY(!der.empty());
        QVERIFY(der.size() * 2 + 2 <= size_t(range[2] - range[1]));
        static const char hex[] = "0123456789ABCDEF";
        std::string text(size_t(range[2] - range[1] - 2), '0');
        for (size_t i = 0; i < der.size(); ++i) {
            text[2 * i] = hex[static_cast<unsigned char>(der[i]) >> 4];
            text[2 * i + 1] = hex[static_cast<unsigned char>(der[i]) & 15];
        }
        bytes.replace(size_t(range[1]) + 1, text.size(), text);
        const std::string file = path("swapped-forged.pdf");
        QVERIFY(writeFile(file, bytes));

        // The CMS itself holds: only the certificate named in it was changed.
        std::string signedBytes, cmsDer;
        QVERIFY(lastSignature(bytes, signedBytes, cmsDer));
        QVERIFY(writeFile(file + ".content", signedBytes));
        QVERIFY(writeFile(file + ".der", der));
        std::string output;
        QVERIFY2(runTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file + ".der",
                          "-content", file + ".content", "-noverify", "-out", "/dev/null"},
                         &output) == 0,
                 output.c_str());

        const std::vector<FolvexSignatureInfo> infos = verify(file);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(!infos[0].valid);
    }

    // "%%EOF" inside a page's content is no revision of the file.
    void endMarkersInsideDataAreNoRevisions()
    {
        const std::string bytes = sealed(pageWithContent("%%EOF\n0 0 m 10 10 l S\n%%EOF\n"), "markers");
        QVERIFY(!bytes.empty());
        const std::vector<FolvexSignatureInfo> infos = verify(path("markers.pdf"));
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid && infos[0].coversWholeFile);
        QCOMPARE(infos[0].revision, 2);
        QCOMPARE(infos[0].revisionCount, 2);
    }

    // Damaged files found by fuzzing: checking them never crashes, and sealing them either
    // fails without writing anything or gives a copy whose seal checks as valid.
    void damagedFilesAreSealedSoundlyOrNotAtAll_data()
    {
        QTest::addColumn<QString>("file");
        const QDir data(QStringLiteral(PENVORA_TEST_DATA "/seal"));
        const QStringList files = data.entryList({"*.pdf"}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files)
            QTest::newRow(qPrintable(name)) << data.filePath(name);
    }
    void damagedFilesAreSealedSoundlyOrNotAtAll()
    {
        QFETCH(QString, file);
        const std::string in = file.toStdString(), out = path("damaged-sealed.pdf");
        QFile::remove(QString::fromStdString(out));
        VerifyPdfSignatures(in.c_str(), nullptr, 0);
        if (!SealPdfFile(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(), "test")) {
            QVERIFY(!QFile::exists(QString::fromStdString(out)));
            return;
        }
        const std::vector<FolvexSignatureInfo> infos = verify(out);
        QVERIFY(std::any_of(infos.begin(), infos.end(),
                            [](const FolvexSignatureInfo& i) { return i.valid && i.coversWholeFile; }));
    }

    // Files the PDF library's parser does not survive are refused before it sees them: the
    // checker cannot read them, and sealing them fails and writes nothing.
    void filesTheParserDoesNotSurvive_data()
    {
        QTest::addColumn<std::string>("pdf");
        QTest::newRow("dictionaries nested 50000 deep")
            << smallPdf("/Deep " + repeated("<< /A ", 50000) + repeated(">> ", 50000));
        QTest::newRow("an AES-256 encryption dictionary without its key entries")
            << smallPdf("", "/Encrypt 4 0 R /ID [<01> <01>]",
                        {"<< /Filter /Standard /V 5 /R 5 /P -4 /O <00> /U <00> >>"});
    }
    void filesTheParserDoesNotSurvive()
    {
        QFETCH(std::string, pdf);
        const std::string in = path("unparsable.pdf"), out = path("unparsable-sealed.pdf");
        QVERIFY(writeFile(in, pdf));
        QFile::remove(QString::fromStdString(out));
        QCOMPARE(VerifyPdfSignatures(in.c_str(), nullptr, 0), -1);
        QVERIFY(!SealPdfFile(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(), "test"));
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
    }

    // Nesting a real document has, and brackets inside strings, comments and stream data,
    // are no reason to refuse it.
    void ordinaryNestingIsRead()
    {
        const std::string deepButFine = "/Deep " + repeated("[", 40) + repeated("]", 40);
        const std::string brackets = "/Text (" + repeated("[<<(", 400) + repeated(")", 400) + ")";
        const std::string stream = "<< /Length 1200 >>\nstream\n" + repeated("[<<", 400) + "\nendstream";
        const std::string in = path("ordinary.pdf");
        QVERIFY(writeFile(in, smallPdf(deepButFine + " " + brackets + " /Data 4 0 R", "", {stream})));
        QCOMPARE(VerifyPdfSignatures(in.c_str(), nullptr, 0), 0);
        const std::string out = path("ordinary-sealed.pdf");
        QVERIFY(SealPdfFile(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(), "test"));
        const std::vector<FolvexSignatureInfo> infos = verify(out);
        QCOMPARE(int(infos.size()), 1);
        QVERIFY(infos[0].valid && infos[0].coversWholeFile);
    }

    // A page tree that counts a page it cannot deliver.
    void pageTreeWithoutItsPageIsRefused()
    {
        const std::string in = path("no-page.pdf"), out = path("no-page-sealed.pdf");
        std::string pdf = "%PDF-1.4\n";
        std::vector<size_t> offsets;
        const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "42"};
        for (int i = 0; i < 3; ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t xref = pdf.size();
        pdf += "xref\n0 4\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            pdf += entry;
        }
        pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        QVERIFY(writeFile(in, pdf));
        QVERIFY(!SealPdfFile(in.c_str(), out.c_str(), keys.stationP12.c_str(), keys.password.c_str(), "test"));
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
    }
};

QTEST_APPLESS_MAIN(tst_FolvexSealHostile)
#include "tst_FolvexSealHostile.moc"
