// Sealing a PDF: a CMS signature (CAdES detached, SHA-256) over the whole file, appended in
// an incremental update together with the signer's encrypted pen evidence. The document's
// bytes are read where they are (a mapped file's, as a rule); each function gives back only
// the revision to append to them.
#ifndef FOLVEX_SEAL_H
#define FOLVEX_SEAL_H

#include "TimestampCheck.h"
#include "ValidationFetch.h"
#include "folvex.h"

#include <string>
#include <string_view>
#include <vector>

namespace folvex {

// One piece of pen evidence to embed: already encrypted bytes and the page it belongs to.
struct EvidenceAttachment {
    int pageIndex = 0;     // 0-based
    std::string fileName;  // "penvora-evidence-N.p7m"
    std::string bytes;     // DER CMS EnvelopedData
};

// A private key with its certificate and the rest of the chain from a PKCS#12 file.
class SigningKey {
public:
    SigningKey() = default;
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    ~SigningKey();

    // False on an unreadable file, a wrong password, a missing key or certificate, a key that
    // does not belong to the certificate or a certificate whose key usage forbids signing.
    bool load(const char* pkcs12Path, const char* password);

    // A detached CMS SignedData over content: SHA-256, exactly the content type, message
    // digest and signing-certificate-v2 signed attributes (no signing time: a PDF signature
    // claims its time in /M), the whole chain included, and with a time-stamp server's address
    // a time-stamp token over the signature. DER.
    // timestampFailed, when given, says whether it was the time stamp that failed.
    // The content is read in pieces, one after the other, without being joined.
    bool signDetached(const ByteSpans& content, std::string& der, const std::string& timestampUrl = {},
                      bool* timestampFailed = nullptr) const;
    bool signDetached(std::string_view content, std::string& der) const;

    // The station certificate's chain and revocation data (fetched now).
    ValidationResult ownValidation(SignatureValidation& out) const;

    struct Parts;
    Parts* parts = nullptr;
};

// Where a signature shows: a widget on a page whose appearance is the signer's ink. Without a
// page the signature is invisible (an empty widget on the first page).
struct SealAppearance {
    int pageIndex = -1;                          // 0-based; -1: invisible
    double x = 0, y = 0, width = 0, height = 0;  // points from the displayed page's top-left
    const FolvexInk* ink = nullptr;              // drawn over the widget's box, as a stamp would be
    // The fully qualified name of an empty signature field of the document to sign in place:
    // it keeps its name and its widget's place, the widget gets the ink; empty for a new field.
    std::string existingField;
};

// What a seal asks for besides the key.
struct SealRequest {
    std::string reason;
    std::vector<EvidenceAttachment> evidence;
    std::string timestampUrl;  // empty: no time stamp
    // Certify the document (changes other than form filling, signing and annotating are
    // flagged) when this is its first signature; a document already signed gets an
    // ordinary seal.
    bool certify = false;
    // Instead of a seal, a document time stamp over the whole file (the key is not used).
    bool documentTimestamp = false;
    // The seal's field name; empty: a fresh "SealN". A name the form has fails the seal.
    std::string fieldName;
    SealAppearance appearance;
};

// The names of new visible signature fields, one per page index given in order:
// "Signature N (page P)" with N counting the fields and P the 1-based page, none a name the
// form already has (a taken one moves on to the next N). Empty when source cannot be read.
std::vector<std::string> visibleFieldNames(std::string_view source, const std::vector<int>& pageIndices);

// The name a seal of source gets without one of its own; empty when source cannot be read.
std::string nextSealFieldName(std::string_view source);

// Why a seal was not made.
enum class SealError { None, Document, Forbidden, Timestamp };

// The revision that seals the bytes of a PDF: a signature field and, for each attachment, an
// embedded file associated with its page, signed over the source followed by the revision
// itself. The source followed by revision is the sealed file. Throws nothing; false on any
// failure, with its kind in why. A document whose certification forbids any change is
// refused (Forbidden).
bool sealDocument(std::string_view source, const SigningKey& key, const SealRequest& request,
                  std::string& revision, SealError& why);

// One signature (or document time stamp) of a file: its /Contents bytes as stored (the DER
// signature and its zero padding), where its signed bytes end, and its kind.
struct SignatureContents {
    std::string bytes;
    size_t end = 0;
    bool documentTimestamp = false;
};
// Every signature of the form, in the order of the revisions they end with.
std::vector<SignatureContents> signatureContents(std::string_view file);

// The revision to append with a document security store (DSS): the certificates, OCSP
// responses and CRLs of items, each stream once, listed in /Certs, /OCSPs and /CRLs (added to
// a store the file already has) and per signature under /VRI. False on any failure.
bool appendValidationData(std::string_view file, const std::vector<SignatureValidation>& items,
                          std::string& revision);

// The revision to append with a document time stamp (ETSI.RFC3161) over the whole file from
// the server at url.
bool appendDocumentTimestamp(std::string_view file, const std::string& url, std::string& revision,
                             SealError& why);

}  // namespace folvex

#endif
