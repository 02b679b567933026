// "penvora --verify FILE": what the signatures of a signed copy prove, for the operator or a
// script. Needs no display.
#pragma once

#include <QString>

class QTextStream;

// Prints one block per signature of the file to out (problems reading the file to err) and
// returns the exit status: 0 when the file has signatures and every one is valid, 1 otherwise.
int verifySignedFile(const QString& path, QTextStream& out, QTextStream& err);
