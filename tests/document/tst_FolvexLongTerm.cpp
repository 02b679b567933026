// Long-term seals against a PKI made in the test (root, issuing CA, station, time-stamp
// server) with an OCSP responder and a CRL served on the loopback address: the validation data
// in the copy lets openssl judge every certificate with the responder gone, the document time
// stamp verifies with openssl ts, renewing keeps every earlier signature valid, and a revoked
// station certificate never seals.
#include "document/folvex.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <podofo.h>

#include <openssl/sha.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <regex>
#include <string>

using namespace fixtures;

namespace {

// The /Contents bytes (padding included) and the signed bytes of every signature, in file order.
struct Gap {
    std::string contents, signedBytes;
};
std::vector<Gap> signatureGaps(const std::string& pdf)
{
    static const std::regex range(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    std::vector<Gap> gaps;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), range); it != std::sregex_iterator(); ++it) {
        const size_t a = std::stoul((*it)[2].str()), b = std::stoul((*it)[3].str()),
                     c = std::stoul((*it)[4].str());
        if (b + c > pdf.size() || b <= a + 1)
            continue;
        Gap gap;
        gap.signedBytes = pdf.substr(0, a) + pdf.substr(b, c);
        const std::string hex = pdf.substr(a + 1, b - a - 2);
        gap.contents = QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString();
        gaps.push_back(gap);
    }
    return gaps;
}

std::string sha1Hex(const std::string& bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), SHA_DIGEST_LENGTH)
        .toHex()
        .toUpper()
        .toStdString();
}

// The streams of a DSS array, as stored.
std::vector<std::string> dssStreams(PoDoFo::PdfMemDocument& doc, const char* key)
{
    std::vector<std::string> out;
    PoDoFo::PdfObject* dss = doc.GetCatalog()->GetIndirectKey("DSS");
    PoDoFo::PdfObject* list = dss ? dss->GetIndirectKey(key) : nullptr;
    if (!list || !list->IsArray())
        return out;
    for (const PoDoFo::PdfObject& entry : list->GetArray()) {
        PoDoFo::PdfObject* stream = doc.GetObjects().GetObject(entry.GetReference());
        char* data = nullptr;
        PoDoFo::pdf_long length = 0;
        stream->GetStream()->GetFilteredCopy(&data, &length);
        out.emplace_back(data, size_t(length));
        PoDoFo::podofo_free(data);
    }
    return out;
}

int tokenCount(const std::string& pdf, const std::string& word)
{
    int n = 0;
    for (size_t at = pdf.find(word); at != std::string::npos; at = pdf.find(word, at + 1))
        ++n;
    return n;
}

}  // namespace

class tst_FolvexLongTerm : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    ValidationServer validation;
    LongTermKeys pki;
    std::unique_ptr<TimestampServer> tsa;

    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    int seal(const std::string& in, const std::string& out, int level, int* reached, bool accept = false)
    {
        const std::string url = tsa->url();
        FolvexSealRequest request{};
        request.reason = "long term";
        request.timestampServerUrl = url.c_str();
        request.level = level;
        request.acceptTimestampLevel = accept;
        return SealPdfFileAtLevel(in.c_str(), out.c_str(), pki.keys.stationP12.c_str(),
                                  pki.keys.password.c_str(), &request, reached);
    }
    std::string pdfsig(const std::string& file)
    {
        std::string report;
        runTool({"pdfsig", "-nocert", file}, &report);
        return report;
    }
    // openssl's verdict on an OCSP response for a certificate, offline, against the root.
    int ocspSays(const std::string& response, const std::string& cert, std::string& output)
    {
        writeFile(path("check.ocsp"), response);
        return runTool({"openssl", "ocsp", "-respin", path("check.ocsp"), "-issuer", pki.issuingCert, "-cert",
                        cert, "-CAfile", pki.rootCert, "-verify_other", pki.issuingCert, "-no_nonce"},
                       &output);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(validation.listening());
        QVERIFY2(makeLongTermKeys(dir.path().toStdString(), validation.baseUrl(), pki),
                 "openssl makes the PKI");
        validation.serve(pki);
        tsa = std::make_unique<TimestampServer>(pki.keys);
        QVERIFY(tsa->listening());
        QVERIFY(writeFile(path("plain.pdf"), a4Page()));
    }

    // B-LT: one more revision with a DSS holding every certificate of both chains (roots
    // included), an OCSP response for each leaf and the root's CRL for the issuing CA, and a
    // VRI entry under the SHA-1 of the seal's /Contents. With the responder gone, that data
    // alone lets openssl judge the certificates.
    void longTermSealCarriesItsValidationData()
    {
        const std::string out = path("b-lt.pdf");
        int reached = -1;
        QCOMPARE(seal(path("plain.pdf"), out, FOLVEX_LEVEL_B_LT, &reached), int(FOLVEX_SEAL_OK));
        QCOMPARE(reached, int(FOLVEX_LEVEL_B_LT));
        QVERIFY(validation.ocspAnswered() >= 2);
        QVERIFY(validation.crlAnswered() >= 1);
        const std::string report = pdfsig(out);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        std::string check;
        QVERIFY2(runTool({"qpdf", "--check", out}, &check) == 0, check.c_str());

        PoDoFo::PdfMemDocument doc;
        doc.Load(out.c_str());
        const std::vector<std::string> certs = dssStreams(doc, "Certs"), ocsps = dssStreams(doc, "OCSPs"),
                                       crls = dssStreams(doc, "CRLs");
        // The root, the issuing CA, the station, the time-stamp server.
        QCOMPARE(certs.size(), size_t(4));
        QCOMPARE(ocsps.size(), size_t(2));
        QCOMPARE(crls.size(), size_t(1));
        const std::vector<Gap> gaps = signatureGaps(readFile(out));
        QCOMPARE(gaps.size(), size_t(1));
        PoDoFo::PdfObject* vri = doc.GetCatalog()->GetIndirectKey("DSS")->GetIndirectKey("VRI");
        QVERIFY(vri);
        QVERIFY2(vri->GetDictionary().HasKey(PoDoFo::PdfName(sha1Hex(gaps[0].contents))),
                 sha1Hex(gaps[0].contents).c_str());

        std::string said;
        QVERIFY2(ocspSays(ocsps[0], pki.keys.stationCert, said) == 0 ||
                     ocspSays(ocsps[1], pki.keys.stationCert, said) == 0,
                 said.c_str());
        QVERIFY2(said.find(": good") != std::string::npos, said.c_str());
        writeFile(path("root.crl.der"), crls[0]);
        QVERIFY(runTool({"openssl", "crl", "-inform", "DER", "-in", path("root.crl.der"), "-CAfile",
                         pki.rootCert, "-noout"},
                        &said) == 0);
        // Every certificate chains to the root from what the copy holds.
        std::string bundle;
        for (const std::string& c : certs) {
            writeFile(path("one.der"), c);
            std::string pem;
            runTool({"openssl", "x509", "-inform", "DER", "-in", path("one.der")}, &pem);
            bundle += pem;
        }
        writeFile(path("dss-certs.pem"), bundle);
        QVERIFY2(runTool({"openssl", "verify", "-CAfile", pki.rootCert, "-untrusted", path("dss-certs.pem"),
                          pki.keys.stationCert},
                         &said) == 0,
                 said.c_str());
    }

    // Revocation data that cannot be had: the asked level or nothing, unless the caller
    // accepts B-T (the window's save, which then says so).
    void noRevocationDataNoLongTermSeal()
    {
        validation.refuse();
        const std::string out = path("no-data.pdf");
        QFile::remove(QString::fromStdString(out));
        int reached = 0;
        QCOMPARE(seal(path("plain.pdf"), out, FOLVEX_LEVEL_B_LT, &reached), int(FOLVEX_SEAL_REVOCATION));
        QCOMPARE(reached, -1);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(out)));
        QCOMPARE(seal(path("plain.pdf"), out, FOLVEX_LEVEL_B_LTA, &reached, true), int(FOLVEX_SEAL_OK));
        QCOMPARE(reached, int(FOLVEX_LEVEL_B_T));
        QVERIFY(pdfsig(out).find("Signature is Valid") != std::string::npos);
        QVERIFY(readFile(out).find("/DSS") == std::string::npos);
        validation.refuse(false);
    }

    // B-LTA: a document time stamp over the whole file that openssl ts accepts; renewing adds
    // fresh data and a second one, and every earlier signature stays valid.
    void documentTimestampAndRenewal()
    {
        const std::string out = path("b-lta.pdf");
        int reached = -1;
        QCOMPARE(seal(path("plain.pdf"), out, FOLVEX_LEVEL_B_LTA, &reached), int(FOLVEX_SEAL_OK));
        QCOMPARE(reached, int(FOLVEX_LEVEL_B_LTA));
        std::string bytes = readFile(out);
        QCOMPARE(tokenCount(bytes, "/ETSI.RFC3161"), 1);
        std::vector<Gap> gaps = signatureGaps(bytes);
        QCOMPARE(gaps.size(), size_t(2));
        QCOMPARE(gaps[1].signedBytes.size() + gaps[1].contents.size() * 2 + 2, bytes.size());
        writeFile(path("lta.data"), gaps[1].signedBytes);
        writeFile(path("lta.token"), gaps[1].contents);
        writeFile(path("tsa-chain.pem"), readFile(pki.issuingCert) + readFile(pki.keys.tsaCert));
        std::string said;
        QVERIFY2(runTool({"openssl", "ts", "-verify", "-data", path("lta.data"), "-in", path("lta.token"),
                          "-token_in", "-CAfile", pki.rootCert, "-untrusted", path("tsa-chain.pem")},
                         &said) == 0,
                 said.c_str());
        QVERIFY2(pdfsig(out).find("Signature is Valid") != std::string::npos, pdfsig(out).c_str());

        // Renewal: in place, a second document time stamp, the earlier bytes a prefix.
        const std::string before = bytes;
        QCOMPARE(ExtendPdfFile(out.c_str(), tsa->url().c_str()), int(FOLVEX_SEAL_OK));
        bytes = readFile(out);
        QVERIFY(bytes.size() > before.size() && bytes.compare(0, before.size(), before) == 0);
        QCOMPARE(tokenCount(bytes, "/ETSI.RFC3161"), 2);
        gaps = signatureGaps(bytes);
        QCOMPARE(gaps.size(), size_t(3));
        writeFile(path("lta2.data"), gaps[2].signedBytes);
        writeFile(path("lta2.token"), gaps[2].contents);
        QVERIFY2(runTool({"openssl", "ts", "-verify", "-data", path("lta2.data"), "-in", path("lta2.token"),
                          "-token_in", "-CAfile", pki.rootCert, "-untrusted", path("tsa-chain.pem")},
                         &said) == 0,
                 said.c_str());
        const std::string report = pdfsig(out);
        QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
        QVERIFY2(report.find("Signature is Invalid") == std::string::npos, report.c_str());
        QVERIFY2(runTool({"qpdf", "--check", out}, &said) == 0, said.c_str());
        // Each signature before the renewal has its VRI entry, the first document time stamp
        // included (the newest one's data comes with the next renewal).
        PoDoFo::PdfMemDocument doc;
        doc.Load(out.c_str());
        PoDoFo::PdfObject* vri = doc.GetCatalog()->GetIndirectKey("DSS")->GetIndirectKey("VRI");
        gaps.pop_back();
        for (const Gap& gap : gaps)
            QVERIFY2(vri->GetDictionary().HasKey(PoDoFo::PdfName(sha1Hex(gap.contents))),
                     sha1Hex(gap.contents).c_str());
    }

    // Renewal needs current data too: without it the copy stays as it was.
    void renewalWithoutDataChangesNothing()
    {
        const std::string out = path("b-lt-renew.pdf");
        int reached = -1;
        QCOMPARE(seal(path("plain.pdf"), out, FOLVEX_LEVEL_B_LT, &reached), int(FOLVEX_SEAL_OK));
        const std::string before = readFile(out);
        validation.refuse();
        QCOMPARE(ExtendPdfFile(out.c_str(), tsa->url().c_str()), int(FOLVEX_SEAL_REVOCATION));
        validation.refuse(false);
        QCOMPARE(readFile(out), before);
    }

    // A revoked station certificate never seals at a level that checks it; the answer says so.
    // (Last: the revocation stays in the test CA's records.)
    void revokedStationNeverSeals()
    {
        QVERIFY(revokeStationCertificate(pki));
        const std::string out = path("revoked.pdf");
        int reached = 0;
        QCOMPARE(seal(path("plain.pdf"), out, FOLVEX_LEVEL_B_LT, &reached, true), int(FOLVEX_SEAL_REVOKED));
        QCOMPARE(reached, -1);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(out)));
    }
};

QTEST_APPLESS_MAIN(tst_FolvexLongTerm)
#include "tst_FolvexLongTerm.moc"
