// Reading and writing setting.xml.
#pragma once

#include "config/SettingConfig.h"

// Fills record from the file at path; fields the file does not mention keep their values.
// True when the file could be opened and parsed as XML.
bool readSettingFile(const QString& path, SettingConfig& record);
// Writes the whole file; false only when it cannot be opened for writing.
bool writeSettingFile(const QString& path, const SettingConfig& record);
