// Hand-written updates and OpenSSL signatures for the verifier's tests.
#include "tests/support/SignedFixtures.h"

#include <podofo.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace fixtures {

namespace {

using namespace PoDoFo;

struct Loaded {
    PdfMemDocument doc;
    explicit Loaded(const std::string& pdf)
    {
        PdfError::EnableLogging(false);
        doc.LoadFromBuffer(pdf.data(), static_cast<long>(pdf.size()));
    }
};

std::string textOf(const PdfObject& o)
{
    std::string s;
    o.ToString(s);
    return s;
}

PdfObject* firstPage(PdfMemDocument& doc)
{
    return doc.GetPage(0)->GetObject();
}

bool writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string tempPath(const std::string& name)
{
    char pattern[] = "/tmp/penvora-fixture-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return dir ? std::string(dir) + "/" + name : std::string();
}

// A time-stamp token from "openssl ts -reply" over data.
bool timestampToken(const std::string& config, const std::string& data, std::string& token)
{
    const std::string file = tempPath("data");
    if (file.empty() || !writeBytes(file, data))
        return false;
    const std::string query = file + ".tsq", reply = file + ".tsr";
    std::string ignored;
    if (runTool({"openssl", "ts", "-query", "-data", file, "-sha256", "-cert", "-out", query}, &ignored) != 0 ||
        runTool({"openssl", "ts", "-reply", "-config", config, "-queryfile", query, "-token_out", "-out", reply},
                &ignored) != 0)
        return false;
    token = readBytes(reply);
    return !token.empty();
}

template <class T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};

// A detached CMS signature over content as the standard asks.
bool cmsSignature(const std::string& content, const SignSpec& spec, std::string& der)
{
    BIO* certIn = BIO_new_file(spec.certPem.c_str(), "r");
    BIO* keyIn = BIO_new_file(spec.keyPem.c_str(), "r");
    X509* cert = certIn ? PEM_read_bio_X509(certIn, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyIn ? PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(certIn);
    BIO_free(keyIn);
    STACK_OF(X509)* chain = sk_X509_new_null();
    if (!spec.chainPem.empty()) {
        if (BIO* in = BIO_new_file(spec.chainPem.c_str(), "r")) {
            while (X509* c = PEM_read_bio_X509(in, nullptr, nullptr, nullptr))
                sk_X509_push(chain, c);
            BIO_free(in);
        }
    }
    bool ok = false;
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    CMS_ContentInfo* cms = cert && key ? CMS_sign(nullptr, nullptr, chain, nullptr, flags) : nullptr;
    CMS_SignerInfo* signer =
        cms ? CMS_add1_signer(cms, cert, key, EVP_get_digestbyname(spec.digest.c_str()),
                              flags | (spec.signingCertificate ? CMS_CADES : 0))
            : nullptr;
    BIO* data = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    if (signer && data && CMS_final(cms, data, nullptr, flags) == 1) {
        ok = true;
        if (!spec.tsaConfig.empty()) {
            const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
            std::string stamped(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                static_cast<size_t>(ASN1_STRING_length(value)));
            if (spec.stampOtherBytes)
                stamped = "some other bytes";
            std::string token;
            ok = timestampToken(spec.tsaConfig, stamped, token) &&
                 CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                               token.data(), static_cast<int>(token.size())) == 1;
        }
        unsigned char* out = nullptr;
        const int length = ok ? i2d_CMS_ContentInfo(cms, &out) : 0;
        ok = length > 0;
        if (ok)
            der.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
        OPENSSL_free(out);
    }
    BIO_free(data);
    CMS_ContentInfo_free(cms);
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    return ok;
}

// Fills the byte range placeholder and the reserved space of the last signature in pdf.
std::string fillSignature(std::string pdf, const SignSpec& spec)
{
    const size_t rangeAt = pdf.rfind("/ByteRange [");
    const size_t contentsAt = pdf.find("/Contents <", rangeAt == std::string::npos ? 0 : rangeAt);
    if (rangeAt == std::string::npos || contentsAt == std::string::npos)
        return std::string();
    const size_t gapStart = contentsAt + 10;
    const size_t gapEnd = pdf.find('>', gapStart) + 1;
    const size_t rangeOpen = rangeAt + 11;
    const size_t rangeClose = pdf.find(']', rangeOpen);
    const std::string numbers = "[0 " + std::to_string(gapStart) + " " + std::to_string(gapEnd) + " " +
                                std::to_string(pdf.size() - gapEnd);
    if (numbers.size() > rangeClose - rangeOpen)
        return std::string();
    pdf.replace(rangeOpen, rangeClose - rangeOpen, numbers + std::string(rangeClose - rangeOpen - numbers.size(), ' '));
    const std::string content = pdf.substr(0, gapStart) + pdf.substr(gapEnd);
    std::string der;
    const bool ok = spec.documentTimestamp ? timestampToken(spec.tsaConfig, content, der) : cmsSignature(content, spec, der);
    const std::string h = hex(der);
    if (!ok || h.size() > gapEnd - gapStart - 2)
        return std::string();
    pdf.replace(gapStart + 1, h.size(), h);
    return pdf;
}

}  // namespace

std::string appendObjects(const std::string& pdf, const std::map<unsigned, std::string>& objects)
{
    Loaded l(pdf);
    const size_t startxref = pdf.rfind("startxref");
    const long long previous = std::atoll(pdf.c_str() + startxref + 9);
    unsigned size = nextObjectNumber(pdf);
    for (const auto& [n, text] : objects)
        size = std::max(size, n + 1);
    std::string out = pdf;
    if (out.back() != '\n')
        out += "\n";
    std::string table;
    for (const auto& [n, text] : objects) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
        table += std::to_string(n) + " 1\n" + entry;
        out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    }
    const size_t xref = out.size();
    std::string trailer = "/Size " + std::to_string(size) + " /Root " + textOf(l.doc.GetCatalog()->Reference()) +
                          " /Prev " + std::to_string(previous);
    // The last trailer's own /Info (the editing library would invent one where there is none).
    const size_t lastTrailer = pdf.rfind("trailer");
    const size_t infoAt = lastTrailer == std::string::npos ? std::string::npos : pdf.find("/Info", lastTrailer);
    if (infoAt != std::string::npos) {
        unsigned number = 0, generation = 0;
        if (std::sscanf(pdf.c_str() + infoAt, "/Info %u %u R", &number, &generation) == 2)
            trailer += " /Info " + std::to_string(number) + " " + std::to_string(generation) + " R";
    }
    out += "xref\n" + table + "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

unsigned nextObjectNumber(const std::string& pdf)
{
    Loaded l(pdf);
    unsigned next = 1;
    for (PdfObject* o : l.doc.GetObjects())
        next = std::max(next, static_cast<unsigned>(o->Reference().ObjectNumber()) + 1);
    return next;
}

unsigned firstPageNumber(const std::string& pdf)
{
    Loaded l(pdf);
    return static_cast<unsigned>(firstPage(l.doc)->Reference().ObjectNumber());
}

std::string objectText(const std::string& pdf, unsigned number)
{
    Loaded l(pdf);
    PdfObject* o = l.doc.GetObjects().GetObject(PdfReference(number, 0));
    return o ? textOf(*o) : std::string();
}

std::string withPageContentReplaced(const std::string& pdf, const std::string& text)
{
    Loaded l(pdf);
    PdfObject* contents = firstPage(l.doc)->GetDictionary().GetKey("Contents");
    if (!contents || !contents->IsReference())
        return std::string();
    const std::string drawing = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET\n";
    return appendObjects(pdf, {{static_cast<unsigned>(contents->GetReference().ObjectNumber()),
                                "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing +
                                    "\nendstream"}});
}

std::string withAnnotationAdded(const std::string& pdf)
{
    Loaded l(pdf);
    PdfObject* page = firstPage(l.doc);
    const unsigned annot = nextObjectNumber(pdf);
    PdfArray annots;
    if (PdfObject* old = page->GetDictionary().GetKey("Annots")) {
        PdfObject* resolved = old->IsReference() ? l.doc.GetObjects().GetObject(old->GetReference()) : old;
        if (resolved && resolved->IsArray())
            annots = resolved->GetArray();
    }
    annots.push_back(PdfReference(annot, 0));
    page->GetDictionary().AddKey("Annots", annots);
    return appendObjects(pdf, {{annot, "<< /Type /Annot /Subtype /FreeText /Rect [100 500 400 600] /Contents (VOID) "
                                       "/DA (/Helv 48 Tf 1 0 0 rg) /P " +
                                           textOf(page->Reference()) + " >>"},
                               {static_cast<unsigned>(page->Reference().ObjectNumber()), textOf(*page)}});
}

std::string signedUpdate(const std::string& pdf, const SignSpec& spec)
{
    Loaded l(pdf);
    PdfObject* catalog = l.doc.GetCatalog();
    PdfObject* page = firstPage(l.doc);
    unsigned next = nextObjectNumber(pdf);
    const unsigned sig = next++, widget = next++, form = next++;
    std::map<unsigned, std::string> objects;

    std::string sigText = spec.documentTimestamp
                              ? "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161"
                              : "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (D:20260101120000Z)";
    if (spec.docMdp > 0)
        sigText += " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P " +
                   std::to_string(spec.docMdp) + " /V /1.2 >> >>]";
    sigText += " /ByteRange [0 0000000000 0000000000 0000000000] /Contents <" + std::string(40000, '0') + "> >>";
    objects[sig] = sigText;
    objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature" + std::to_string(sig) +
                      ") /Rect [0 0 0 0] /F 132 /V " + std::to_string(sig) + " 0 R /P " + textOf(page->Reference()) + " >>";

    // The form: the existing one with the new field, or a new one.
    PdfArray fields;
    PdfObject* oldForm = catalog->GetDictionary().GetKey("AcroForm");
    PdfObject* resolvedForm =
        oldForm && oldForm->IsReference() ? l.doc.GetObjects().GetObject(oldForm->GetReference()) : oldForm;
    PdfDictionary formDict;
    if (resolvedForm && resolvedForm->IsDictionary())
        formDict = resolvedForm->GetDictionary();
    if (PdfObject* f = formDict.GetKey("Fields")) {
        PdfObject* resolved = f->IsReference() ? l.doc.GetObjects().GetObject(f->GetReference()) : f;
        if (resolved && resolved->IsArray())
            fields = resolved->GetArray();
    }
    fields.push_back(PdfReference(widget, 0));
    formDict.AddKey("Fields", fields);
    formDict.AddKey("SigFlags", static_cast<pdf_int64>(3));
    const unsigned formNumber = oldForm && oldForm->IsReference()
                                    ? static_cast<unsigned>(oldForm->GetReference().ObjectNumber())
                                    : form;
    objects[formNumber] = textOf(PdfObject(formDict));
    catalog->GetDictionary().AddKey("AcroForm", PdfReference(formNumber, 0));
    if (spec.docMdp > 0) {
        PdfDictionary perms;
        perms.AddKey("DocMDP", PdfReference(sig, 0));
        catalog->GetDictionary().AddKey("Perms", perms);
    }
    objects[static_cast<unsigned>(catalog->Reference().ObjectNumber())] = textOf(*catalog);

    PdfArray annots;
    if (PdfObject* old = page->GetDictionary().GetKey("Annots")) {
        PdfObject* resolved = old->IsReference() ? l.doc.GetObjects().GetObject(old->GetReference()) : old;
        if (resolved && resolved->IsArray())
            annots = resolved->GetArray();
    }
    annots.push_back(PdfReference(widget, 0));
    page->GetDictionary().AddKey("Annots", annots);
    objects[static_cast<unsigned>(page->Reference().ObjectNumber())] = textOf(*page);

    return fillSignature(appendObjects(pdf, objects), spec);
}

std::string resigned(const std::string& pdf, const SignSpec& spec)
{
    const size_t rangeAt = pdf.rfind("/ByteRange");
    long long r[4];
    if (rangeAt == std::string::npos ||
        std::sscanf(pdf.c_str() + rangeAt, "/ByteRange [%lld %lld %lld %lld]", &r[0], &r[1], &r[2], &r[3]) != 4)
        return std::string();
    const std::string content =
        pdf.substr(0, static_cast<size_t>(r[1])) + pdf.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
    std::string der;
    if (!cmsSignature(content, spec, der))
        return std::string();
    const std::string h = hex(der);
    const size_t room = static_cast<size_t>(r[2] - r[1] - 2);
    if (h.size() > room)
        return std::string();
    std::string out = pdf;
    out.replace(static_cast<size_t>(r[1]) + 1, room, h + std::string(room - h.size(), '0'));
    return out;
}

bool makeUntrustedTsa(const std::string& dir, std::string& config)
{
    config = dir + "/rogue-tsa.cnf";
    const std::string cert = dir + "/rogue-tsa.pem", key = dir + "/rogue-tsa.key";
    std::string ignored;
    if (runTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                 "2", "-subj", "/CN=Self-made Time Stamps", "-addext", "extendedKeyUsage=critical,timeStamping",
                 "-addext", "keyUsage=critical,digitalSignature"},
                &ignored) != 0)
        return false;
    return writeBytes(dir + "/rogue-tsa.serial", "01\n") &&
           writeBytes(config, "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + dir +
                                  "/rogue-tsa.serial\ncrypto_device = builtin\nsigner_cert = " + cert +
                                  "\ncerts = " + cert + "\nsigner_key = " + key +
                                  "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                  "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\n"
                                  "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n");
}

}  // namespace fixtures
