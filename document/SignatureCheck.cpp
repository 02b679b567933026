// Signature checking: the signature fields of the form, their byte ranges read straight from
// the file's bytes, the CMS signature verified over exactly those bytes, its algorithms, its
// time stamp and its signer's chain judged, and the revision it covers compared with the file
// as it is now.
#include "SignatureCheck.h"

#include "InputGuards.h"
#include "RevisionCompare.h"
#include "SourceFile.h"
#include "TimestampCheck.h"
#include "ValidationData.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <map>
#include <set>

namespace folvex {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};

// A signature dictionary and where it lives: its own object, or (when it is written into its
// field) the field's.
struct FoundSignature {
    QPDFObjectHandle dictionary;
    QPDFObjGen reference;
    bool insideField = false;
};

// Every signature dictionary of the form's fields, in field order, each once however many
// fields share it.
void collectSignatures(QPDFObjectHandle field, bool inheritedSig, std::set<QPDFObjGen>& seen,
                       std::set<QPDFObjGen>& seenSignatures, std::vector<FoundSignature>& signatures, int depth)
{
    // A field written into its parent's array appears only there, so only objects of their own
    // can be met twice.
    if (!field.isDictionary() || depth > 32 || (field.isIndirect() && !seen.insert(field.getObjGen()).second))
        return;
    bool isSig = inheritedSig;
    if (QPDFObjectHandle ft = field.getKey("/FT"); ft.isName())
        isSig = ft.getName() == "/Sig";
    if (isSig) {
        QPDFObjectHandle value = field.getKey("/V");
        if (value.isDictionary() && value.hasKey("/ByteRange") &&
            (!value.isIndirect() || seenSignatures.insert(value.getObjGen()).second)) {
            FoundSignature found;
            found.dictionary = value;
            found.insideField = !value.isIndirect();
            found.reference = found.insideField ? field.getObjGen() : value.getObjGen();
            signatures.push_back(found);
        }
    }
    if (QPDFObjectHandle kids = field.getKey("/Kids"); kids.isArray()) {
        for (QPDFObjectHandle& kid : kids.getArrayAsVector())
            collectSignatures(kid, isSig, seen, seenSignatures, signatures, depth + 1);
    }
}

bool isPdfSpace(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// Whether the "%%EOF" at `at` closes a revision: it follows "startxref" and an offset, each
// on a line of its own. A "%%EOF" anywhere else (inside a stream, a string or a comment) ends
// nothing.
bool closesRevision(std::string_view bytes, size_t at)
{
    size_t i = at;
    if (i == 0 || (bytes[i - 1] != '\n' && bytes[i - 1] != '\r'))
        return false;
    while (i > 0 && isPdfSpace(bytes[i - 1]))
        --i;
    const size_t digitsEnd = i;
    while (i > 0 && bytes[i - 1] >= '0' && bytes[i - 1] <= '9')
        --i;
    if (i == digitsEnd || i == 0 || (bytes[i - 1] != '\n' && bytes[i - 1] != '\r'))
        return false;
    while (i > 0 && isPdfSpace(bytes[i - 1]))
        --i;
    static constexpr std::string_view keyword = "startxref";
    return i >= keyword.size() && bytes.compare(i - keyword.size(), keyword.size(), keyword) == 0;
}

// Ends of the file's revisions: just past each "%%EOF" that closes one, and its line end.
std::vector<size_t> revisionEnds(std::string_view bytes)
{
    std::vector<size_t> ends;
    for (size_t at = bytes.find("%%EOF"); at != std::string_view::npos; at = bytes.find("%%EOF", at + 5)) {
        if (!closesRevision(bytes, at))
            continue;
        size_t end = at + 5;
        while (end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n'))
            ++end;
        ends.push_back(end);
    }
    return ends;
}

bool onlyWhitespace(std::string_view bytes, size_t from)
{
    for (size_t i = from; i < bytes.size(); ++i) {
        if (!isPdfSpace(bytes[i]))
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string subjectLine(X509* cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0,
                                   XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return std::string();
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length > 0 ? length : 0));
}

std::string signingTime(CMS_SignerInfo* signer)
{
    const int at = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    if (at < 0)
        return std::string();
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, at), 0);
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return std::string();
    struct tm tm = {};
    if (ASN1_TIME_to_tm(reinterpret_cast<ASN1_TIME*>(value->value.asn1_string), &tm) != 1)
        return std::string();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// A PDF date ("D:YYYYMMDDHHmmSS" with an optional offset) in the same form as the signing
// time, or as written when it is not one.
std::string readableDate(const std::string& pdfDate)
{
    std::string d = pdfDate.compare(0, 2, "D:") == 0 ? pdfDate.substr(2) : pdfDate;
    if (d.size() < 14 || d.find_first_not_of("0123456789") < 14)
        return pdfDate;
    std::string text = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + d.substr(8, 2) +
                       ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
    const std::string zone = d.substr(14);
    if (zone.empty() || zone[0] == 'Z')
        return text + (zone.empty() ? "" : " UTC");
    if ((zone[0] == '+' || zone[0] == '-') && zone.size() >= 3) {
        std::string offset = zone.substr(0, 3);
        if (zone.size() >= 6 && zone[3] == '\'')
            offset += ":" + zone.substr(4, 2);
        if (offset == "+00" || offset == "+00:00" || offset == "-00:00")
            return text + " UTC";
        return text + " UTC" + offset;
    }
    return text;
}

// Whether the signer's signing-certificate attribute, when it has one, names the certificate
// the signature was verified with: without this check the certificate in the signature could
// be swapped for another with the same key and a different name.
bool signingCertificateHolds(CMS_SignerInfo* signer)
{
    X509* cert = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
    if (!cert)
        return false;
    // At most one attribute of each kind, with exactly one value; found is null without one.
    auto attribute = [&](int nid, const ASN1_STRING*& found) {
        found = nullptr;
        const int at = CMS_signed_get_attr_by_NID(signer, nid, -1);
        if (at < 0)
            return true;
        X509_ATTRIBUTE* attr = CMS_signed_get_attr(signer, at);
        if (CMS_signed_get_attr_by_NID(signer, nid, at) >= 0 || X509_ATTRIBUTE_count(attr) != 1)
            return false;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
        if (!value || value->type != V_ASN1_SEQUENCE)
            return false;
        found = value->value.sequence;
        return true;
    };
    const ASN1_STRING* v1 = nullptr;
    const ASN1_STRING* v2 = nullptr;
    if (!attribute(NID_id_smime_aa_signingCertificate, v1) || !attribute(NID_id_smime_aa_signingCertificateV2, v2))
        return false;
    if (!v1 && !v2)
        return true;
    ESS_SIGNING_CERT* ss = nullptr;
    ESS_SIGNING_CERT_V2* ssv2 = nullptr;
    bool ok = true;
    if (v1) {
        const unsigned char* p = ASN1_STRING_get0_data(v1);
        ss = d2i_ESS_SIGNING_CERT(nullptr, &p, ASN1_STRING_length(v1));
        ok = ss != nullptr;
    }
    if (ok && v2) {
        const unsigned char* p = ASN1_STRING_get0_data(v2);
        ssv2 = d2i_ESS_SIGNING_CERT_V2(nullptr, &p, ASN1_STRING_length(v2));
        ok = ssv2 != nullptr;
    }
    STACK_OF(X509)* chain = ok ? sk_X509_new_null() : nullptr;
    ok = chain && sk_X509_push(chain, cert) > 0 && OSSL_ESS_check_signing_certs(ss, ssv2, chain, 1) == 1;
    sk_X509_free(chain);
    ESS_SIGNING_CERT_free(ss);
    ESS_SIGNING_CERT_V2_free(ssv2);
    return ok;
}

bool hasSigningCertificateAttribute(CMS_SignerInfo* signer)
{
    return CMS_signed_get_attr_by_NID(signer, NID_id_smime_aa_signingCertificate, -1) >= 0 ||
           CMS_signed_get_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2, -1) >= 0;
}

// The DER time-stamp tokens in the signer's unsigned attributes.
std::vector<std::string> timestampTokens(CMS_SignerInfo* signer)
{
    std::vector<std::string> tokens;
    for (int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1); at >= 0;
         at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, at)) {
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, at), 0);
        if (!value || value->type != V_ASN1_SEQUENCE) {
            tokens.emplace_back();  // unreadable: reported as a broken time stamp
            continue;
        }
        const ASN1_STRING* token = value->value.sequence;
        tokens.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(token)),
                            static_cast<size_t>(ASN1_STRING_length(token)));
    }
    return tokens;
}

struct CheckContext {
    const TrustStore& trust;
    STACK_OF(X509) * dssCertificates;
    const ValidationData& dss;
};

struct X509StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

// Whether a string value of an object read straight from the file's bytes was written as a
// hex string there: it starts where it was parsed. Unknown (true) for an object read from an
// object stream, whose offsets are not the file's.
bool writtenAsHex(std::string_view bytes, QPDFObjectHandle string, bool readFromFile)
{
    if (!readFromFile)
        return true;
    const qpdf_offset_t at = string.getParsedOffset();
    return at >= 0 && static_cast<size_t>(at) < bytes.size() && bytes[static_cast<size_t>(at)] == '<';
}

// sig: the signature dictionary; readFromFile: whether the object it is written in is read
// straight from the file's bytes.
void checkOne(std::string_view bytes, QPDFObjectHandle sig, bool readFromFile, const std::vector<size_t>& ends,
              const CheckContext& context, SignatureReport& report)
{
    report.revisionCount = static_cast<int>(ends.size());
    auto fail = [&](const std::string& problem) { report.problems.push_back(problem); };
    if (QPDFObjectHandle sub = sig.getKey("/SubFilter"); sub.isName())
        report.subFilter = sub.getName().substr(1);
    if (QPDFObjectHandle m = sig.getKey("/M"); m.isString() && !m.isIndirect() && !writtenAsHex(bytes, m, readFromFile))
        report.time = readableDate(m.getUTF8Value());

    QPDFObjectHandle rangeObject = sig.getKey("/ByteRange");
    if (!rangeObject.isArray() || rangeObject.getArrayNItems() != 4)
        return fail("the signature has no usable byte range");
    long long range[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle value = rangeObject.getArrayItem(i);
        if (value.isIndirect() || !value.isInteger())
            return fail("the signature has no usable byte range");
        range[i] = value.getIntValue();
    }
    const long long size = static_cast<long long>(bytes.size());
    // Compared without sums, so that no value a file can hold overflows.
    if (range[0] != 0 || range[1] <= 0 || range[1] >= size || range[2] <= range[1] + 1 || range[2] > size ||
        range[3] < 0 || range[3] > size - range[2])
        return fail("the signature's byte range does not fit the file");
    report.signedLength = range[2] + range[3];
    report.coversWholeFile = onlyWhitespace(bytes, static_cast<size_t>(report.signedLength));
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] == static_cast<size_t>(report.signedLength))
            report.revision = static_cast<int>(i) + 1;
    }

    // The gap between the two ranges is exactly the hex string that holds the signature.
    const size_t gapStart = static_cast<size_t>(range[1]);
    const size_t gapEnd = static_cast<size_t>(range[2]);
    if (bytes[gapStart] != '<' || bytes[gapEnd - 1] != '>')
        return fail("the signed bytes leave out more than the signature");
    std::string der;
    int high = -1;
    for (size_t i = gapStart + 1; i + 1 < gapEnd; ++i) {
        const char c = bytes[i];
        if (isPdfSpace(c))
            continue;
        const int v = hexValue(c);
        if (v < 0)
            return fail("the signed bytes leave out more than the signature");
        if (high < 0) {
            high = v;
        } else {
            der.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        der.push_back(static_cast<char>(high * 16));  // an odd last digit is followed by 0
    // ...and that hex string is this signature's own /Contents: a gap over some other hex
    // string would leave the real /Contents, or whatever the gap holds, outside the check.
    QPDFObjectHandle contents = sig.getKey("/Contents");
    if (!contents.isString() || contents.isIndirect() || !writtenAsHex(bytes, contents, readFromFile) ||
        contents.getStringValue() != der)
        return fail("the signed bytes leave out more than the signature");
    // The signed bytes, read where they are: the file before the gap and after it.
    const ByteSpans content{bytes.substr(0, gapStart), bytes.substr(gapEnd, static_cast<size_t>(range[3]))};
    if (gapStart + static_cast<size_t>(range[3]) > static_cast<size_t>(INT_MAX))
        return fail("the signed bytes are too long to check");

    if (report.subFilter == "ETSI.RFC3161") {
        // A document time stamp: the token's imprint is over the revision's signed bytes.
        report.documentTimestamp = true;
        const TokenVerdict token =
            checkTimestampToken(der, content, context.trust, context.dssCertificates, context.dss.crls,
                                context.dss.ocspResponses);
        if (!token.sound)
            return fail(token.problem);
        report.intact = true;
        report.signer = token.authority;
        report.trusted = token.trusted;
        report.trustNote = token.why;
        report.time = token.time;
        report.timestamp = token.time;
        report.timeProven = token.trusted;
        return;
    }

    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail("the signature cannot be read");
    std::unique_ptr<BIO, BioFree> data(newSpansBio(content));
    if (!data)
        return fail("the signature cannot be checked");
    report.intact = CMS_verify(cms.get(), context.dssCertificates, nullptr, data.get(), nullptr,
                               CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    if (!report.intact)
        fail("the signed bytes do not match the signature");

    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    const int signerCount = signers ? sk_CMS_SignerInfo_num(signers) : 0;
    if (signerCount == 0) {
        report.intact = false;
        return fail("the signature has no signer");
    }
    for (int i = 0; report.intact && i < signerCount; ++i) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, i);
        if (!signingCertificateHolds(signer)) {
            report.intact = false;
            fail("the signing-certificate attribute names another certificate");
        } else if (report.subFilter == "ETSI.CAdES.detached" && !hasSigningCertificateAttribute(signer)) {
            // Without it the certificate could be swapped for another with the same key.
            report.intact = false;
            fail("no signing-certificate attribute");
        }
    }
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    X509* signerCert = nullptr;
    CMS_SignerInfo_get0_algs(signer, nullptr, &signerCert, nullptr, nullptr);
    if (signerCert)
        report.signer = subjectLine(signerCert);
    for (int i = 0; i < signerCount; ++i) {
        X509* cert = nullptr;
        CMS_SignerInfo* one = sk_CMS_SignerInfo_value(signers, i);
        CMS_SignerInfo_get0_algs(one, nullptr, &cert, nullptr, nullptr);
        const std::string weak = weakSignerAlgorithms(one, cert);
        if (!weak.empty()) {
            fail("weak algorithm: " + weak);
            break;
        }
    }
    if (report.time.empty())
        report.time = signingTime(signer);

    // Every certificate the file offers may help build a chain.
    std::unique_ptr<STACK_OF(X509), X509StackFree> offered(CMS_get1_certs(cms.get()));
    if (!offered)
        offered.reset(sk_X509_new_null());
    for (int i = 0; offered && context.dssCertificates && i < sk_X509_num(context.dssCertificates); ++i) {
        X509* cert = sk_X509_value(context.dssCertificates, i);
        if (X509_up_ref(cert) == 1 && sk_X509_push(offered.get(), cert) <= 0)
            X509_free(cert);
    }

    time_t provenAt = 0;
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
    for (const std::string& tokenDer : timestampTokens(signer)) {
        const std::string stamped = value ? std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                                        static_cast<size_t>(ASN1_STRING_length(value)))
                                          : std::string();
        const TokenVerdict token =
            checkTimestampToken(tokenDer, stamped, context.trust, offered.get(), context.dss.crls,
                                context.dss.ocspResponses);
        if (!token.sound) {
            fail(token.problem);
            break;
        }
        if (!report.timestamp.empty())
            continue;  // the first sound token is the one shown
        report.timestamp = token.time;
        report.timestampAuthority = token.authority;
        report.timestampTrusted = token.trusted;
        report.timestampNote = token.why;
        if (token.trusted) {
            report.timeProven = true;
            report.time = token.time;
            provenAt = token.when;
        }
    }

    const TrustVerdict trust = context.trust.judge(signerCert, offered.get(), context.dss.crls, provenAt,
                                                   context.dss.ocspResponses);
    report.trusted = trust.trusted;
    report.trustNote = trust.why;
}

// A dictionary's entry; null for anything that is not a dictionary.
QPDFObjectHandle entry(QPDFObjectHandle o, const char* key)
{
    return o.isDictionary() ? o.getKey(key) : QPDFObjectHandle::newNull();
}

// The signature dictionary as a qpdf object of the given revision (or of the file as it is).
QPDFObjectHandle signatureIn(QPDF& pdf, const FoundSignature& found)
{
    QPDFObjectHandle o = pdf.getObjectByID(found.reference.getObj(), found.reference.getGen());
    if (found.insideField)
        o = entry(o, "/V");
    return o.isDictionary() ? o : QPDFObjectHandle::newNull();
}

// The certification level a signature dictionary declares: /Reference with the DocMDP
// transform, /P 1-3 (2 when missing); 0 for none.
int docMdpOf(QPDFObjectHandle sig)
{
    QPDFObjectHandle references = entry(sig, "/Reference");
    if (!references.isArray())
        return 0;
    for (int i = 0; i < references.getArrayNItems() && i < 64; ++i) {
        QPDFObjectHandle ref = references.getArrayItem(i);
        if (!entry(ref, "/TransformMethod").isNameAndEquals("/DocMDP"))
            continue;
        QPDFObjectHandle p = entry(entry(ref, "/TransformParams"), "/P");
        if (!p.isInteger())
            return 2;
        const long long level = p.getIntValue();
        return level >= 1 && level <= 3 ? static_cast<int>(level) : 1;
    }
    return 0;
}

// The evidence file specifications a signature dictionary lists.
std::vector<QPDFObjectHandle> evidenceOf(QPDFObjectHandle sig)
{
    std::vector<QPDFObjectHandle> specs;
    QPDFObjectHandle list = entry(sig, "/PenEvidence");
    for (int i = 0; list.isArray() && i < list.getArrayNItems() && i < 4096; ++i) {
        QPDFObjectHandle spec = list.getArrayItem(i);
        if (spec.isDictionary() && spec.hasKey("/EF"))
            specs.push_back(spec);
    }
    return specs;
}

void concludeReport(SignatureReport& report)
{
    if (!report.problems.empty())
        report.finding = report.problems.front();
    else if (!report.changes.empty())
        report.finding = "changed after signing: " + report.changes.front();
    if (!report.finding.empty()) {
        report.status = 1;
    } else if (!report.trusted) {
        report.status = 3;
        report.finding = (report.documentTimestamp ? "time-stamp authority not trusted (" : "signer not trusted (") +
                         report.trustNote + ")";
    } else if (!report.timestampAuthority.empty() && !report.timestampTrusted) {
        report.status = 3;
        report.finding = "time-stamp authority not trusted (" + report.timestampNote + "), the time is unproven";
    } else {
        report.status = 0;
    }
    report.valid = report.status != 1;
}

// Whether the editing library can find the file's cross-reference section at all: it looks
// for "startxref" (or the misspelt "startref") only among the last 512 bytes and refuses the
// file without one. Asked first, so that such a file is refused at once instead of after
// every other reader has searched the whole of it in vain.
bool endNamesCrossReference(std::string_view bytes)
{
    const std::string_view tail = bytes.substr(bytes.size() > 1024 ? bytes.size() - 1024 : 0);
    return tail.find("startxref") != std::string_view::npos || tail.find("startref") != std::string_view::npos;
}

}  // namespace

bool parserCanRead(std::string_view bytes)
{
    return documentWithinParserLimits(bytes.data(), bytes.size());
}

bool checkSignatures(std::string_view bytes, std::vector<SignatureReport>& reports)
{
    return checkSignatures(bytes, TrustAnchors(), reports);
}

bool checkSignatures(std::string_view bytes, const TrustAnchors& anchors, std::vector<SignatureReport>& reports)
{
    reports.clear();
    try {
        if (bytes.empty() || bytes.size() > kMaxFileBytes || !endNamesCrossReference(bytes))
            return false;
        // The guard reads the whole file with qpdf; what it read is the file as it is now,
        // compared below with each signed revision, so the file is parsed by qpdf only once.
        std::unique_ptr<QPDF> now = openWithinParserLimits(bytes.data(), bytes.size());
        if (!now)
            return false;
        std::vector<FoundSignature> signatures;
        QPDFObjectHandle form = now->getTrailer().getKey("/Root").getKey("/AcroForm");
        if (QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
            fields.isArray()) {
            std::set<QPDFObjGen> seen;
            std::set<QPDFObjGen> seenSignatures;
            for (QPDFObjectHandle& field : fields.getArrayAsVector())
                collectSignatures(field, false, seen, seenSignatures, signatures, 0);
        }
        const std::map<QPDFObjGen, QPDFXRefEntry> xref = now->getXRefTable();
        const std::vector<size_t> ends = revisionEnds(bytes);
        // Anything but whitespace after the last revision is read by some readers as more
        // of the document, and is covered by no signature.
        const bool trailingBytes = !ends.empty() && !onlyWhitespace(bytes, ends.back());

        const ValidationData dss = now ? readDocumentSecurityStore(*now) : ValidationData();
        std::unique_ptr<STACK_OF(X509), X509StackFree> dssCertificates(certificatesFromDer(dss.certificates));
        const TrustStore trust(anchors);
        const CheckContext context{trust, dssCertificates.get(), dss};

        std::vector<std::vector<QPDFObjGen>> evidenceNow(signatures.size());
        for (size_t i = 0; i < signatures.size(); ++i) {
            SignatureReport report;
            auto entry = xref.find(signatures[i].reference);
            const bool readFromFile = entry != xref.end() && entry->second.getType() == 1;
            checkOne(bytes, signatures[i].dictionary, readFromFile, ends, context, report);
            if (now) {
                for (QPDFObjectHandle spec : evidenceOf(signatureIn(*now, signatures[i]))) {
                    if (spec.isIndirect())
                        evidenceNow[i].push_back(spec.getObjGen());
                }
            }
            reports.push_back(report);
        }

        for (size_t i = 0; i < reports.size(); ++i) {
            SignatureReport& report = reports[i];
            if (report.signedLength == 0) {
                concludeReport(report);
                continue;
            }
            report.laterRevisions = !report.coversWholeFile;
            // What the signature says about itself is read from the revision it covers, so
            // that a later update cannot add evidence or loosen its permissions.
            std::unique_ptr<QPDF> signedRevision;
            if (!report.coversWholeFile && report.revision > 0)
                signedRevision = openRevision(bytes, static_cast<size_t>(report.signedLength));
            QPDF* own = report.coversWholeFile ? now.get() : signedRevision.get();
            QPDFObjectHandle sig = own ? signatureIn(*own, signatures[i]) : QPDFObjectHandle::newNull();
            report.docMdp = docMdpOf(sig);
            report.evidenceCount = static_cast<int>(evidenceOf(sig).size());

            if (!report.coversWholeFile) {
                if (report.revision == 0) {
                    report.problems.push_back("the signed bytes end inside a revision");
                } else if (!signedRevision || !now) {
                    report.changes.push_back("the file, which cannot be compared with the signed revision");
                } else {
                    ChangePermissions allowed;
                    allowed.docMdp = report.docMdp;
                    for (size_t j = 0; j < reports.size(); ++j) {
                        const bool later = reports[j].coversWholeFile ||
                                           (reports[j].revision > report.revision);
                        if (j != i && later)
                            allowed.laterEvidence.insert(evidenceNow[j].begin(), evidenceNow[j].end());
                    }
                    report.changes = disallowedChanges(*signedRevision, *now, allowed);
                }
                if (trailingBytes)
                    report.changes.push_back("bytes after the end of the last revision");
                if (report.docMdp == 1)
                    report.problems.push_back("certified with no changes allowed, but the file was changed after it");
            }
            concludeReport(report);
        }
        return true;
    } catch (...) {
        reports.clear();
        return false;
    }
}

bool certificationForbidsChanges(std::string_view bytes)
{
    std::unique_ptr<QPDF> pdf = openRevision(bytes, bytes.size());
    if (!pdf)
        return false;
    try {
        QPDFObjectHandle sig = entry(entry(entry(pdf->getTrailer(), "/Root"), "/Perms"), "/DocMDP");
        return docMdpOf(sig) == 1;
    } catch (...) {
        return false;
    }
}

}  // namespace folvex
