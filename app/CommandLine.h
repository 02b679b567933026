// The program's command line: what it was asked to do before any window exists. Parsing needs
// no display, so help, version and usage errors work on a machine without one.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

struct CommandLine {
    // What the program does after parsing. Tasks that print and end without a window are
    // handled by runConsoleTask; OpenWindow starts the operator's window. A further console
    // task (for example checking a saved copy given as the option's value) gets an entry
    // here, its option in the option table of CommandLine.cpp, a branch in parseCommandLine
    // that sets it, and a function of its own called from runConsoleTask.
    enum class Task { OpenWindow, ShowHelp, ShowVersion, UsageError, Verify, Marks, Seal, Extend };

    Task task = Task::OpenWindow;
    QString file;                      // document to open at start, or to verify; empty for none
    QStringList trustFiles;            // Verify: further trust anchors (PEM files)
    bool simulatedPenDisplay = false;  // demonstration devices instead of real hardware
    bool verbose = false;              // the program's own log messages on standard error
    QString error;                     // UsageError: what was wrong, for standard error
    QString templateName;              // Marks: the template applied first; empty for none

    // Seal (file is the document) and Extend (file is the signed copy).
    QString output;        // -o: the sealed copy
    QString stationKey;    // --key: the station's PKCS#12 file
    QString level;         // --level: "B-B", "B-T", "B-LT" or "B-LTA"; empty for the default
    QString timestampUrl;  // --tsa
    QString reason;        // --reason
    bool certify = false;  // --certify
};

// Exit status of a command line that could not be understood.
constexpr int kUsageErrorStatus = 2;

// Parses arguments (arguments[0] is the program itself). Options that belong to the GUI toolkit
// (-platform xcb, -style fusion, ...) are left alone here; the application object takes them.
CommandLine parseCommandLine(const QStringList& arguments);

// "penvora" and the version the program was built as.
QString commandLineVersion();
// The usage text printed by --help.
QString commandLineHelp();

// Carries out a task that needs no window: prints to out or err and returns the exit status.
// Returns -1 for OpenWindow, which the caller carries out.
int runConsoleTask(const CommandLine& commandLine, FILE* out, FILE* err);
