// The program's version, taken from the build (the project's version), and the build's date
// as the build number the settings dialog shows.
#pragma once

#include <QString>

// "1.4.2".
QString programVersion();
// The three parts of the version: major, minor, patch (0 where the version has fewer).
int programVersionPart(int index);
// The date the program was built, as yymmdd ("261231").
QString programBuildNumber();
// Turns a compiler date ("Dec 31 2026", as __DATE__ gives it) into yymmdd; empty when it is
// not one.
QString buildNumberFromCompilerDate(const char* date);
