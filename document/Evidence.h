// Pen evidence at rest: the signer's pen data encrypted to a public certificate (CMS
// AuthEnvelopedData, AES-256-GCM, RSA-OAEP or ECDH), so that only the holder of its key can
// read it, and a changed byte fails its authentication.
#ifndef FOLVEX_EVIDENCE_H
#define FOLVEX_EVIDENCE_H

#include <string>

namespace folvex {

// Encrypts plain to the certificate in certificatePath (PEM or DER). DER result; false when
// the certificate cannot be read or carries no key that can receive a content key.
bool encryptToCertificate(const std::string& plain, const char* certificatePath, std::string& der);

}  // namespace folvex

#endif
