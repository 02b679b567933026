// "penvora --verify [--trust FILE]... FILE": what the signatures of a signed copy prove, for
// the operator or a script. Needs no display.
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// Exit statuses of the check.
constexpr int kVerifyTrusted = 0;    // every signature sound, every signer and authority trusted
constexpr int kVerifyInvalid = 1;    // a broken or weak signature, a change after signing, no
                                     // signature, an unreadable file
constexpr int kVerifyUntrusted = 3;  // sound, but some signer or time-stamp authority not trusted

// Prints one block per signature of the file to out (problems reading the file to err), then
// one verdict line naming the worst finding, and returns the exit status. Trust anchors are
// the system's store, the PEM files in trustFiles and the certificates in trustFolder.
int verifySignedFile(const QString& path, const QStringList& trustFiles, const QString& trustFolder,
                     QTextStream& out, QTextStream& err);
// The same with the system's store only.
int verifySignedFile(const QString& path, QTextStream& out, QTextStream& err);
