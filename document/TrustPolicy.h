// Who may be trusted: the trust anchors (the system's certificate store and anchors the user
// gives), chains built from the certificates a file carries, revocation data from the file,
// and which algorithms are too weak to prove anything.
#ifndef FOLVEX_TRUSTPOLICY_H
#define FOLVEX_TRUSTPOLICY_H

#include <openssl/cms.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

namespace folvex {

// Where trust anchors come from. Files hold PEM certificates; every regular file in folder
// holding PEM or DER certificates is read as well.
struct TrustAnchors {
    bool systemStore = true;
    std::vector<std::string> files;
    std::string folder;
};

struct TrustVerdict {
    bool trusted = false;
    std::string why;  // when not trusted: "self-signed", "unknown issuer", "expired", "revoked", ...
};

class TrustStore {
public:
    explicit TrustStore(const TrustAnchors& anchors);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Builds cert's chain from the anchors and the untrusted certificates (those of the
    // signature and the file's validation data) and judges it at time `at` (0: now). CRLs
    // (DER) issued by a certificate of the chain and signed by it, and OCSP responses (DER)
    // whose responder chains to an anchor, revoke what they list as revoked.
    TrustVerdict judge(X509* cert, STACK_OF(X509)* untrusted, const std::vector<std::string>& crls,
                       time_t at, const std::vector<std::string>& ocspResponses = {}) const;

private:
    X509_STORE* m_store = nullptr;
};

// Empty when the signer's algorithms and key are strong enough; otherwise what is weak, e.g.
// "MD5 message digest", "SHA-1 signature algorithm", "RSA key of 1024 bits".
std::string weakSignerAlgorithms(CMS_SignerInfo* signer, X509* cert);
// Empty for an acceptable digest algorithm (by NID), else its name ("MD5", "SHA-1").
std::string weakDigestName(int nid);

// The certificates of a list of DER encodings; the caller frees the stack with
// sk_X509_pop_free(..., X509_free).
STACK_OF(X509) * certificatesFromDer(const std::vector<std::string>& der);

}  // namespace folvex

#endif
