// Writing the signed copy, sealed when the settings ask for it: the stamped copy is written
// beside the target, sealed with the station certificate (and the signers' pen evidence
// encrypted to the evidence certificate) into the target in one step, and the unsealed copy
// removed, so that no unsealed file is ever left under the signed copy's name. Sealed, each
// handwritten signature is a visible signature field over its mark whose appearance is the ink
// (the stamped copy then holds no ink of its own); fingerprints stay page stamps.
#pragma once

#include "common/SignResult.h"
#include "config/SettingConfig.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class PdfViewer;
class QWidget;

enum class SignedCopyOutcome {
    Saved,
    Cancelled,           // the operator cancelled the password dialog; nothing written
    WriteFailed,         // the stamped copy could not be written; nothing written
    SealFailed,          // the copy could not be sealed; nothing written
    CertifiedNoChanges,  // the document's certification allows no changes; nothing written
    // Saved and sealed, but at B-T only: the certificates' revocation data could not be had
    // for the long-term level the settings ask for.
    SavedWithoutValidationData,
    SealRevoked,  // the station certificate is revoked; nothing written
};

// Saves viewer's signed copy to path as the settings say.
SignedCopyOutcome saveSignedCopyFile(QWidget* parent, PdfViewer& viewer, const SettingConfig& settings,
                                     const QString& path);

// The station key's password for this program run, asked once (the password dialog) and
// kept in memory only, for the certificate it was given for. Empty and cancelled = true
// when the operator cancels.
QString sealPassword(QWidget* parent, const QString& certificatePath, bool& cancelled);
// Forgets the password (a failed seal asks again next time).
void forgetSealPassword();
// Tests answer the password dialog themselves: the prompt returns false for a cancel.
using SealPasswordPrompt =
    std::function<bool(QWidget* parent, const QString& certificatePath, QString& password)>;
void setSealPasswordPrompt(SealPasswordPrompt prompt);

// The pen evidence documents of the filled results that carry pen data, in result order,
// each with the SHA-256 of the PNG stamped for it and bound to the document as opened and
// the seal's field.
struct EvidenceItem {
    int pageIndex = 0;
    QByteArray document;
};
QVector<EvidenceItem> penEvidenceItems(const QVector<SignResult>& results,
                                       const EvidenceBinding& binding = {});
