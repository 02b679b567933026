// Reading and writing setting.xml.
#pragma once

#include "config/SettingConfig.h"

// Fills record from the file at path; fields the file does not mention keep their values.
// True when the file could be opened and parsed as XML. A file that is not a regular file,
// is bigger than kMaxSettingFileBytes or nests deeper than kMaxXmlDepth does not read.
bool readSettingFile(const QString& path, SettingConfig& record);
// Writes the whole file through a temporary one that replaces it in one step; false when that
// fails, and then the old file is left as it was.
bool writeSettingFile(const QString& path, const SettingConfig& record);
