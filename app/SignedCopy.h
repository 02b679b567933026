// Where a signed copy goes: its name from the opened file and the time of saving, and the
// folder it is written to (the configured output folder, or wherever the operator chooses).
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;

// The local time a signed copy is named after. Tests install a fixed clock; null restores
// the system clock.
QDateTime signedCopyTime();
void setSignedCopyClock(std::function<QDateTime()> clock);

// The opened file's name without its last suffix, "_signed_" and the time as
// yyyyMMddhhmmss, e.g. "contract.final_signed_20240307090503".
QString signedCopyName(const QString& documentPath, const QDateTime& localTime);

// "<folder>/<name>.pdf" when the configured folder, trimmed, is not blank and exists;
// otherwise an empty string (the operator must choose).
QString signedCopyPathInFolder(const QString& saveFolder, const QString& name);

// The whole rule: the configured folder when it is usable, otherwise a save dialog proposing
// the name in the folder of the opened document (documentPath). Empty when the operator
// cancels the dialog. A chosen name without the ".pdf" suffix gets it, as the file type
// filter promises.
QString chooseSignedCopyPath(QWidget* parent, const QString& saveFolder, const QString& name,
                             const QString& documentPath);
