// The sealed save of the signed copy and the station key's password for this run.
#include "app/SealedSave.h"

#include "app/SealPasswordDlg.h"
#include "common/SignResult.h"
#include "folvex.h"
#include "viewer/PdfViewer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <vector>

#ifndef Q_OS_WIN
#include <sys/file.h>
#endif

namespace {

struct PasswordMemory {
    QString certificate;
    QString password;
    bool known = false;
};

PasswordMemory& memory()
{
    static PasswordMemory m;
    return m;
}

SealPasswordPrompt& prompt()
{
    static SealPasswordPrompt p;
    return p;
}

bool askPassword(QWidget* parent, const QString& certificatePath, QString& password)
{
    if (prompt())
        return prompt()(parent, certificatePath, password);
    SealPasswordDlg dialog(certificatePath, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.password();
    return true;
}

// The stamp exactly as saveSigned encodes it, so the hash names the image in the copy.
QByteArray stampPng(const QImage& stamp)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !stamp.save(&buffer, "PNG"))
        return QByteArray();
    return png;
}

}  // namespace

QString sealPassword(QWidget* parent, const QString& certificatePath, bool& cancelled)
{
    cancelled = false;
    PasswordMemory& m = memory();
    if (m.known && m.certificate == certificatePath)
        return m.password;
    QString password;
    if (!askPassword(parent, certificatePath, password)) {
        cancelled = true;
        return QString();
    }
    m.certificate = certificatePath;
    m.password = password;
    m.known = true;
    return password;
}

void forgetSealPassword()
{
    PasswordMemory& m = memory();
    m.password.fill(QChar(0));
    m = PasswordMemory();
}

void setSealPasswordPrompt(SealPasswordPrompt p)
{
    prompt() = std::move(p);
}

QVector<EvidenceItem> penEvidenceItems(const QVector<SignResult>& results, const EvidenceBinding& binding)
{
    QVector<EvidenceItem> items;
    for (const SignResult& result : results) {
        if (result.stampImage.isNull() || result.penEvidence.isEmpty())
            continue;
        const QByteArray png = stampPng(result.stampImage);
        if (png.isEmpty())
            continue;
        const QByteArray hash = QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex();
        items.append(EvidenceItem{result.page - 1, penEvidenceDocument(result.penEvidence, result.page,
                                                                       result.area, hash, binding)});
    }
    return items;
}

SignedCopyOutcome saveSignedCopyFile(QWidget* parent, PdfViewer& viewer, const SettingConfig& settings,
                                     const QString& path)
{
    viewer.setOpaqueInk(settings.opaqueInk);
    if (!settings.sealEnabled)
        return viewer.saveSigned(path) ? SignedCopyOutcome::Saved : SignedCopyOutcome::WriteFailed;

    const QString certificate = settings.stationCertificate.trimmed();
    if (certificate.isEmpty() || !QFileInfo(certificate).isFile())
        return SignedCopyOutcome::SealFailed;
    bool cancelled = false;
    const QString password = sealPassword(parent, certificate, cancelled);
    if (cancelled)
        return SignedCopyOutcome::Cancelled;

    // The unsealed copy is written under a name of its own and never under the target's: a
    // hidden temporary named after the target, in the form Folvex gives its own, so that one an
    // interrupted run left behind is removed by the next save into the folder. It is locked
    // while this run needs it, so that no other save takes it for abandoned.
    const QFileInfo target(path);
    const QString unsealed = target.dir().filePath(
        QStringLiteral(".%1.folvex-%2.tmp")
            .arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(6)));
    if (!viewer.saveSigned(unsealed)) {
        QFile::remove(unsealed);
        return SignedCopyOutcome::WriteFailed;
    }
    QFile lock(unsealed);
#ifndef Q_OS_WIN
    if (lock.open(QIODevice::ReadOnly))
        ::flock(lock.handle(), LOCK_EX | LOCK_NB);
#endif

    // Pen data leaves memory only encrypted to the evidence certificate, and only with one.
    // The evidence names the document as it was opened and the field of the seal it goes
    // under, so that it cannot pass for the evidence of another document or signature.
    const QByteArray in = QFile::encodeName(unsealed);
    // A certification that allows no changes would be broken by the seal: the library refuses,
    // and the operator is told why.
    if (PdfForbidsFurtherSignatures(in.constData())) {
        QFile::remove(unsealed);
        return SignedCopyOutcome::CertifiedNoChanges;
    }
    char fieldName[128] = {};
    if (!NextSealFieldName(in.constData(), fieldName, int(sizeof fieldName))) {
        QFile::remove(unsealed);
        return SignedCopyOutcome::SealFailed;
    }
    const QString evidenceCertificate = settings.evidenceCertificate.trimmed();
    QVector<EvidenceItem> items;
    if (!evidenceCertificate.isEmpty())
        items = penEvidenceItems(viewer.results(),
                                 evidenceBinding(viewer.fileData(), QString::fromUtf8(fieldName)));
    std::vector<FolvexPenEvidence> evidence;
    for (const EvidenceItem& item : qAsConst(items)) {
        evidence.push_back(FolvexPenEvidence{
            item.pageIndex, reinterpret_cast<const unsigned char*>(item.document.constData()),
            item.document.size()});
    }

    const QByteArray out = QFile::encodeName(path);
    const QByteArray key = QFile::encodeName(certificate);
    const QByteArray evidenceKey = QFile::encodeName(evidenceCertificate);
    QByteArray secret = password.toUtf8();
    const QByteArray reason = QStringLiteral("签名文档签章").toUtf8();
    const QByteArray timestampServer = settings.timestampServer.trimmed().toUtf8();
    FolvexSealRequest request{};
    request.reason = reason.constData();
    request.evidenceCertificatePath = evidence.empty() ? nullptr : evidenceKey.constData();
    request.evidence = evidence.empty() ? nullptr : evidence.data();
    request.evidenceCount = int(evidence.size());
    request.timestampServerUrl = timestampServer.constData();
    const QString level = effectiveSealLevel(settings);
    request.level = level == QLatin1String("B-LTA")  ? FOLVEX_LEVEL_B_LTA
                    : level == QLatin1String("B-LT") ? FOLVEX_LEVEL_B_LT
                    : level == QLatin1String("B-T")  ? FOLVEX_LEVEL_B_T
                                                     : FOLVEX_LEVEL_B_B;
    request.certify = settings.certifyFirstSeal ? 2 : 0;
    // The customer is at the counter: without revocation data the copy is sealed at B-T and
    // the operator is told so.
    request.acceptTimestampLevel = 1;
    request.fieldName = fieldName;
    int reached = -1;
    const int result = SealPdfFileAtLevel(in.constData(), out.constData(), key.constData(),
                                          secret.constData(), &request, &reached);
    secret.fill('\0');
    QFile::remove(unsealed);
    lock.close();
    if (result == FOLVEX_SEAL_FORBIDDEN)
        return SignedCopyOutcome::CertifiedNoChanges;
    if (result == FOLVEX_SEAL_REVOKED)
        return SignedCopyOutcome::SealRevoked;
    if (result == FOLVEX_SEAL_OK && reached < request.level)
        return SignedCopyOutcome::SavedWithoutValidationData;
    if (result != FOLVEX_SEAL_OK) {
        // A password that no longer opens the key (the file was replaced) is asked for again.
        if (!CheckSealKey(key.constData(), password.toUtf8().constData()))
            forgetSealPassword();
        return SignedCopyOutcome::SealFailed;
    }
    return SignedCopyOutcome::Saved;
}
