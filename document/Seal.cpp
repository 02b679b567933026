// Sealing: the signing key from a PKCS#12 file, the CAdES detached signature, and the
// revision that carries it (signature field, signature dictionary with a reserved space for
// the signature, embedded pen evidence), appended to the document's bytes unchanged. The
// document is parsed in place and the signed bytes are read where they are: the source and
// the new revision, never a copy of the two joined.
#include "Seal.h"

#include "IncrementalUpdate.h"
#include "InkStrokes.h"
#include "SignatureCheck.h"
#include "SourceFile.h"
#include "Stamping.h"
#include "Timestamp.h"
#include "ValidationFetch.h"

#include <podofo.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <istream>
#include <memory>
#include <random>
#include <stdexcept>

namespace folvex {

using namespace PoDoFo;

struct SigningKey::Parts {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509) * chain = nullptr;
    ~Parts()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
    }
};

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// A document the editing library reads in place through a stream over its bytes, which must
// outlive it; the library reads objects as they are asked for.
struct InPlaceDocument {
    explicit InPlaceDocument(std::string_view bytes) : buffer(bytes.data(), bytes.size()), stream(&buffer)
    {
        if (bytes.empty() || bytes.size() > kMaxFileBytes)
            throw std::runtime_error("no document");
        doc.LoadFromDevice(PdfRefCountedInputDevice(new PdfInputDevice(&stream)));
    }
    BytesStreamBuffer buffer;
    std::istream stream;
    PdfMemDocument doc;  // destroyed first
};

size_t totalLength(const ByteSpans& spans)
{
    size_t n = 0;
    for (const std::string_view& s : spans)
        n += s.size();
    return n;
}

// The signer's certificate must allow signatures when it says what its key is for.
bool mayUseForSigning(X509* cert)
{
    const uint32_t flags = X509_get_extension_flags(cert);
    if (flags & EXFLAG_INVALID)
        return false;
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return false;
    return true;
}

// AES-256-CBC with a random IV in front and PKCS#7 padding, as encrypted PDF strings and
// streams are stored.
bool aes256Encrypt(const std::string& key, const std::string& plain, std::string& out)
{
    unsigned char iv[16];
    if (key.size() != 32 || RAND_bytes(iv, sizeof iv) != 1)
        return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    out.assign(reinterpret_cast<const char*>(iv), sizeof iv);
    out.resize(sizeof iv + plain.size() + 16);
    int n1 = 0, n2 = 0;
    unsigned char* to = reinterpret_cast<unsigned char*>(&out[sizeof iv]);
    const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                                       reinterpret_cast<const unsigned char*>(key.data()), iv) == 1 &&
                    EVP_EncryptUpdate(ctx, to, &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, to + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(sizeof iv + static_cast<size_t>(n1 + n2));
    return ok;
}

// An encrypted document's new strings and streams are encrypted with its own key; a
// signature's /Contents stays as written, as readers expect.
void useDocumentEncryption(PdfMemDocument& doc, IncrementalUpdate& update)
{
    if (const PdfEncrypt* encrypt = doc.GetEncrypt()) {
        PdfEncrypt* e = const_cast<PdfEncrypt*>(encrypt);
        const PdfEncrypt::EPdfEncryptAlgorithm algorithm = e->GetEncryptAlgorithm();
        if (algorithm == PdfEncrypt::ePdfEncryptAlgorithm_AESV3
#ifdef PODOFO_HAVE_LIBIDN
            || algorithm == PdfEncrypt::ePdfEncryptAlgorithm_AESV3R6
#endif
        ) {
            // AES-256 uses the file key itself for every object.
            const std::string fileKey(reinterpret_cast<const char*>(e->GetEncryptionKey()), 32);
            update.setEncryptor([fileKey](unsigned, unsigned, const std::string& plain) {
                std::string out;
                if (!aes256Encrypt(fileKey, plain, out))
                    throw std::runtime_error("encryption failed");
                return out;
            });
        } else {
            update.setEncryptor([e](unsigned number, unsigned generation, const std::string& plain) {
                e->SetCurrentReference(PdfReference(number, static_cast<pdf_uint16>(generation)));
                const pdf_long length = e->CalculateStreamLength(static_cast<pdf_long>(plain.size()));
                std::string out(static_cast<size_t>(length), '\0');
                e->Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                           static_cast<pdf_long>(plain.size()), reinterpret_cast<unsigned char*>(&out[0]),
                           length);
                return out;
            });
        }
    }
}

// Re-signs the signer's signed attributes without a signing-time attribute: the claimed
// time of a PDF signature is its dictionary's /M, and the CMS signer always adds one. The
// signature is computed over the DER SET OF the remaining attributes, in DER order.
bool signWithoutSigningTime(CMS_SignerInfo* signer, EVP_PKEY* key)
{
    for (int at; (at = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1)) >= 0;) {
        X509_ATTRIBUTE* removed = CMS_signed_delete_attr(signer, at);
        if (!removed)
            return false;
        X509_ATTRIBUTE_free(removed);
    }
    std::vector<std::string> encoded;
    const int count = CMS_signed_get_attr_count(signer);
    if (count <= 0)
        return false;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* der = nullptr;
        const int length = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(signer, i), &der);
        if (length <= 0)
            return false;
        encoded.emplace_back(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
        OPENSSL_free(der);
        total += static_cast<size_t>(length);
    }
    // DER orders the members of a SET OF by their encodings; the writer does the same, so
    // the bytes signed here are the bytes a verifier rebuilds.
    std::sort(encoded.begin(), encoded.end());
    std::string set(1, '\x31');
    if (total < 0x80) {
        set += static_cast<char>(total);
    } else {
        std::string digits;
        for (size_t n = total; n; n >>= 8)
            digits.insert(digits.begin(), static_cast<char>(n & 0xFF));
        set += static_cast<char>(0x80 | digits.size());
        set += digits;
    }
    for (const std::string& e : encoded)
        set += e;

    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return false;
    size_t length = 0;
    std::string signature;
    bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(set.data()),
                             set.size()) == 1;
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &length,
                            reinterpret_cast<const unsigned char*>(set.data()), set.size()) == 1;
        signature.resize(length);
    }
    EVP_MD_CTX_free(ctx);
    ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
    return ok && value && ASN1_STRING_set(value, signature.data(), static_cast<int>(signature.size())) == 1;
}

// Unmistakable stand-ins the writer puts where the byte range and the signature go.
constexpr const char* kByteRangeBeacon = "[0 9999999999 9999999999 9999999999]";

PdfObject* resolve(PdfMemDocument& doc, PdfObject* object)
{
    if (object && object->IsReference())
        return doc.GetObjects().GetObject(object->GetReference());
    return object;
}

// True when the document's strings are encrypted with AES: the PDF library keeps the PKCS#7
// padding on the strings it decrypts from such documents.
bool aesStrings(PdfMemDocument& doc)
{
    const PdfEncrypt* encrypt = doc.GetEncrypt();
    return encrypt && (encrypt->GetEncryptAlgorithm() == PdfEncrypt::ePdfEncryptAlgorithm_AESV2 ||
                       encrypt->GetEncryptAlgorithm() == PdfEncrypt::ePdfEncryptAlgorithm_AESV3
#ifdef PODOFO_HAVE_LIBIDN
                       || encrypt->GetEncryptAlgorithm() == PdfEncrypt::ePdfEncryptAlgorithm_AESV3R6
#endif
                      );
}

// A string's bytes as the document holds them in the clear: UTF-16 with its byte order mark,
// and without the padding the library keeps from AES (a UTF-16 string's padding counts the
// mark the library leaves out).
std::string storedBytes(const PdfString& text, bool aes)
{
    std::string raw;
    if (text.GetString() && text.GetLength() > 0)
        raw.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
    if (aes && !raw.empty()) {
        const unsigned char pad = static_cast<unsigned char>(raw.back());
        if (pad >= 1 && pad <= 16 && pad <= raw.size() &&
            std::all_of(raw.end() - pad, raw.end(), [pad](char c) { return static_cast<unsigned char>(c) == pad; }))
            raw.resize(raw.size() - pad);
    }
    if (text.IsUnicode())
        raw.insert(0, "\xFE\xFF");
    return raw;
}

// The text of stored string bytes as UTF-8: UTF-16 (with its mark) converted, other bytes as
// they are.
std::string textOf(const std::string& stored)
{
    if (stored.size() < 2 || stored[0] != '\xFE' || stored[1] != '\xFF')
        return stored;
    std::string out;
    auto put = [&out](unsigned long c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    auto unit = [&stored](size_t i) {
        return static_cast<unsigned long>(static_cast<unsigned char>(stored[i]) << 8 |
                                          static_cast<unsigned char>(stored[i + 1]));
    };
    for (size_t i = 2; i + 1 < stored.size(); i += 2) {
        const unsigned long u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < stored.size()) {
            const unsigned long low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        put(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

// Removes that padding from the strings of an object the document had, before it is written
// again, so that a changed object (a field signed in place) keeps its texts as they were
// instead of gaining the padding bytes as characters.
void dropStringPadding(PdfObject& object, int depth = 0)
{
    if (depth > 64)
        return;
    if (object.IsDictionary()) {
        for (auto& entry : object.GetDictionary().GetKeys())
            if (entry.second)
                dropStringPadding(*entry.second, depth + 1);
    } else if (object.IsArray()) {
        for (PdfObject& item : object.GetArray())
            dropStringPadding(item, depth + 1);
    } else if (object.IsString() || object.IsHexString()) {
        const PdfString& text = object.GetString();
        const std::string bytes = storedBytes(text, true);
        if (text.IsUnicode() || bytes.size() != static_cast<size_t>(std::max<pdf_long>(0, text.GetLength())))
            object = PdfString(bytes.data(), static_cast<pdf_long>(bytes.size()), text.IsHex());
    }
}

// The objects of the document the seal's revision adds or changes. Containers are reached
// through their owning object, which is noted as changed, whether they are direct values
// inside it or objects of their own.
class Revision {
public:
    // New objects are numbered from firstNew on: numbers the file has never used (the
    // library may hold some of the file's objects, such as its encryption dictionary, apart
    // from the rest, so its own numbering cannot be trusted for an update).
    Revision(PdfMemDocument& doc, unsigned firstNew) : m_doc(doc), m_next(firstNew), m_aes(aesStrings(doc)) {}

    PdfMemDocument& doc() { return m_doc; }

    PdfObject* create(const char* type = nullptr)
    {
        const PdfReference ref(m_next++, 0);
        m_created.push_back(type ? std::make_unique<PdfObject>(ref, type)
                                 : std::make_unique<PdfObject>(ref, PdfVariant(PdfDictionary())));
        PdfObject* object = m_created.back().get();
        touch(object);
        return object;
    }
    void touch(PdfObject* object)
    {
        if (std::find(m_changed.begin(), m_changed.end(), object) == m_changed.end())
            m_changed.push_back(object);
    }
    // A stream object whose stored bytes are given here, not through the PDF library.
    void setStream(PdfObject* object, std::string bytes) { m_streams[object] = std::move(bytes); }

    // The array or dictionary under key of owner's dictionary, created when missing, and the
    // object that holds it.
    std::pair<PdfObject*, PdfArray*> array(PdfObject* owner, PdfDictionary& dict, const PdfName& key)
    {
        PdfObject* value = dict.GetKey(key);
        if (value && value->IsReference()) {
            PdfObject* target = resolve(m_doc, value);
            if (target && target->IsArray()) {
                touch(target);
                return {target, &target->GetArray()};
            }
        }
        touch(owner);
        if (!value || !value->IsArray()) {
            dict.AddKey(key, PdfArray());
            value = dict.GetKey(key);
        }
        return {owner, &value->GetArray()};
    }
    std::pair<PdfObject*, PdfDictionary*> dictionary(PdfObject* owner, PdfDictionary& dict,
                                                     const PdfName& key)
    {
        PdfObject* value = dict.GetKey(key);
        if (value && value->IsReference()) {
            PdfObject* target = resolve(m_doc, value);
            if (target && target->IsDictionary()) {
                touch(target);
                return {target, &target->GetDictionary()};
            }
        }
        touch(owner);
        if (!value || !value->IsDictionary()) {
            dict.AddKey(key, PdfDictionary());
            value = dict.GetKey(key);
        }
        return {owner, &value->GetDictionary()};
    }

    // Every added or changed object, serialized for the update.
    void putInto(IncrementalUpdate& update, const PdfObject* plainContents) const
    {
        for (PdfObject* object : m_changed) {
            const bool created = std::any_of(m_created.begin(), m_created.end(),
                                             [object](const auto& c) { return c.get() == object; });
            if (m_aes && !created)
                dropStringPadding(*object);
            UpdateObject o;
            o.number = static_cast<unsigned>(object->Reference().ObjectNumber());
            o.generation = static_cast<unsigned>(object->Reference().GenerationNumber());
            o.plainContents = object == plainContents;
            const auto stream = m_streams.find(object);
            if (stream != m_streams.end()) {
                o.isStream = true;
                o.streamData = stream->second;
            }
            object->ToString(o.value);
            update.put(std::move(o));
        }
    }

private:
    PdfMemDocument& m_doc;
    unsigned m_next;
    std::vector<std::unique_ptr<PdfObject>> m_created;
    std::vector<PdfObject*> m_changed;
    std::map<PdfObject*, std::string> m_streams;
    bool m_aes = false;
};

// The change permissions (/P: 1 none, 2 form filling and signing, 3 also annotating) of the
// document's certification signature; 0 when it is not certified.
int certificationPermissions(PdfMemDocument& doc)
{
    PdfObject* perms = resolve(doc, doc.GetCatalog()->GetDictionary().GetKey("Perms"));
    PdfObject* signature =
        perms && perms->IsDictionary() ? resolve(doc, perms->GetDictionary().GetKey("DocMDP")) : nullptr;
    if (!signature || !signature->IsDictionary())
        return 0;
    PdfObject* references = resolve(doc, signature->GetDictionary().GetKey("Reference"));
    if (references && references->IsArray()) {
        for (PdfObject& entry : references->GetArray()) {
            PdfObject* reference = resolve(doc, &entry);
            if (!reference || !reference->IsDictionary())
                continue;
            const PdfObject* method = reference->GetDictionary().GetKey("TransformMethod");
            if (!method || !method->IsName() || method->GetName() != PdfName("DocMDP"))
                continue;
            PdfObject* params = resolve(doc, reference->GetDictionary().GetKey("TransformParams"));
            const PdfObject* p = params && params->IsDictionary()
                                     ? resolve(doc, params->GetDictionary().GetKey("P"))
                                     : nullptr;
            if (p && p->IsNumber())
                return p->GetNumber() >= 1 && p->GetNumber() <= 3 ? static_cast<int>(p->GetNumber()) : 2;
            return 2;
        }
    }
    return 2;  // a certification without its parameters allows what P 2 allows
}

// True when a field of the form already holds a signature.
bool hasSignature(PdfMemDocument& doc, PdfArray& fields)
{
    for (PdfObject& entry : fields) {
        PdfObject* field = resolve(doc, &entry);
        if (!field || !field->IsDictionary())
            continue;
        const PdfObject* type = field->GetDictionary().GetKey("FT");
        if (type && type->IsName() && type->GetName() == PdfName("Sig") && field->GetDictionary().HasKey("V"))
            return true;
    }
    return false;
}

// A field's /T as a reader sees it. The library keeps PKCS#7 padding on strings it decrypts
// from AES-256 documents, and strings may be stored in hex.
std::string fieldNameOf(PdfMemDocument& doc, const PdfObject* field)
{
    const PdfObject* t = field->GetDictionary().GetKey("T");
    if (!t || !(t->IsString() || t->IsHexString()))
        return {};
    return textOf(storedBytes(t->GetString(), aesStrings(doc)));
}

// A field name that no top-level field of the form has yet.
std::string freshFieldName(PdfMemDocument& doc, PdfArray& fields, const std::string& prefix = "Seal")
{
    std::vector<std::string> taken;
    for (const PdfObject& entry : fields) {
        PdfObject* field = resolve(doc, const_cast<PdfObject*>(&entry));
        if (field && field->IsDictionary())
            taken.push_back(fieldNameOf(doc, field));
    }
    for (int n = 1;; ++n) {
        const std::string name = prefix + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), name) == taken.end())
            return name;
    }
}

// The part of a page that is displayed and its quarter turns, as stamps place themselves.
using PageBox = PageGeometry;

std::string numberText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v == 0 ? 0.0 : v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" || s.empty() ? "0" : s;
}

// The appearance of a visible signature: a form of w x h points (the box as displayed) holding
// the ink as vector paths, turned with the page so that a reader shows it upright. The ink is
// drawn here only, never into the page's content.
PdfObject* inkAppearance(Revision& rev, const FolvexInk& ink, double w, double h, const PageBox& box)
{
    if (!(w > 0) || !(h > 0) || !validInk(ink))
        return nullptr;
    const std::string drawing = inkContent(ink, 0, 0, w, h, "GS0");
    PdfObject* form = rev.create("XObject");
    PdfDictionary& d = form->GetDictionary();
    d.AddKey("Subtype", PdfName("Form"));
    PdfArray bbox;
    bbox.push_back(PdfVariant(0.0));
    bbox.push_back(PdfVariant(0.0));
    bbox.push_back(PdfVariant(w));
    bbox.push_back(PdfVariant(h));
    d.AddKey("BBox", bbox);
    // The direction of the displayed page's x and y axes in user space.
    double ox, oy, ax, ay, bx, by;
    displayToUser(box, 0, h, ox, oy);
    displayToUser(box, w, h, ax, ay);
    displayToUser(box, 0, 0, bx, by);
    const double m[6] = {(ax - ox) / w, (ay - oy) / w, (bx - ox) / h, (by - oy) / h, 0, 0};
    std::string matrix = "[";
    for (int i = 0; i < 6; ++i)
        matrix += (i ? " " : "") + numberText(m[i]);
    matrix += "]";
    d.AddKey("Matrix", PdfVariant(PdfData(matrix.c_str(), matrix.size())));
    PdfDictionary resources;
    if (ink.opacity < 1) {
        PdfDictionary state;
        state.AddKey("Type", PdfName("ExtGState"));
        state.AddKey("ca", PdfVariant(ink.opacity));
        state.AddKey("CA", PdfVariant(ink.opacity));
        PdfDictionary states;
        states.AddKey("GS0", state);
        resources.AddKey("ExtGState", states);
    }
    d.AddKey("Resources", resources);
    rev.setStream(form, drawing);
    return form;
}

// The text of a field's /T joined to its parents' with dots, as readers name fields.
struct FieldAndWidget {
    PdfObject* field = nullptr;
    PdfObject* widget = nullptr;
};

bool isSignatureType(PdfMemDocument& doc, PdfObject* field)
{
    for (int depth = 0; field && field->IsDictionary() && depth < 64; ++depth) {
        const PdfObject* type = field->GetDictionary().GetKey("FT");
        if (type && type->IsName())
            return type->GetName() == PdfName("Sig");
        field = resolve(doc, field->GetDictionary().GetKey("Parent"));
    }
    return false;
}

// The unsigned signature field of the form named fullName and its widget on page pageIndex
// (or its first widget); nulls when there is no such field or it is signed already.
FieldAndWidget emptySignatureField(PdfMemDocument& doc, PdfArray& fields, const std::string& fullName,
                                   int pageIndex)
{
    struct Pending {
        PdfObject* node;
        std::string prefix;
        int depth;
    };
    std::vector<Pending> pending;
    for (PdfObject& entry : fields)
        pending.push_back({resolve(doc, &entry), std::string(), 0});
    PdfPage* onPage = doc.GetPage(pageIndex);
    const PdfReference pageRef = onPage ? onPage->GetObject()->Reference() : PdfReference();
    for (size_t visited = 0; !pending.empty() && visited < 100000; ++visited) {
        const Pending item = pending.back();
        pending.pop_back();
        if (!item.node || !item.node->IsDictionary() || item.depth > 64)
            continue;
        PdfDictionary& dict = item.node->GetDictionary();
        std::string name = item.prefix;
        if (dict.HasKey("T")) {
            const std::string part = fieldNameOf(doc, item.node);
            name = name.empty() ? part : name + "." + part;
        }
        PdfObject* kids = resolve(doc, dict.GetKey("Kids"));
        std::vector<PdfObject*> widgets;
        if (kids && kids->IsArray()) {
            for (PdfObject& kid : kids->GetArray()) {
                PdfObject* k = resolve(doc, &kid);
                if (!k || !k->IsDictionary())
                    continue;
                if (k->GetDictionary().HasKey("T"))
                    pending.push_back({k, name, item.depth + 1});
                else
                    widgets.push_back(k);
            }
        }
        if (name != fullName || !isSignatureType(doc, item.node))
            continue;
        if (dict.HasKey("V"))
            return {};
        if (widgets.empty() && (!kids || !kids->IsArray()))
            widgets.push_back(item.node);  // field and widget in one dictionary
        if (widgets.empty())
            return {};
        PdfObject* chosen = widgets.front();
        for (PdfObject* w : widgets) {
            const PdfObject* p = w->GetDictionary().GetKey("P");
            if (p && p->IsReference() && p->GetReference() == pageRef) {
                chosen = w;
                break;
            }
        }
        return {item.node, chosen};
    }
    return {};
}

// Adds (name -> filespec) to the document's embedded files name tree, keeping a flat tree's
// names in order.
void addEmbeddedFile(Revision& rev, const std::string& name, const PdfReference& filespec)
{
    PdfObject* catalog = rev.doc().GetCatalog();
    auto names = rev.dictionary(catalog, catalog->GetDictionary(), "Names");
    auto tree = rev.dictionary(names.first, *names.second, "EmbeddedFiles");
    if (tree.second->HasKey("Kids")) {
        // A tree with several leaves: one more leaf of its own.
        PdfObject* leaf = rev.create();
        PdfArray entries;
        entries.push_back(PdfString(name));
        entries.push_back(filespec);
        leaf->GetDictionary().AddKey("Names", entries);
        PdfArray limits;
        limits.push_back(PdfString(name));
        limits.push_back(PdfString(name));
        leaf->GetDictionary().AddKey("Limits", limits);
        rev.array(tree.first, *tree.second, "Kids").second->push_back(leaf->Reference());
        return;
    }
    PdfArray& entries = *rev.array(tree.first, *tree.second, "Names").second;
    size_t at = 0;
    for (; at + 1 < entries.size(); at += 2) {
        if (entries[at].IsString() && entries[at].GetString().GetStringUtf8() > name)
            break;
    }
    at = std::min(at, entries.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), PdfObject(filespec));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), PdfObject(PdfString(name)));
}

// The embedded file and its file specification, associated with its page.
PdfReference embedEvidence(Revision& rev, const EvidenceAttachment& item, const PdfString& when)
{
    PdfObject* file = rev.create("EmbeddedFile");
    file->GetDictionary().AddKey("Subtype", PdfName("application/pkcs7-mime"));
    PdfDictionary params;
    params.AddKey("Size", static_cast<pdf_int64>(item.bytes.size()));
    params.AddKey("ModDate", when);
    file->GetDictionary().AddKey("Params", params);
    rev.setStream(file, item.bytes);

    PdfObject* spec = rev.create("Filespec");
    PdfDictionary& s = spec->GetDictionary();
    s.AddKey("F", PdfString(item.fileName));
    s.AddKey("UF", PdfString(item.fileName));
    s.AddKey("Desc", PdfString("Pen evidence of a handwritten signature (encrypted)"));
    s.AddKey("AFRelationship", PdfName("Supplement"));
    PdfDictionary ef;
    ef.AddKey("F", file->Reference());
    s.AddKey("EF", ef);

    addEmbeddedFile(rev, item.fileName, spec->Reference());
    PdfObject* page = rev.doc().GetPage(item.pageIndex)->GetObject();
    rev.array(page, page->GetDictionary(), "AF").second->push_back(spec->Reference());
    return spec->Reference();
}

}  // namespace

SigningKey::~SigningKey()
{
    delete parts;
}

bool SigningKey::load(const char* pkcs12Path, const char* password)
{
    delete parts;
    parts = nullptr;
    if (!pkcs12Path || !fileExists(pkcs12Path))
        return false;
    const std::string bytes = fileBytes(pkcs12Path);
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return false;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio)
        return false;
    PKCS12* p12 = d2i_PKCS12_bio(bio.get(), nullptr);
    if (!p12)
        return false;
    auto loaded = std::make_unique<Parts>();
    const int ok = PKCS12_parse(p12, password ? password : "", &loaded->key, &loaded->cert, &loaded->chain);
    PKCS12_free(p12);
    if (ok != 1 || !loaded->key || !loaded->cert)
        return false;
    if (X509_check_private_key(loaded->cert, loaded->key) != 1 || !mayUseForSigning(loaded->cert))
        return false;
    parts = loaded.release();
    return true;
}

bool SigningKey::signDetached(std::string_view content, std::string& der) const
{
    return signDetached(ByteSpans{content}, der);
}

bool SigningKey::signDetached(const ByteSpans& content, std::string& der, const std::string& timestampUrl,
                              bool* timestampFailed) const
{
    if (timestampFailed)
        *timestampFailed = false;
    if (!parts)
        return false;
    const int flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL | CMS_NOSMIMECAP;
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms)
        return false;
    CMS_SignerInfo* signer = CMS_add1_signer(cms.get(), parts->cert, parts->key, EVP_sha256(), flags);
    if (!signer)
        return false;

    // signing-certificate-v2: binds the signature to this very certificate.
    ESS_SIGNING_CERT_V2* sc = OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), parts->cert, nullptr, 1);
    if (!sc)
        return false;
    unsigned char* scDer = nullptr;
    const int scLength = i2d_ESS_SIGNING_CERT_V2(sc, &scDer);
    ESS_SIGNING_CERT_V2_free(sc);
    if (scLength <= 0)
        return false;
    const int added = CMS_signed_add1_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2,
                                                  V_ASN1_SEQUENCE, scDer, scLength);
    OPENSSL_free(scDer);
    if (added != 1)
        return false;

    for (int i = 0; parts->chain && i < sk_X509_num(parts->chain); ++i) {
        if (CMS_add1_cert(cms.get(), sk_X509_value(parts->chain, i)) != 1)
            return false;
    }

    // No more than a signature check reads back.
    if (totalLength(content) > static_cast<size_t>(INT_MAX))
        return false;
    std::unique_ptr<BIO, BioFree> data(newSpansBio(content));
    if (!data || CMS_final(cms.get(), data.get(), nullptr, flags) != 1)
        return false;
    if (!signWithoutSigningTime(signer, parts->key))
        return false;
    if (!timestampUrl.empty()) {
        // The token stamps the signature value itself, as an unsigned attribute.
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
        unsigned char digest[32];
        if (!value ||
            !SHA256(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)), digest))
            return false;
        std::string token;
        if (!requestTimestamp(timestampUrl, std::string(reinterpret_cast<const char*>(digest), sizeof digest),
                              token)) {
            if (timestampFailed)
                *timestampFailed = true;
            return false;
        }
        if (CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                          token.data(), static_cast<int>(token.size())) != 1)
            return false;
    }
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &out);
    if (length <= 0)
        return false;
    der.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    return true;
}

namespace {

// One attempt at the sealed file with `reserved` bytes of room for the signature. When the
// signature came out larger, needed says how large it was.
bool sealWithRoom(std::string_view source, const SigningKey& key, const SealRequest& request, size_t reserved,
                  std::string& revision, size_t& needed, SealError& why)
{
    const std::string& reason = request.reason;
    const std::vector<EvidenceAttachment>& evidence = request.evidence;
    const std::string& timestampUrl = request.timestampUrl;
    needed = 0;
    why = SealError::Document;
    if (!parserCanRead(source))
        return false;
    InPlaceDocument loaded(source);
    PdfMemDocument& doc = loaded.doc;
    if (doc.GetPageCount() <= 0)
        return false;
    // A damaged page tree can count pages it cannot deliver.
    if (!doc.GetPage(0))
        return false;
    for (const EvidenceAttachment& item : evidence) {
        if (item.pageIndex < 0 || item.pageIndex >= doc.GetPageCount() || !doc.GetPage(item.pageIndex))
            return false;
    }

    // A certification that allows no change at all is honoured: no seal is appended
    // (validation data and document time stamps change nothing the certification covers).
    const bool documentTimestamp = request.documentTimestamp;
    if (!documentTimestamp && certificationPermissions(doc) == 1) {
        why = SealError::Forbidden;
        return false;
    }

    PdfString now;
    PdfDate().ToString(now);
    IncrementalUpdate update(source.data(), source.size());
    Revision rev(doc, update.nextObjectNumber());

    PdfObject* signature = rev.create(documentTimestamp ? "DocTimeStamp" : "Sig");
    PdfDictionary& sig = signature->GetDictionary();
    sig.AddKey("Filter", PdfName("Adobe.PPKLite"));
    sig.AddKey("SubFilter", PdfName(documentTimestamp ? "ETSI.RFC3161" : "ETSI.CAdES.detached"));
    sig.AddKey("ByteRange", PdfVariant(PdfData(kByteRangeBeacon)));
    const std::string placeholder = "<" + std::string(reserved * 2, '0') + ">";
    sig.AddKey("Contents", PdfVariant(PdfData(placeholder.c_str(), placeholder.size())));
    if (!documentTimestamp)
        sig.AddKey("M", now);
    if (!reason.empty() && !documentTimestamp) {
        const bool ascii =
            std::all_of(reason.begin(), reason.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
        sig.AddKey("Reason",
                   ascii ? PdfString(reason) : PdfString(reinterpret_cast<const pdf_utf8*>(reason.c_str())));
    }

    if (!evidence.empty() && !documentTimestamp) {
        PdfArray attached;
        for (const EvidenceAttachment& item : evidence)
            attached.push_back(embedEvidence(rev, item, now));
        sig.AddKey("PenEvidence", attached);
    }

    // The signature field: a new one (invisible, or over its mark), or the document's own.
    PdfObject* catalog = doc.GetCatalog();
    auto form = rev.dictionary(catalog, catalog->GetDictionary(), "AcroForm");
    auto fields = rev.array(form.first, *form.second, "Fields");
    std::string fieldName = freshFieldName(doc, *fields.second, documentTimestamp ? "DocTimeStamp" : "Seal");
    if (!documentTimestamp && !request.fieldName.empty() && request.appearance.existingField.empty()) {
        for (const PdfObject& entry : *fields.second) {
            PdfObject* field = resolve(doc, const_cast<PdfObject*>(&entry));
            if (field && field->IsDictionary() && fieldNameOf(doc, field) == request.fieldName)
                return false;
        }
        fieldName = request.fieldName;
    }
    if (!documentTimestamp && request.certify && !hasSignature(doc, *fields.second) &&
        certificationPermissions(doc) == 0) {
        // The first signature certifies the document: later changes beyond filling in forms
        // and signing are flagged by every validator.
        PdfDictionary params;
        params.AddKey("Type", PdfName("TransformParams"));
        params.AddKey("P", static_cast<pdf_int64>(2));
        params.AddKey("V", PdfName("1.2"));
        PdfDictionary reference;
        reference.AddKey("Type", PdfName("SigRef"));
        reference.AddKey("TransformMethod", PdfName("DocMDP"));
        reference.AddKey("TransformParams", params);
        PdfArray references;
        references.push_back(reference);
        sig.AddKey("Reference", references);
        rev.dictionary(catalog, catalog->GetDictionary(), "Perms")
            .second->AddKey("DocMDP", signature->Reference());
    }
    const SealAppearance& look = request.appearance;
    const bool visible = !documentTimestamp && look.pageIndex >= 0;
    if (visible && (look.pageIndex >= doc.GetPageCount() || !doc.GetPage(look.pageIndex) || !look.ink))
        return false;
    if (visible && !look.existingField.empty()) {
        // An empty signature field of the document signed where it is, under its own name.
        const FieldAndWidget found =
            emptySignatureField(doc, *fields.second, look.existingField, look.pageIndex);
        if (!found.field || !found.widget)
            return false;
        rev.touch(found.field);
        found.field->GetDictionary().AddKey("V", signature->Reference());
        PdfObject* rectObject = resolve(doc, found.widget->GetDictionary().GetKey("Rect"));
        double r[4] = {0, 0, 0, 0};
        if (!rectObject || !rectObject->IsArray() || rectObject->GetArray().size() != 4)
            return false;
        for (size_t i = 0; i < 4; ++i) {
            const PdfObject& v = rectObject->GetArray()[i];
            if (!v.IsNumber() && !v.IsReal())
                return false;
            r[i] = v.GetReal();
        }
        const int rotate = editablePageGeometry(*doc.GetPage(look.pageIndex)).rotate;
        const double uw = std::fabs(r[2] - r[0]), uh = std::fabs(r[3] - r[1]);
        const bool turned = rotate == 90 || rotate == 270;
        PdfObject* appearance = inkAppearance(rev, *look.ink, turned ? uh : uw, turned ? uw : uh,
                                              editablePageGeometry(*doc.GetPage(look.pageIndex)));
        if (!appearance)
            return false;
        rev.touch(found.widget);
        PdfDictionary ap;
        ap.AddKey("N", appearance->Reference());
        found.widget->GetDictionary().AddKey("AP", ap);
        form.second->AddKey("SigFlags", static_cast<pdf_int64>(3));
    } else {
        PdfObject* page = doc.GetPage(visible ? look.pageIndex : 0)->GetObject();
        PdfObject* widget = rev.create("Annot");
        PdfDictionary& w = widget->GetDictionary();
        w.AddKey("Subtype", PdfName("Widget"));
        w.AddKey("FT", PdfName("Sig"));
        const bool asciiName =
            std::all_of(fieldName.begin(), fieldName.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
        w.AddKey("T", asciiName ? PdfString(fieldName)
                                : PdfString(reinterpret_cast<const pdf_utf8*>(fieldName.c_str())));
        w.AddKey("V", signature->Reference());
        w.AddKey("F", static_cast<pdf_int64>(132));  // printed, locked
        PdfArray rect;
        if (visible) {
            // The widget covers the mark; its appearance is the ink, upright as the page shows.
            const PageBox box = editablePageGeometry(*doc.GetPage(look.pageIndex));
            if (!(look.width > 0) || !(look.height > 0))
                return false;
            double ux[4], uy[4];
            displayToUser(box, look.x, look.y, ux[0], uy[0]);
            displayToUser(box, look.x + look.width, look.y, ux[1], uy[1]);
            displayToUser(box, look.x, look.y + look.height, ux[2], uy[2]);
            displayToUser(box, look.x + look.width, look.y + look.height, ux[3], uy[3]);
            rect.push_back(PdfVariant(*std::min_element(ux, ux + 4)));
            rect.push_back(PdfVariant(*std::min_element(uy, uy + 4)));
            rect.push_back(PdfVariant(*std::max_element(ux, ux + 4)));
            rect.push_back(PdfVariant(*std::max_element(uy, uy + 4)));
            PdfObject* appearance = inkAppearance(rev, *look.ink, look.width, look.height, box);
            if (!appearance)
                return false;
            PdfDictionary ap;
            ap.AddKey("N", appearance->Reference());
            w.AddKey("AP", ap);
        } else {
            for (int i = 0; i < 4; ++i)
                rect.push_back(static_cast<pdf_int64>(0));
        }
        w.AddKey("Rect", rect);
        w.AddKey("P", page->Reference());
        fields.second->push_back(widget->Reference());
        form.second->AddKey("SigFlags", static_cast<pdf_int64>(3));  // signatures exist, append only
        rev.array(page, page->GetDictionary(), "Annots").second->push_back(widget->Reference());
    }

    useDocumentEncryption(doc, update);
    rev.putInto(update, signature);
    revision = update.bytes();
    const auto sigAt =
        update.objectOffsets().find(static_cast<unsigned>(signature->Reference().ObjectNumber()));
    if (sigAt == update.objectOffsets().end() || sigAt->second < static_cast<long long>(source.size()))
        return false;
    // Offsets in the revision; the file's offsets are these plus the source's length.
    const size_t base = source.size();
    const size_t signatureOffset = static_cast<size_t>(sigAt->second) - base;

    // Fill in the byte range around the reserved space, then the signature over it. Both lie
    // in the revision's own bytes.
    const size_t rangeAt = revision.find(kByteRangeBeacon, signatureOffset);
    const size_t contentsAt = revision.find(placeholder, signatureOffset);
    if (rangeAt == std::string::npos || contentsAt == std::string::npos)
        return false;
    const size_t gapEnd = contentsAt + placeholder.size();
    std::string range = "[0 " + std::to_string(base + contentsAt) + " " + std::to_string(base + gapEnd) +
                        " " + std::to_string(revision.size() - gapEnd) + "]";
    const size_t beaconLength = std::strlen(kByteRangeBeacon);
    if (range.size() > beaconLength)
        return false;
    range.append(beaconLength - range.size(), ' ');
    revision.replace(rangeAt, beaconLength, range);

    // The signed bytes: the source, then the revision around the reserved space.
    const std::string_view added(revision);
    const ByteSpans signedBytes{source, added.substr(0, contentsAt), added.substr(gapEnd)};
    std::string der;
    if (documentTimestamp) {
        // The token itself is the signature: a time stamp over the signed bytes.
        unsigned char digest[32];
        std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
        bool hashed = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
        for (const std::string_view& piece : signedBytes)
            hashed = hashed && EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
        unsigned int digestLength = 0;
        if (!hashed || EVP_DigestFinal_ex(ctx.get(), digest, &digestLength) != 1 ||
            digestLength != sizeof digest)
            return false;
        if (!requestTimestamp(timestampUrl, std::string(reinterpret_cast<const char*>(digest), sizeof digest),
                              der)) {
            why = SealError::Timestamp;
            return false;
        }
    } else {
        bool timestampFailed = false;
        if (!key.signDetached(signedBytes, der, timestampUrl, &timestampFailed)) {
            if (timestampFailed)
                why = SealError::Timestamp;
            return false;
        }
    }
    if (der.size() > reserved) {
        needed = der.size();
        return false;
    }
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < der.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(der[i]);
        revision[contentsAt + 1 + 2 * i] = hex[c >> 4];
        revision[contentsAt + 2 + 2 * i] = hex[c & 15];
    }
    return true;
}

}  // namespace

bool sealDocument(std::string_view source, const SigningKey& key, const SealRequest& request,
                  std::string& revision, SealError& why)
{
    why = SealError::Document;
    try {
        // The space reserved for the signature: a trial signature's size with room to spare
        // (signature lengths vary by a few bytes).
        std::string trial(8192, '\0');  // a document time stamp: the token alone
        if (!request.documentTimestamp && !key.signDetached("trial", trial))
            return false;
        // A time-stamp token (the server's signature and certificates) needs room of its own;
        // its size is known only once the server answered. A token larger than the guess
        // makes a second attempt with room for that token (its next one differs by a few
        // bytes of serial number, time and nonce).
        const bool stamped = !request.timestampUrl.empty();
        size_t needed = 0;
        const size_t tokenRoom = stamped && !request.documentTimestamp ? 16384 : 0;
        if (sealWithRoom(source, key, request, trial.size() + 1024 + tokenRoom, revision, needed, why))
            return true;
        if (needed == 0 || !stamped)
            return false;
        return sealWithRoom(source, key, request, needed + 1024, revision, needed, why);
    } catch (...) {
        return false;
    }
}

std::string nextSealFieldName(std::string_view source)
{
    try {
        if (!parserCanRead(source))
            return {};
        InPlaceDocument loaded(source);
        PdfMemDocument& doc = loaded.doc;
        PdfObject* form = resolve(doc, doc.GetCatalog()->GetDictionary().GetKey("AcroForm"));
        PdfObject* fields =
            form && form->IsDictionary() ? resolve(doc, form->GetDictionary().GetKey("Fields")) : nullptr;
        PdfArray none;
        return freshFieldName(doc, fields && fields->IsArray() ? fields->GetArray() : none);
    } catch (...) {
        return {};
    }
}

std::vector<std::string> visibleFieldNames(std::string_view source, const std::vector<int>& pageIndices)
{
    try {
        if (!parserCanRead(source))
            return {};
        InPlaceDocument loaded(source);
        PdfMemDocument& doc = loaded.doc;
        PdfObject* form = resolve(doc, doc.GetCatalog()->GetDictionary().GetKey("AcroForm"));
        PdfObject* fields =
            form && form->IsDictionary() ? resolve(doc, form->GetDictionary().GetKey("Fields")) : nullptr;
        // Compared as readers see them: decrypted, and without the padding left on AES strings.
        std::vector<std::string> taken;
        if (fields && fields->IsArray()) {
            for (PdfObject& entry : fields->GetArray()) {
                PdfObject* field = resolve(doc, &entry);
                if (field && field->IsDictionary())
                    taken.push_back(fieldNameOf(doc, field));
            }
        }
        std::vector<std::string> names;
        int n = 0;
        for (int page : pageIndices) {
            std::string name;
            do {
                name = "Signature " + std::to_string(++n) + " (page " + std::to_string(page + 1) + ")";
            } while (std::find(taken.begin(), taken.end(), name) != taken.end());
            taken.push_back(name);
            names.push_back(name);
        }
        return names;
    } catch (...) {
        return {};
    }
}

ValidationResult SigningKey::ownValidation(SignatureValidation& out) const
{
    if (!parts)
        return ValidationResult::Unavailable;
    std::vector<X509*> pool;
    for (int i = 0; parts->chain && i < sk_X509_num(parts->chain); ++i)
        pool.push_back(sk_X509_value(parts->chain, i));
    return collectCertificateValidation(parts->cert, pool, out);
}

bool appendDocumentTimestamp(std::string_view file, const std::string& url, std::string& revision,
                             SealError& why)
{
    SigningKey none;
    SealRequest request;
    request.timestampUrl = url;
    request.documentTimestamp = true;
    return !url.empty() && sealDocument(file, none, request, revision, why);
}

std::vector<SignatureContents> signatureContents(std::string_view file)
{
    std::vector<SignatureContents> found;
    if (!parserCanRead(file))
        return found;
    InPlaceDocument loaded(file);
    PdfMemDocument& doc = loaded.doc;
    PdfObject* form = resolve(doc, doc.GetCatalog()->GetDictionary().GetKey("AcroForm"));
    PdfObject* fields =
        form && form->IsDictionary() ? resolve(doc, form->GetDictionary().GetKey("Fields")) : nullptr;
    if (!fields || !fields->IsArray())
        return found;
    // Fields and their kids, depth first, each signature once.
    std::vector<PdfObject*> pending;
    for (PdfObject& entry : fields->GetArray())
        pending.push_back(resolve(doc, &entry));
    std::vector<PdfReference> seen;
    for (size_t visited = 0; !pending.empty() && visited < 100000; ++visited) {
        PdfObject* field = pending.back();
        pending.pop_back();
        if (!field || !field->IsDictionary())
            continue;
        if (PdfObject* kids = resolve(doc, field->GetDictionary().GetKey("Kids")); kids && kids->IsArray()) {
            for (PdfObject& kid : kids->GetArray())
                pending.push_back(resolve(doc, &kid));
        }
        PdfObject* value = field->GetDictionary().GetKey("V");
        if (!value || !value->IsReference() ||
            std::find(seen.begin(), seen.end(), value->GetReference()) != seen.end())
            continue;
        seen.push_back(value->GetReference());
        PdfObject* sig = resolve(doc, value);
        PdfObject* range =
            sig && sig->IsDictionary() ? resolve(doc, sig->GetDictionary().GetKey("ByteRange")) : nullptr;
        if (!range || !range->IsArray() || range->GetArray().size() != 4)
            continue;
        long long r[4];
        bool numbers = true;
        for (int i = 0; i < 4; ++i) {
            numbers = numbers && range->GetArray()[static_cast<size_t>(i)].IsNumber();
            r[i] = numbers ? range->GetArray()[static_cast<size_t>(i)].GetNumber() : 0;
        }
        // The gap is the hex string of /Contents: read from the file's own bytes, which the
        // document's encryption leaves as they are.
        if (!numbers || r[0] != 0 || r[1] < 0 || r[2] <= r[1] + 1 ||
            r[2] > static_cast<long long>(file.size()) || file[static_cast<size_t>(r[1])] != '<' ||
            file[static_cast<size_t>(r[2] - 1)] != '>')
            continue;
        SignatureContents item;
        const std::string_view hex =
            file.substr(static_cast<size_t>(r[1] + 1), static_cast<size_t>(r[2] - r[1] - 2));
        bool valid = hex.size() % 2 == 0;
        auto digit = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        for (size_t i = 0; valid && i < hex.size(); i += 2) {
            const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
            valid = hi >= 0 && lo >= 0;
            item.bytes.push_back(static_cast<char>(hi << 4 | lo));
        }
        if (!valid)
            continue;
        const PdfObject* subFilter = sig->GetDictionary().GetKey("SubFilter");
        item.documentTimestamp =
            subFilter && subFilter->IsName() && subFilter->GetName() == PdfName("ETSI.RFC3161");
        item.end = static_cast<size_t>(r[2] + (r[3] > 0 ? r[3] : 0));
        found.push_back(std::move(item));
    }
    std::sort(found.begin(), found.end(),
              [](const SignatureContents& a, const SignatureContents& b) { return a.end < b.end; });
    return found;
}

bool appendValidationData(std::string_view file, const std::vector<SignatureValidation>& items,
                          std::string& revision)
{
    try {
        if (!parserCanRead(file))
            return false;
        InPlaceDocument loaded(file);
        PdfMemDocument& doc = loaded.doc;
        IncrementalUpdate update(file.data(), file.size());
        Revision rev(doc, update.nextObjectNumber());
        PdfObject* catalog = doc.GetCatalog();
        auto dss = rev.dictionary(catalog, catalog->GetDictionary(), "DSS");
        std::map<std::string, PdfReference> streams;  // one stream per distinct item
        auto streamOf = [&](const std::string& bytes) {
            const auto known = streams.find(bytes);
            if (known != streams.end())
                return known->second;
            PdfObject* stream = rev.create();
            rev.setStream(stream, bytes);
            streams.emplace(bytes, stream->Reference());
            return stream->Reference();
        };
        auto vri = rev.dictionary(dss.first, *dss.second, "VRI");
        const std::pair<const char*, std::vector<std::string> SignatureValidation::*> kinds[] = {
            {"Certs", &SignatureValidation::certs},
            {"OCSPs", &SignatureValidation::ocsps},
            {"CRLs", &SignatureValidation::crls}};
        for (const SignatureValidation& item : items) {
            PdfDictionary entry;
            for (const auto& kind : kinds) {
                const std::vector<std::string>& list = item.*kind.second;
                if (list.empty())
                    continue;
                PdfArray refs;
                for (const std::string& bytes : list) {
                    const PdfReference ref = streamOf(bytes);
                    refs.push_back(ref);
                    PdfArray& all = *rev.array(dss.first, *dss.second, kind.first).second;
                    if (std::find_if(all.begin(), all.end(), [&](const PdfObject& o) {
                            return o.IsReference() && o.GetReference() == ref;
                        }) == all.end())
                        all.push_back(ref);
                }
                // VRI names its lists "Cert", "OCSP" and "CRL".
                const std::string name = kind.first == std::string("Certs")   ? "Cert"
                                         : kind.first == std::string("OCSPs") ? "OCSP"
                                                                              : "CRL";
                entry.AddKey(PdfName(name), refs);
            }
            if (!item.contentsSha1Hex.empty())
                vri.second->AddKey(PdfName(item.contentsSha1Hex), entry);
        }
        useDocumentEncryption(doc, update);
        rev.putInto(update, nullptr);
        revision = update.bytes();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace folvex
