// "penvora --seal FILE -o OUT --key STATION.p12 [...]" and "penvora --extend FILE [--tsa URL]":
// sealing and renewing signed copies without a window, for batch work and scripts.
#pragma once

#include "app/CommandLine.h"

#include <QList>
#include <QStringList>

#include <cstdio>

class QCommandLineOption;
class QCommandLineParser;

// Reads the seal options into result once parser has parsed. options are, in this order,
// --seal, -o, --key, --level, --tsa, --reason, --certify, --extend. Returns true when they
// decide the task (Seal, Extend, or a UsageError about them); false when none of them was
// given and the other options decide.
bool parseSealOptions(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                      const QStringList& files, CommandLine& result);

// The seal level a --level word names: 0 B-B ... 3 B-LTA; -1 for an unknown word.
int sealLevelFromName(const QString& name);

// Seals commandLine.file into commandLine.output. The password comes from the environment
// (PENVORA_KEY_PASSWORD) or, with a terminal, from a prompt that does not echo. Returns 0
// when the copy was written at the asked level, 1 when nothing was written (why on err).
int runSealCommand(const CommandLine& commandLine, FILE* out, FILE* err);

// Adds validation data and, with a time-stamp server, a document time stamp to
// commandLine.file in place. 0 when done, 1 when nothing was written.
int runExtendCommand(const CommandLine& commandLine, FILE* out, FILE* err);
