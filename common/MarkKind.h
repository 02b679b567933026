// Mark type codes and the words that name them on screen.
#pragma once

#include <QString>

namespace MarkKind {
enum : int {
    Signature = 1,             // bit 0: a signature is wanted
    Fingerprint = 2,           // bit 1: a fingerprint is wanted
    SignatureAndFingerprint = 3,
};

inline bool wantsSignature(int kind) { return (kind & 1) != 0; }
inline bool wantsFingerprint(int kind) { return (kind & 2) != 0; }

// Words of the signer-side language (Chinese unless English is chosen).
QString signatureWord(bool english);    // "签名" / "Sign"
QString fingerprintWord(bool english);  // "指纹" / "Finger"
QString markWord(bool english);         // "签名区" / "Tag"
}  // namespace MarkKind
