// Words for the mark kinds in the two signer-side languages.
#include "common/MarkKind.h"

namespace MarkKind {
QString signatureWord(bool english) { return english ? QStringLiteral("Sign") : QStringLiteral("签名"); }
QString fingerprintWord(bool english) { return english ? QStringLiteral("Finger") : QStringLiteral("指纹"); }
QString markWord(bool english) { return english ? QStringLiteral("Tag") : QStringLiteral("签名区"); }
}  // namespace MarkKind
