// Mark templates: named sets of marks saved as small XML files in templateDir().
#pragma once

#include <QMap>
#include <QString>

#include "common/MarkRecord.h"

// Template name -> its marks, sorted by name; the holder owns and deletes the records.
using TemplateMap = QMap<QString, MarkList>;

// Every readable template of templateDir(). Names are the file names with ".xml" removed.
TemplateMap loadTemplates();
// Frees every record of every template and empties the map.
void clearTemplates(TemplateMap& templates);

// Appends the marks of one template file to marks; true if at least one was read.
// Lenient: any root element, any element named "mark" in any case, missing fields default.
bool readTemplate(const QString& path, MarkList& marks);

// Writes marks as template name (the name as typed), replacing one of the same name.
// False for an empty list, for a name that is not a plain file name inside templateDir(),
// and when the file cannot be written.
bool writeTemplate(const QString& name, const MarkList& marks);

// The file of template name inside templateDir(), or an empty string when the name would
// reach outside that directory or cannot be a file name there.
QString templateFilePath(const QString& name);

// One line of a template's details, ending in a newline:
// "第1页 位置(10,20) 尺寸(128,64) 类型(签名|指纹)".
QString templateDetailLine(const MarkRecord& mark);
