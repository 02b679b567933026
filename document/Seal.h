// Sealing a PDF: a CMS signature (CAdES detached, SHA-256) over the whole file, appended in
// an incremental update together with the signer's encrypted pen evidence.
#ifndef FOLVEX_SEAL_H
#define FOLVEX_SEAL_H

#include <string>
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
    bool signDetached(const std::string& content, std::string& der,
                      const std::string& timestampUrl = {}) const;

    struct Parts;
    Parts* parts = nullptr;
};

// Appends to the bytes of a PDF one revision holding a signature field and, for each
// attachment, an embedded file associated with its page, signs the result and returns the
// whole new file. Throws nothing; false on any failure.
bool sealDocument(const std::string& source, const SigningKey& key, const std::string& reason,
                  const std::vector<EvidenceAttachment>& evidence, const std::string& timestampUrl,
                  std::string& sealed);

// Writes bytes to path, replacing an existing file only once the new one is complete.
bool writeFileInOneStep(const char* path, const std::string& bytes);

}  // namespace folvex

#endif
