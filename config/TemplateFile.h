// Mark templates: named sets of marks saved as small XML files in templateDir().
#pragma once

#include <QMap>
#include <QString>

#include "common/MarkRecord.h"

// Template name -> its marks, sorted by name; the holder owns and deletes the records.
using TemplateMap = QMap<QString, MarkList>;

// Every readable template of templateDir(). Names are the file names with every ".xml"
// removed; of two files with the same name the later in name order is kept. When files is
// given it receives, for each name, the path of the very file its marks came from.
TemplateMap loadTemplates(QMap<QString, QString>* files = nullptr);
// Frees every record of every template and empties the map.
void clearTemplates(TemplateMap& templates);

// Appends the marks of one template file to marks; true if at least one was read.
// Lenient: any root element, any element named "mark" in any case, missing fields default.
// Only regular files up to kMaxTemplateFileBytes and kMaxXmlDepth levels deep are read.
bool readTemplate(const QString& path, MarkList& marks);

// Writes marks as template name (the name as typed), replacing one of the same name in one
// step (a failed write keeps the old file; a link in its place is replaced, not followed).
// False for an empty list, for a name templateNameProblem() refuses, and when the file cannot
// be written.
bool writeTemplate(const QString& name, const MarkList& marks);

// Which file-name rules a name is checked against; Native is those of this build's system.
enum class FileNameRules { Native, Unix, Windows };

// Why name cannot be saved as a template that the list then shows under that name, as a
// message for the operator; empty when it can. Refused: blank names, separators, NUL, a
// leading dot (hidden files), ".xml" inside the name, and under Windows rules also control
// characters, < > : " | ? * and the reserved device names.
QString templateNameProblem(const QString& name, FileNameRules rules = FileNameRules::Native);

// True for the names Windows reserves for devices (CON, PRN, AUX, NUL, COM0-9, LPT0-9, ...),
// with any extension and in any case.
bool isReservedDeviceName(const QString& name);

// The file of template name inside templateDir(), or an empty string when the name would
// reach outside that directory or templateNameProblem() refuses it.
QString templateFilePath(const QString& name);

// One line of a template's details, ending in a newline:
// "第1页 位置(10,20) 尺寸(128,64) 类型(签名|指纹)".
QString templateDetailLine(const MarkRecord& mark);
