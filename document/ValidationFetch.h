// Validation data for long-term signatures: the certificate chains of signers and time-stamp
// servers up to their roots, and for each certificate below a root an OCSP response or a CRL
// fetched from the addresses the certificate names (over http or https, through the
// environment's proxy). Everything kept DER.
#ifndef FOLVEX_VALIDATIONFETCH_H
#define FOLVEX_VALIDATIONFETCH_H

#include <string>
#include <vector>

typedef struct x509_st X509;

namespace folvex {

// What one signature (or document time stamp) needs to be validated later.
struct SignatureValidation {
    std::string contentsSha1Hex;     // upper-case hex SHA-1 of the signature's /Contents bytes
    std::vector<std::string> certs;  // DER certificates of every chain, roots included
    std::vector<std::string> ocsps;  // DER OCSP responses
    std::vector<std::string> crls;   // DER CRLs
};

enum class ValidationResult {
    Complete,     // every certificate below a root has current revocation data, none revoked
    Unavailable,  // a certificate's chain or revocation data could not be had
    Revoked,      // a certificate of a chain is revoked
};

// Collects the validation data of a CMS SignedData (a signature's /Contents: its signer and,
// when present, the time-stamp token in its unsigned attributes; or a time-stamp token
// itself). signerRevoked says whether it was the signer's own certificate that was revoked.
ValidationResult collectValidation(const std::string& cmsDer, SignatureValidation& out,
                                   bool* signerRevoked = nullptr);

// The same for one certificate and the certificates that may complete its chain (a station
// certificate with the rest of its PKCS#12 file): its chain and revocation data.
ValidationResult collectCertificateValidation(X509* certificate, const std::vector<X509*>& pool,
                                              SignatureValidation& out);

}  // namespace folvex

#endif
