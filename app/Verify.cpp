// The signature report of "penvora --verify FILE".
#include "app/Verify.h"

#include "folvex.h"

#include <QFile>
#include <QTextStream>

#include <vector>

namespace {

// A text taken from the checked file, fit to print on one line of a terminal: control
// characters (line breaks, escape sequences) and invisible formatting characters (which
// reorder what follows) would let a file write lines of its own into the report.
QString shown(const char* text)
{
    QString s = QString::fromUtf8(text);
    // Replaces one for one, so the length stays the same and the reader can see that something
    // stood there: a name holding "A", a line feed and "B" prints as one line of three characters.
    for (QChar& c : s) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QChar(QChar::ReplacementCharacter);
    }
    return s;
}

QString shownList(const char* lines)
{
    // Splits at the line feeds before shown() sees the text, since shown() would turn those
    // separators into replacement characters. Empty pieces are dropped, so "a\n\nb\n" gives "a; b"
    // with no trailing separator.
    QStringList parts;
    for (const QByteArray& line : QByteArray(lines).split('\n')) {
        if (!line.isEmpty())
            parts << shown(line.constData());
    }
    return parts.join(QStringLiteral("; "));
}

// Ranks a status for finding the worst one. The exit statuses can't be compared directly:
// untrusted is 3 and invalid is 1, yet invalid is the graver, so they map to 1 and 2.
int severity(int status)
{
    return status == kVerifyInvalid ? 2 : status == kVerifyUntrusted ? 1 : 0;
}

// Prints the block for one signature; number counts from 1. An empty text field is recognised by
// its first character being zero, and text fields pass through shown() or shownList() before they
// reach the report.
void printBlock(int number, const FolvexSignatureInfo& info, QTextStream& out)
{
    out << "Signature " << number;
    if (info.subFilter[0])
        out << " (" << shown(info.subFilter) << ")";
    out << ": "
        << (info.status == kVerifyTrusted    ? "valid"
            : info.status == kVerifyUntrusted ? "valid, not trusted"
                                              : "NOT VALID")
        << "\n";
    // Tested from the strongest statement to the weakest. With revision 2 of 3 and a signedLength
    // of 5000 this prints "revision 2 of 3 (the first 5000 bytes)"; a revision of 0 falls through
    // to the plain byte count.
    out << "  Covers: ";
    if (info.coversWholeFile)
        out << "the whole file";
    else if (info.revision > 0)
        out << "revision " << info.revision << " of " << info.revisionCount << " (the first "
            << info.signedLength << " bytes)";
    else if (info.signedLength > 0)
        out << "the first " << info.signedLength << " bytes, which end no revision";
    else
        out << "nothing that can be checked";
    out << "\n";
    // Found changes come first, whatever else was added. The harmless wording for later revisions
    // is used only when the signed range is known to end a revision; otherwise the report admits
    // that it cannot tell.
    out << "  After signing: ";
    if (info.changeCount > 0)
        out << "changed: " << shownList(info.changes);
    else if (!info.laterRevisions)
        out << "nothing was added";
    else if (info.signedLength > 0 && info.revision > 0)
        out << "only further signatures, time stamps or validation data were added";
    else
        out << "cannot be told";
    out << "\n";
    // For a document time stamp the signer field names the authority itself, which is why the
    // separate time stamp and pen evidence lines below are left out for it.
    out << (info.documentTimestamp ? "  Time-stamp authority: " : "  Signer: ")
        << (info.signer[0] ? shown(info.signer) : QStringLiteral("unknown")) << "\n";
    out << "  Trust: ";
    if (info.trusted)
        out << "trusted";
    else
        out << "not trusted" << (info.trustNote[0] ? QStringLiteral(" (%1)").arg(shown(info.trustNote)) : QString());
    out << "\n";
    out << "  Time: " << (info.time[0] ? shown(info.time) : QStringLiteral("unknown"));
    // The note on proof belongs to a known time only; after "unknown" it would qualify nothing.
    if (info.time[0])
        out << (info.timeProven ? " (proven by a trusted time stamp)" : " (claimed by the signer, unproven)");
    out << "\n";
    if (info.timestampAuthority[0] && !info.documentTimestamp) {
        out << "  Time stamp: " << shown(info.timestamp) << " by " << shown(info.timestampAuthority);
        if (info.timestampTrusted)
            out << " (trusted)";
        else
            out << " (not trusted"
                << (info.timestampNote[0] ? QStringLiteral(": %1").arg(shown(info.timestampNote)) : QString())
                << ")";
        out << "\n";
    }
    // A value of 0 means no certification line at all; anything above 2 takes the last wording.
    if (info.docMdp > 0) {
        out << "  Certification: "
            << (info.docMdp == 1   ? "no changes allowed"
                : info.docMdp == 2 ? "form filling and signing allowed"
                                   : "form filling, signing and annotations allowed")
            << "\n";
    }
    if (!info.documentTimestamp) {
        out << "  Pen evidence: ";
        if (info.evidenceCount > 0)
            out << info.evidenceCount << (info.evidenceCount == 1 ? " file" : " files") << " (encrypted)";
        else
            out << "none";
        out << "\n";
    }
    if (info.status != kVerifyTrusted && info.finding[0])
        out << "  Finding: " << shown(info.finding) << "\n";
}

}  // namespace

// The empty list and empty folder add no anchors; the folder is passed on below as a null pointer.
int verifySignedFile(const QString& path, QTextStream& out, QTextStream& err)
{
    return verifySignedFile(path, {}, {}, out, err);
}

int verifySignedFile(const QString& path, const QStringList& trustFiles, const QString& trustFolder,
                     QTextStream& out, QTextStream& err)
{
    const QByteArray name = QFile::encodeName(path);
    std::vector<QByteArray> files;
    std::vector<const char*> fileNames;
    for (const QString& f : trustFiles)
        files.push_back(QFile::encodeName(f));
    // The pointers refer to bytes owned by files, so files must stay alive and unchanged until the
    // last verify() call. The same holds for name and folder.
    for (const QByteArray& f : files)
        fileNames.push_back(f.constData());
    const QByteArray folder = QFile::encodeName(trustFolder);
    // Both passes go through this one call, so they differ in nothing but the buffer and its
    // capacity.
    auto verify = [&](FolvexSignatureInfo* infos, int capacity) {
        return VerifyPdfSignaturesWithTrust(name.constData(), fileNames.data(), static_cast<int>(fileNames.size()),
                                            folder.isEmpty() ? nullptr : folder.constData(), infos, capacity);
    };
    // One pass for the usual few signatures; a second only for a file with more.
    std::vector<FolvexSignatureInfo> infos(16);
    int count = verify(infos.data(), static_cast<int>(infos.size()));
    // The cast to int keeps the comparison signed: against an unsigned size, a negative error
    // count would look huge and reach resize(). A count of 20 exceeds the 16 entries, so the
    // buffer grows to 20 and the check runs again.
    if (count > static_cast<int>(infos.size())) {
        infos.resize(static_cast<size_t>(count));
        // The loop below trusts count to match the entries filled, so a second pass with another
        // result, an error included, ends here before anything is written to out.
        if (verify(infos.data(), count) != count) {
            err << "The file " << path << " changed while it was being checked.\n";
            err.flush();
            return kVerifyInvalid;
        }
    }
    if (count < 0) {
        err << "Cannot read " << path << " as a PDF document.\n";
        err.flush();
        return kVerifyInvalid;
    }
    out << path << ":\n";
    // A file without signatures was readable, so the message goes to out, but the status is still
    // a failure: a script must not take an unsigned file for a verified one.
    if (count == 0) {
        out << "No signatures.\n";
        out.flush();
        return kVerifyInvalid;
    }
    // Index of the gravest signature so far, or -1 while none is worse than trusted.
    int worst = -1;
    int invalid = 0;
    int untrusted = 0;
    for (int i = 0; i < count; ++i) {
        const FolvexSignatureInfo& info = infos[static_cast<size_t>(i)];
        printBlock(i + 1, info, out);
        if (info.status == kVerifyInvalid)
            ++invalid;
        else if (info.status == kVerifyUntrusted)
            ++untrusted;
        // The strict comparison keeps the first of equals. Statuses 0, 3, 1, 1 move worst to index
        // 1, then to 2, where it stays, and the verdict names signature 3.
        if (severity(info.status) > (worst < 0 ? 0 : severity(infos[static_cast<size_t>(worst)].status)))
            worst = i;
    }
    if (worst < 0) {
        out << (count == 1 ? QStringLiteral("The signature is valid.\n")
                           : QStringLiteral("All %1 signatures are valid.\n").arg(count));
        out.flush();
        return kVerifyTrusted;
    }
    const FolvexSignatureInfo& w = infos[static_cast<size_t>(worst)];
    // The finding is inserted last, so a percent sign followed by a digit in its text is not taken
    // for a placeholder.
    const QString finding = QStringLiteral("signature %1: %2").arg(worst + 1).arg(shown(w.finding));
    // One invalid signature decides the verdict even beside untrusted ones, and only the invalid
    // are counted: one invalid and two untrusted give "1 of 3 signatures".
    if (invalid > 0) {
        out << "NOT VALID (" << invalid << " of " << count << (count == 1 ? " signature" : " signatures")
            << "): " << finding << "\n";
        out.flush();
        return kVerifyInvalid;
    }
    // Reached only with no invalid signature, so worst points at an untrusted one.
    out << "Valid but not trusted (" << untrusted << " of " << count << (count == 1 ? " signature" : " signatures")
        << "): " << finding << "\n";
    out.flush();
    return kVerifyUntrusted;
}
