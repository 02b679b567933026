// Where the program keeps its files: the per-user application-data directory.
#pragma once

#include <QString>

// Qt's writable AppDataLocation (named after the executable, since the program sets no
// organisation or application name); created when missing, on every call.
QString dataDir();
// dataDir() + "/template", where the mark templates live; created when missing.
QString templateDir();
