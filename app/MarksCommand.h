// "penvora --marks FILE [--template NAME]": the marks that opening FILE would place, one line
// each, without a window.
#pragma once

#include <QString>

class QTextStream;

// Prints "page x y width height kind source label" per mark to out and messages to err.
// Returns 0, 1 when file cannot be opened as a PDF document, 2 for an unknown template.
int printDocumentMarks(const QString& file, const QString& templateName, QTextStream& out, QTextStream& err);
