// Signature checking: the signature fields of the form, their byte ranges read straight from
// the file's bytes, and the CMS signature verified over exactly those bytes. Certificates are
// not judged against a trust list here; "valid" means the signed bytes are unchanged and
// were signed by the key of the certificate the signature names.
#include "SignatureCheck.h"

#include "InputGuards.h"
#include "Timestamp.h"

#include <podofo.h>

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
#include <set>

namespace folvex {

using namespace PoDoFo;

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};

PdfObject* resolve(PdfMemDocument& doc, PdfObject* object)
{
    int hops = 0;
    while (object && object->IsReference() && hops++ < 32)
        object = doc.GetObjects().GetObject(object->GetReference());
    return object;
}

// Every signature dictionary of the form's fields, in field order, each once.
void collectSignatures(PdfMemDocument& doc, PdfObject* field, bool inheritedSig, std::set<PdfObject*>& seen,
                       std::vector<PdfObject*>& signatures, int depth)
{
    field = resolve(doc, field);
    if (!field || !field->IsDictionary() || depth > 32 || !seen.insert(field).second)
        return;
    PdfDictionary& dict = field->GetDictionary();
    bool isSig = inheritedSig;
    if (PdfObject* ft = dict.GetKey("FT"); ft && ft->IsName())
        isSig = ft->GetName() == PdfName("Sig");
    if (isSig) {
        PdfObject* value = resolve(doc, dict.GetKey("V"));
        if (value && value->IsDictionary() && value->GetDictionary().HasKey("ByteRange"))
            signatures.push_back(value);
    }
    if (PdfObject* kids = resolve(doc, dict.GetKey("Kids")); kids && kids->IsArray()) {
        for (PdfObject& kid : kids->GetArray())
            collectSignatures(doc, &kid, isSig, seen, signatures, depth + 1);
    }
}

bool isPdfSpace(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// Whether the "%%EOF" at `at` closes a revision: it follows "startxref" and an offset, each
// on a line of its own. A "%%EOF" anywhere else (inside a stream, a string or a comment) ends
// nothing.
bool closesRevision(const std::string& bytes, size_t at)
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
    static const std::string keyword = "startxref";
    return i >= keyword.size() && bytes.compare(i - keyword.size(), keyword.size(), keyword) == 0;
}

// Ends of the file's revisions: just past each "%%EOF" that closes one, and its line end.
std::vector<size_t> revisionEnds(const std::string& bytes)
{
    std::vector<size_t> ends;
    for (size_t at = bytes.find("%%EOF"); at != std::string::npos; at = bytes.find("%%EOF", at + 5)) {
        if (!closesRevision(bytes, at))
            continue;
        size_t end = at + 5;
        while (end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n'))
            ++end;
        ends.push_back(end);
    }
    return ends;
}

bool onlyLineEnds(const std::string& bytes, size_t from)
{
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != ' ')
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

// The time of the signer's time-stamp token, when it stamps this signer's signature value.
std::string timestampOf(CMS_SignerInfo* signer)
{
    const int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    if (at < 0)
        return std::string();
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, at), 0);
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(signer);
    if (!value || value->type != V_ASN1_SEQUENCE || !signature)
        return std::string();
    unsigned char digest[32];
    SHA256(ASN1_STRING_get0_data(signature), static_cast<size_t>(ASN1_STRING_length(signature)), digest);
    const ASN1_STRING* token = value->value.sequence;
    std::string time;
    if (!readTimestamp(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(token)),
                                   static_cast<size_t>(ASN1_STRING_length(token))),
                       std::string(reinterpret_cast<const char*>(digest), sizeof digest), time))
        return std::string();
    return time;
}

void checkOne(const std::string& bytes, PdfMemDocument& doc, PdfObject* signature,
              const std::vector<size_t>& ends, SignatureReport& report)
{
    PdfDictionary& sig = signature->GetDictionary();
    report.revisionCount = static_cast<int>(ends.size());
    if (PdfObject* sub = sig.GetKey("SubFilter"); sub && sub->IsName())
        report.subFilter = sub->GetName().GetName();
    if (PdfObject* list = resolve(doc, sig.GetKey("PenEvidence")); list && list->IsArray()) {
        for (PdfObject& entry : list->GetArray()) {
            PdfObject* spec = resolve(doc, &entry);
            if (spec && spec->IsDictionary() && spec->GetDictionary().HasKey("EF"))
                ++report.evidenceCount;
        }
    }
    if (PdfObject* m = sig.GetKey("M"); m && m->IsString())
        report.time = readableDate(m->GetString().GetStringUtf8());

    PdfObject* rangeObject = resolve(doc, sig.GetKey("ByteRange"));
    if (!rangeObject || !rangeObject->IsArray() || rangeObject->GetArray().size() != 4)
        return;
    long long range[4];
    for (int i = 0; i < 4; ++i) {
        const PdfObject& value = rangeObject->GetArray()[static_cast<size_t>(i)];
        if (!value.IsNumber())
            return;
        range[i] = value.GetNumber();
    }
    const long long size = static_cast<long long>(bytes.size());
    // Compared without sums, so that no value a file can hold overflows.
    if (range[0] != 0 || range[1] <= 0 || range[1] >= size || range[2] <= range[1] + 1 || range[2] > size ||
        range[3] < 0 || range[3] > size - range[2])
        return;
    report.signedLength = range[2] + range[3];
    report.coversWholeFile = onlyLineEnds(bytes, static_cast<size_t>(report.signedLength));
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] == static_cast<size_t>(report.signedLength))
            report.revision = static_cast<int>(i) + 1;
    }

    // The gap between the two ranges is exactly the hex string that holds the signature.
    const size_t gapStart = static_cast<size_t>(range[1]);
    const size_t gapEnd = static_cast<size_t>(range[2]);
    if (bytes[gapStart] != '<' || bytes[gapEnd - 1] != '>')
        return;
    std::string der;
    int high = -1;
    for (size_t i = gapStart + 1; i + 1 < gapEnd; ++i) {
        const char c = bytes[i];
        if (isPdfSpace(c))
            continue;
        const int v = hexValue(c);
        if (v < 0)
            return;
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
    PdfObject* contents = sig.GetKey("Contents");
    if (!contents || !contents->IsHexString() ||
        contents->GetString().GetLength() != static_cast<pdf_long>(der.size()) ||
        std::memcmp(contents->GetString().GetString(), der.data(), der.size()) != 0)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return;
    const std::string content =
        bytes.substr(0, gapStart) + bytes.substr(gapEnd, static_cast<size_t>(range[3]));
    // A memory buffer's length is an int: a longer one would be checked over a part only.
    if (content.size() > static_cast<size_t>(INT_MAX))
        return;
    std::unique_ptr<BIO, BioFree> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!data)
        return;
    report.valid = CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                              CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;

    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    for (int i = 0; report.valid && signers && i < sk_CMS_SignerInfo_num(signers); ++i) {
        if (!signingCertificateHolds(sk_CMS_SignerInfo_value(signers, i)))
            report.valid = false;
    }
    if (signers && sk_CMS_SignerInfo_num(signers) > 0) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
        const std::string when = signingTime(signer);
        if (!when.empty())
            report.time = when;
        report.timestamp = timestampOf(signer);
    }
    STACK_OF(X509)* certs = CMS_get0_signers(cms.get());
    if (certs && sk_X509_num(certs) > 0)
        report.signer = subjectLine(sk_X509_value(certs, 0));
    sk_X509_free(certs);
}

}  // namespace

bool parserCanRead(const std::string& bytes)
{
    return documentWithinParserLimits(bytes.data(), bytes.size());
}

bool checkSignatures(const std::string& bytes, std::vector<SignatureReport>& reports)
{
    reports.clear();
    try {
        if (!parserCanRead(bytes))
            return false;
        PdfMemDocument doc;
        doc.LoadFromBuffer(bytes.data(), static_cast<long>(bytes.size()));
        std::vector<PdfObject*> signatures;
        PdfObject* form = resolve(doc, doc.GetCatalog()->GetDictionary().GetKey("AcroForm"));
        if (form && form->IsDictionary()) {
            if (PdfObject* fields = resolve(doc, form->GetDictionary().GetKey("Fields"));
                fields && fields->IsArray()) {
                std::set<PdfObject*> seen;
                for (PdfObject& field : fields->GetArray())
                    collectSignatures(doc, &field, false, seen, signatures, 0);
            }
        }
        const std::vector<size_t> ends = revisionEnds(bytes);
        for (PdfObject* signature : signatures) {
            SignatureReport report;
            checkOne(bytes, doc, signature, ends, report);
            reports.push_back(report);
        }
        return true;
    } catch (...) {
        reports.clear();
        return false;
    }
}

}  // namespace folvex
