// The sealed save of the signed copy and the station key's password for this run.
#include "app/SealedSave.h"

#include "app/SealPasswordDlg.h"
#include "common/InkStroke.h"
#include "common/MarkKind.h"
#include "common/SignResult.h"
#include "folvex.h"
#include "viewer/MarkSources.h"
#include "viewer/PdfViewer.h"
#include "viewer/StampParts.h"

#include <QPainter>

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

// A handwritten signature that becomes a visible signature field: its result, its ink in the
// stamp's units and, for a field of the document signed in place, that field's name.
struct VisibleMark {
    int result = 0;  // index into the results
    stamps::InkStamp ink;
    QString existingField;
    QString fieldName;  // the name the field has once signed
};

// The ink a result's pen reports drew, stretched over its stamp; false without any.
bool inkOf(const SignResult& result, bool opaqueInk, VisibleMark& mark)
{
    if (!MarkKind::wantsSignature(result.kind) || result.signImage.isNull() || result.area.isEmpty())
        return false;
    return stamps::inkStampOf(result, opaqueInk, mark.ink);
}

// The copy to be sealed: every result stamped as the unsealed copy has it, except the ink of
// the signatures that become visible signature fields (their widgets show it); a fingerprint
// beside such a signature stays a page stamp.
bool writeCopyForSeal(const PdfViewer& viewer, const QVector<SignResult>& results,
                      const std::vector<VisibleMark>& visible, const QString& path)
{
    const QByteArray bytes = viewer.fileData();
    if (bytes.isEmpty())
        return false;
    PdfHandle* copy =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    if (!copy)
        return false;
    for (int i = 0; i < results.size(); ++i) {
        const SignResult& result = results.at(i);
        if (result.stampImage.isNull())
            continue;
        const bool shown =
            std::any_of(visible.begin(), visible.end(), [i](const VisibleMark& m) { return m.result == i; });
        if (shown) {
            if (stamps::hasFingerprint(result))
                stamps::stampPixels(copy, result, stamps::composeLayers(result, false, true));
            continue;
        }
        stamps::stampPixels(copy, result, result.stampImage);
    }
    const bool written = FileSaveAs(copy, QFile::encodeName(path).constData());
    ClosePdf(copy);
    return written;
}

// The document's empty signature fields that the visible marks fill: a mark over the place of
// such a field (on its page, mostly covering the same area) signs that field in place.
void matchDocumentFields(const QByteArray& document, const QVector<SignResult>& results,
                         std::vector<VisibleMark>& visible)
{
    PdfHandle* handle =
        OpenPdfFromBuffer(reinterpret_cast<const unsigned char*>(document.constData()), document.size());
    if (!handle)
        return;
    const int count = GetSignatureFields(handle, nullptr, 0);
    std::vector<FolvexSignatureField> fields(size_t(std::max(0, count)));
    if (count > 0)
        GetSignatureFields(handle, fields.data(), count);
    ClosePdf(handle);
    std::vector<bool> used(fields.size(), false);
    for (VisibleMark& mark : visible) {
        const SignResult& result = results.at(mark.result);
        PlacedMark placed;
        placed.page = result.page;
        placed.rect = QRectF(result.area.x() * 0.75, result.area.y() * 0.75, result.area.width() * 0.75,
                             result.area.height() * 0.75);
        for (size_t f = 0; f < fields.size(); ++f) {
            const FolvexSignatureField& field = fields[f];
            if (used[f] || field.isSigned || field.pageIndex != result.page - 1)
                continue;
            PlacedMark widget;
            widget.page = field.pageIndex + 1;
            widget.rect = QRectF(field.x, field.y, field.width, field.height);
            if (!sameMarkPlace(placed, widget))
                continue;
            // Several widgets of one field: the field is signed once.
            const QString name = QString::fromUtf8(field.name);
            for (size_t g = 0; g < fields.size(); ++g)
                used[g] = used[g] || QString::fromUtf8(fields[g].name) == name;
            mark.existingField = name;
            break;
        }
    }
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
    // Each handwritten signature whose ink is known becomes a visible signature field; a field
    // of the document under its mark is signed in place.
    const QVector<SignResult> results = viewer.results();
    std::vector<VisibleMark> visible;
    for (int i = 0; i < results.size(); ++i) {
        VisibleMark mark;
        mark.result = i;
        // The ink's pointers point into the mark's own vectors, whose storage moving keeps.
        if (inkOf(results.at(i), settings.opaqueInk, mark))
            visible.push_back(std::move(mark));
    }
    matchDocumentFields(viewer.fileData(), results, visible);

    const bool written =
        visible.empty() ? viewer.saveSigned(unsealed) : writeCopyForSeal(viewer, results, visible, unsealed);
    if (!written) {
        QFile::remove(unsealed);
        return SignedCopyOutcome::WriteFailed;
    }
    QFile lock(unsealed);
#ifndef Q_OS_WIN
    if (lock.open(QIODevice::ReadOnly))
        ::flock(lock.handle(), LOCK_EX | LOCK_NB);
#endif

    // Pen data leaves memory only encrypted to the evidence certificate, and only with one.
    // The evidence names the document as it was opened and the field of the signature it goes
    // under, so that it cannot pass for the evidence of another document or signature.
    const QByteArray in = QFile::encodeName(unsealed);
    // A certification that allows no changes would be broken by the seal: the library refuses,
    // and the operator is told why.
    if (PdfForbidsFurtherSignatures(in.constData())) {
        QFile::remove(unsealed);
        return SignedCopyOutcome::CertifiedNoChanges;
    }
    char fieldName[128] = {};
    if (visible.empty() && !NextSealFieldName(in.constData(), fieldName, int(sizeof fieldName))) {
        QFile::remove(unsealed);
        return SignedCopyOutcome::SealFailed;
    }
    if (!visible.empty()) {
        std::vector<int> pages;
        for (const VisibleMark& mark : visible) {
            if (mark.existingField.isEmpty())
                pages.push_back(results.at(mark.result).page - 1);
        }
        constexpr int kNameRoom = 256;
        std::vector<char> names(pages.size() * kNameRoom + 1, '\0');
        if (!VisibleSignatureFieldNames(in.constData(), pages.data(), int(pages.size()), names.data(),
                                        kNameRoom)) {
            QFile::remove(unsealed);
            return SignedCopyOutcome::SealFailed;
        }
        size_t next = 0;
        for (VisibleMark& mark : visible) {
            mark.fieldName = mark.existingField.isEmpty()
                                 ? QString::fromUtf8(names.data() + (next++) * kNameRoom)
                                 : mark.existingField;
        }
    }
    const QString evidenceCertificate = settings.evidenceCertificate.trimmed();
    // Evidence of a signature without a field of its own goes with the first seal.
    const QString firstField = visible.empty() ? QString::fromUtf8(fieldName) : visible.front().fieldName;
    QVector<EvidenceItem> items;
    std::vector<QVector<EvidenceItem>> perMark(visible.size());
    if (!evidenceCertificate.isEmpty()) {
        QVector<SignResult> others;
        for (int i = 0; i < results.size(); ++i) {
            const auto shown = std::find_if(visible.begin(), visible.end(),
                                            [i](const VisibleMark& m) { return m.result == i; });
            if (shown == visible.end()) {
                others.append(results.at(i));
                continue;
            }
            perMark[size_t(shown - visible.begin())] =
                penEvidenceItems({results.at(i)}, evidenceBinding(viewer.fileData(), shown->fieldName));
        }
        items = penEvidenceItems(others, evidenceBinding(viewer.fileData(), firstField));
    }
    auto folvexEvidence = [](const QVector<EvidenceItem>& list) {
        std::vector<FolvexPenEvidence> evidence;
        for (const EvidenceItem& item : list) {
            evidence.push_back(FolvexPenEvidence{
                item.pageIndex, reinterpret_cast<const unsigned char*>(item.document.constData()),
                item.document.size()});
        }
        return evidence;
    };
    const std::vector<FolvexPenEvidence> evidence = folvexEvidence(items);
    std::vector<std::vector<FolvexPenEvidence>> markEvidence;
    for (const QVector<EvidenceItem>& list : perMark)
        markEvidence.push_back(folvexEvidence(list));
    const bool anyEvidence = !evidence.empty() || std::any_of(markEvidence.begin(), markEvidence.end(),
                                                              [](const auto& e) { return !e.empty(); });
    std::vector<QByteArray> nameBytes;
    nameBytes.reserve(visible.size());
    std::vector<FolvexVisibleSignature> signatures;
    for (size_t i = 0; i < visible.size(); ++i) {
        const VisibleMark& mark = visible[i];
        const SignResult& result = results.at(mark.result);
        nameBytes.push_back(mark.fieldName.toUtf8());
        FolvexVisibleSignature s{};
        s.pageIndex = result.page - 1;
        s.pos[0] = result.area.x();
        s.pos[1] = result.area.y();
        s.size[0] = result.area.width();
        s.size[1] = result.area.height();
        s.ink = &mark.ink.ink;
        if (mark.existingField.isEmpty())
            s.fieldName = nameBytes.back().constData();
        else
            s.existingField = nameBytes.back().constData();
        s.evidence = markEvidence[i].empty() ? nullptr : markEvidence[i].data();
        s.evidenceCount = int(markEvidence[i].size());
        signatures.push_back(s);
    }

    const QByteArray out = QFile::encodeName(path);
    const QByteArray key = QFile::encodeName(certificate);
    const QByteArray evidenceKey = QFile::encodeName(evidenceCertificate);
    QByteArray secret = password.toUtf8();
    const QByteArray reason = QStringLiteral("签名文档签章").toUtf8();
    const QByteArray timestampServer = settings.timestampServer.trimmed().toUtf8();
    FolvexSealRequest request{};
    request.reason = reason.constData();
    request.evidenceCertificatePath = anyEvidence ? evidenceKey.constData() : nullptr;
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
    request.fieldName = visible.empty() ? fieldName : nullptr;
    int reached = -1;
    const int result =
        visible.empty()
            ? SealPdfFileAtLevel(in.constData(), out.constData(), key.constData(), secret.constData(),
                                 &request, &reached)
            : SealPdfFileWithSignatures(in.constData(), out.constData(), key.constData(), secret.constData(),
                                        &request, signatures.data(), int(signatures.size()), &reached);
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
