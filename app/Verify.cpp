// The signature report of "penvora --verify FILE".
#include "app/Verify.h"

#include "folvex.h"

#include <QFile>
#include <QTextStream>

#include <vector>

int verifySignedFile(const QString& path, QTextStream& out, QTextStream& err)
{
    const QByteArray name = QFile::encodeName(path);
    const int count = VerifyPdfSignatures(name.constData(), nullptr, 0);
    if (count < 0) {
        err << "Cannot read " << path << " as a PDF document.\n";
        err.flush();
        return 1;
    }
    out << path << ":\n";
    if (count == 0) {
        out << "No signatures.\n";
        out.flush();
        return 1;
    }
    std::vector<FolvexSignatureInfo> infos(static_cast<size_t>(count));
    const int again = VerifyPdfSignatures(name.constData(), infos.data(), count);
    if (again != count) {
        err << "The file " << path << " changed while it was being checked.\n";
        err.flush();
        return 1;
    }
    int invalid = 0;
    for (int i = 0; i < count; ++i) {
        const FolvexSignatureInfo& info = infos[static_cast<size_t>(i)];
        if (!info.valid)
            ++invalid;
        out << "Signature " << (i + 1);
        if (info.subFilter[0])
            out << " (" << QString::fromUtf8(info.subFilter) << ")";
        out << ": " << (info.valid ? "valid" : "NOT VALID") << "\n";
        out << "  Covers: ";
        if (info.coversWholeFile)
            out << "the whole file";
        else if (info.revision > 0)
            out << "revision " << info.revision << " of " << info.revisionCount << " (the first "
                << info.signedLength << " bytes); the file was changed after signing";
        else if (info.signedLength > 0)
            out << "the first " << info.signedLength << " bytes, which end no revision";
        else
            out << "nothing that can be checked";
        out << "\n";
        out << "  Signer: " << (info.signer[0] ? QString::fromUtf8(info.signer) : QStringLiteral("unknown"))
            << "\n";
        out << "  Time: " << (info.time[0] ? QString::fromUtf8(info.time) : QStringLiteral("unknown"))
            << "\n";
        if (info.timestamp[0])
            out << "  Time stamp: " << QString::fromUtf8(info.timestamp) << "\n";
        out << "  Pen evidence: ";
        if (info.evidenceCount > 0)
            out << info.evidenceCount << (info.evidenceCount == 1 ? " file" : " files") << " (encrypted)";
        else
            out << "none";
        out << "\n";
    }
    if (invalid == 0)
        out << (count == 1 ? QStringLiteral("The signature is valid.\n")
                           : QStringLiteral("All %1 signatures are valid.\n").arg(count));
    else
        out << QStringLiteral("%1 of %2 signatures %3 not valid.\n")
                   .arg(invalid)
                   .arg(count)
                   .arg(invalid == 1 ? "is" : "are");
    out.flush();
    return invalid == 0 ? 0 : 1;
}
