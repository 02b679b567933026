// Command-line parsing with QCommandLineParser, without an application object.
#include "app/CommandLine.h"

#include "app/MarksCommand.h"
#include "app/SealCommand.h"
#include "app/Verify.h"
#include "common/ProgramVersion.h"
#include "config/SettingConfig.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QSet>
#include <QTextStream>

#include <algorithm>

namespace {

// The program's own options, in the order the help lists them.
struct OptionSpec {
    // Names are stored without dashes; a name of one letter is shown and parsed with one dash, a
    // longer one with two. The first name also identifies the entry: parseCommandLine searches for
    // "seal" by it.
    QStringList names;
    const char* description;
    // Null makes the option a flag: the parser then gets no value name for it, and the help prints
    // none.
    const char* valueName = nullptr;  // for an option that takes a value
};
// One table feeds both the help text and the parser, so the two cannot drift apart. Its order is
// part of the contract: parseCommandLine takes entries 0 to 6 by index and then eight consecutive
// ones starting at seal. An entry inserted among those shifts the meaning of the ones behind it.
const QList<OptionSpec>& optionSpecs()
{
    // Built on the first call and kept. Returning a reference to this one list also lets a caller
    // combine begin() and end() from separate calls, as the search for seal does.
    static const QList<OptionSpec> specs = {
        {{QStringLiteral("h"), QStringLiteral("help")}, "Show this help and exit."},
        {{QStringLiteral("v"), QStringLiteral("version")}, "Show the program's version and exit."},
        {{QStringLiteral("simulated-pen-display")},
         "Try the program without hardware: a simulated pen display in a window of its own "
         "(the mouse is the pen) and a simulated fingerprint scanner."},
        {{QStringLiteral("verify")},
         "Check the signatures of a signed copy FILE: for each, whether it is intact, what "
         "was changed after it, its signer and whether the signer is trusted, its time (proven "
         "by a trusted time stamp or only claimed), and its pen evidence. Exit status 0 when "
         "every signature is valid and every signer and time-stamp authority trusted; 3 when "
         "all are valid but some signer or authority is not trusted; 1 for anything else (a "
         "broken or weak signature, a change after signing, no signature, an unreadable "
         "file); 2 for a command-line error."},
        {{QStringLiteral("marks")},
         "Print the marks that opening FILE would place, one line each: page x y width height "
         "kind source label (points from the page's top-left corner). Exit status 0, 1 when "
         "FILE cannot be opened."},
        {{QStringLiteral("template")}, "With --marks: apply the saved mark template NAME first.", "NAME"},
        {{QStringLiteral("trust")},
         "With --verify: also trust the certificates in the PEM file FILE (may be given more "
         "than once), besides the system's certificate store and the trust-anchor folder of the "
         "settings.",
         "FILE"},
        {{QStringLiteral("verbose")},
         "Write what the program does to standard error (its log categories penvora.*; "
         "QT_LOGGING_RULES selects them one by one)."},
        {{QStringLiteral("seal")},
         "Seal the document FILE with the station key, without a window, into the copy given "
         "with -o. The key's password is read from the environment variable "
         "PENVORA_KEY_PASSWORD, or asked for on the terminal. Exit status 0 when the copy was "
         "written at the level asked for, 1 when nothing was written."},
        {{QStringLiteral("o"), QStringLiteral("output")}, "The sealed copy --seal writes (OUT).", "OUT"},
        {{QStringLiteral("key")},
         "The station's PKCS#12 file (key and certificate) for --seal.",
         "STATION.p12"},
        {{QStringLiteral("level")},
         "The seal's level: B-B (a signature), B-T (with a time stamp), B-LT (with the "
         "validation data of every certificate) or B-LTA (with a document time stamp). "
         "B-T and above need --tsa. Default: B-T with --tsa, B-B without.",
         "LEVEL"},
        {{QStringLiteral("tsa")}, "The time-stamp server (http:// or https:// address).", "URL"},
        {{QStringLiteral("reason")}, "The reason the seal states.", "TEXT"},
        {{QStringLiteral("certify")},
         "Certify the document with its first seal: later changes other than filling in "
         "forms and signing are flagged by any validator."},
        {{QStringLiteral("extend")},
         "Add fresh validation data to the signed copy FILE and, with --tsa, a new document "
         "time stamp over it, in place and without touching the signed bytes. Exit status 0 "
         "when done, 1 when nothing was written."},
    };
    return specs;
}

// Options the GUI toolkit reads from the same command line, with and without a value. They are
// passed over here and handed to the application object untouched.
bool isToolkitOption(const QString& argument, bool& takesValue)
{
    // Held without dashes, because the toolkit accepts its options with one dash or two.
    static const QSet<QString> withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("display"),         QStringLiteral("name"),
        QStringLiteral("title"),           QStringLiteral("geometry"),
        QStringLiteral("visual")};
    static const QSet<QString> flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                        QStringLiteral("nograb"), QStringLiteral("dograb"),
                                        QStringLiteral("sync")};
    // A bare "--" must not be swallowed here: the caller needs to see it to treat the rest as file
    // names. A single "-" and plain words are left to the program's own parser as well.
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-") ||
        argument == QLatin1String("--"))
        return false;
    // "-style" and "--style" both become "style" for the lookups below.
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // "-style=fusion" carries its value with it.
    const int equals = name.indexOf(QLatin1Char('='));
    // The value is inside the argument, so the caller must not skip the next one: "-style=fusion"
    // is looked up as "style". An argument such as "-=x" has no name before the sign and falls
    // through to the checks below, which do not match it.
    if (equals > 0) {
        takesValue = false;
        return withValue.contains(name.left(equals)) || name.startsWith(QLatin1String("qmljsdebugger="));
    }
    if (flags.contains(name)) {
        takesValue = false;
        return true;
    }
    // The value is the next argument. Reporting this keeps the "fusion" of "-style fusion" from
    // being counted as a file to open.
    if (withValue.contains(name)) {
        takesValue = true;
        return true;
    }
    // Unknown options are not claimed for the toolkit; they stay in the list and
    // QCommandLineParser reports them as usage errors.
    return false;
}

}  // namespace

QString commandLineVersion()
{
    return QStringLiteral("penvora %1").arg(programVersion());
}

// Works in two passes: the first builds the left column of each option and finds the widest, the
// second pads to that width and wraps the descriptions. The width must be final before the first
// line is padded.
QString commandLineHelp()
{
    QString text = QStringLiteral(
        "Usage: penvora [options] [FILE]\n"
        "       penvora --seal FILE -o OUT --key STATION.p12 [--level LEVEL] [--tsa URL]\n"
        "               [--reason TEXT] [--certify]\n"
        "       penvora --extend FILE [--tsa URL]\n"
        "Puts handwritten signatures and fingerprints into PDF documents.\n"
        "\n"
        "Options:\n");
    QStringList left;
    int width = 0;
    for (const OptionSpec& spec : optionSpecs()) {
        // The names o and output with the value name OUT become "-o OUT, --output OUT"; h and
        // help, a flag, become "-h, --help".
        QStringList forms;
        for (const QString& name : spec.names)
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name +
                         (spec.valueName ? QStringLiteral(" ") + QLatin1String(spec.valueName) : QString());
        left << forms.join(QStringLiteral(", "));
        width = qMax(width, left.last().size());
    }
    // Descriptions wrapped to fit an 80-column terminal, continued under their first line.
    const int indent = width + 4;
    // The longest left column is "--simulated-pen-display" with 23 characters. Two spaces on each
    // side make an indent of 27, which leaves 79 - 27 = 52 for the description. The floor of 30
    // keeps the text readable should a much longer option be added.
    const int room = std::max(30, 79 - indent);
    for (int i = 0; i < left.size(); ++i) {
        // A negative field width pads on the right, so the column is left-aligned.
        QString line = QStringLiteral("  %1  ").arg(left[i], -width);
        int used = 0;
        for (const QString& word : QString::fromUtf8(optionSpecs()[i].description).split(QLatin1Char(' '))) {
            // The extra 1 is the space before the word. With a room of 52 and 48 used, a word of
            // three letters still fits (48 + 1 + 3) and one of four wraps. Requiring used > 0 puts
            // a word longer than the room on a line by itself instead of emitting an empty line
            // first.
            if (used > 0 && used + 1 + word.size() > room) {
                text += line + QLatin1Char('\n');
                line = QString(indent, QLatin1Char(' '));
                used = 0;
            }
            if (used > 0) {
                line += QLatin1Char(' ');
                ++used;
            }
            line += word;
            used += word.size();
        }
        // The loop writes a line only when the next word overflows it, so the last one is still
        // pending here.
        text += line + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n"
        "Arguments:\n"
        "  FILE  A PDF document to open at start, or to seal, extend or verify.\n");
    return text;
}

// Filters out the toolkit's options, parses the rest, then settles on one task. The first match
// wins, in this order: parse error, help, version, the seal options, marks, verify, opening the
// window. Each branch returns at once, so a check further down can assume that the tasks above it
// were not asked for.
CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;

    // The toolkit's own options are not ours to judge; everything after "--" is a file name.
    QStringList own;
    bool filesOnly = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        bool takesValue = false;
        // Index 0 is the program's own name and is kept whatever it looks like. After "--", even
        // "-style" is a file name.
        if (i > 0 && !filesOnly && isToolkitOption(a, takesValue)) {
            // Skips the value too. If the option came last, the index runs past the end and the
            // loop simply stops.
            if (takesValue)
                ++i;
            continue;
        }
        // The "--" is passed on with the rest, because QCommandLineParser needs it as well to take
        // what follows as positional arguments.
        if (a == QLatin1String("--"))
            filesOnly = true;
        own << a;
    }
    // The parser takes the first entry for the program name, so an empty list gets one.
    if (own.isEmpty())
        own << QStringLiteral("penvora");

    QCommandLineParser parser;
    // In this mode "-vh" means -v and -h. The toolkit's options had to be removed beforehand, or
    // "-style" would be read letter by letter.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Filled in table order, so options[n] belongs to optionSpecs()[n]. The references taken below
    // stay valid because the list does not grow after this loop.
    QList<QCommandLineOption> options;
    for (const OptionSpec& spec : optionSpecs()) {
        options << (spec.valueName ? QCommandLineOption(spec.names, QString::fromUtf8(spec.description),
                                                        QString::fromLatin1(spec.valueName))
                                   : QCommandLineOption(spec.names, QString::fromUtf8(spec.description)));
        parser.addOption(options.last());
    }
    const QCommandLineOption& help = options[0];
    const QCommandLineOption& version = options[1];
    const QCommandLineOption& simulated = options[2];
    // --verify is a flag; the file it checks is the one file argument.
    const QCommandLineOption& verify = options[3];
    const QCommandLineOption& trust = options[6];

    // Unlike process(), parse() neither prints nor exits on an unknown option or a missing value.
    // The error travels in the result, and runConsoleTask prints it.
    if (!parser.parse(own)) {
        result.task = CommandLine::Task::UsageError;
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.task = CommandLine::Task::ShowHelp;
        return result;
    }
    if (parser.isSet(version)) {
        result.task = CommandLine::Task::ShowVersion;
        return result;
    }
    const QStringList files = parser.positionalArguments();
    // The seal options follow the others in the table, --seal first.
    const int sealAt =
        int(std::find_if(optionSpecs().begin(), optionSpecs().end(),
                         [](const OptionSpec& spec) { return spec.names.first() == QLatin1String("seal"); }) -
            optionSpecs().begin());
    // With seal at index 8, mid(8, 8) covers entries 8 to 15: seal, o, key, level, tsa, reason,
    // certify and extend, in that order. A return of true means the result is settled and the
    // tasks below are not considered.
    if (parseSealOptions(parser, options.mid(sealAt, 8), files, result))
        return result;
    const QCommandLineOption& marks = options[4];
    const QCommandLineOption& templateOption = options[5];
    if (parser.isSet(marks)) {
        if (files.size() != 1) {
            result.task = CommandLine::Task::UsageError;
            result.error = QStringLiteral("--marks needs exactly one file, %1 were given.").arg(files.size());
            return result;
        }
        result.task = CommandLine::Task::Marks;
        result.file = files.first();
        result.templateName = parser.value(templateOption);
        // value() is empty both for an absent option and for a blank name, so isSet() tells them
        // apart: no --template is fine and means none, while --template "" is refused.
        if (parser.isSet(templateOption) && result.templateName.trimmed().isEmpty()) {
            result.task = CommandLine::Task::UsageError;
            result.error = QStringLiteral("--template needs the name of a template.");
        }
        return result;
    }
    if (parser.isSet(templateOption)) {
        result.task = CommandLine::Task::UsageError;
        result.error = QStringLiteral("--template is used with --marks.");
        return result;
    }
    if (parser.isSet(verify)) {
        if (files.size() != 1) {
            result.task = CommandLine::Task::UsageError;
            result.error = QStringLiteral("--verify needs exactly one file, %1 were given.").arg(files.size());
            return result;
        }
        result.task = CommandLine::Task::Verify;
        result.file = files.first();
        // values() keeps each occurrence, so --trust a.pem --trust b.pem yields both files.
        result.trustFiles = parser.values(trust);
        return result;
    }
    if (parser.isSet(trust)) {
        result.task = CommandLine::Task::UsageError;
        result.error = QStringLiteral("--trust belongs to --verify.");
        return result;
    }
    if (files.size() > 1) {
        result.task = CommandLine::Task::UsageError;
        result.error =
            QStringLiteral("Only one file can be opened at start, %1 were given.").arg(files.size());
        return result;
    }
    // value(0) yields an empty string when no file was given, where first() would need a non-empty
    // list.
    result.file = files.value(0);
    result.simulatedPenDisplay = parser.isSet(simulated);
    result.verbose = parser.isSet(QStringLiteral("verbose"));
    return result;
}

int runConsoleTask(const CommandLine& commandLine, FILE* out, FILE* err)
{
    switch (commandLine.task) {
        case CommandLine::Task::ShowHelp:
            // The temporary byte array lives until the end of the full statement, so the pointer
            // stays valid during the call.
            std::fputs(commandLineHelp().toLocal8Bit().constData(), out);
            std::fflush(out);
            return 0;
        case CommandLine::Task::ShowVersion:
            std::fprintf(out, "%s\n", commandLineVersion().toLocal8Bit().constData());
            std::fflush(out);
            return 0;
        case CommandLine::Task::UsageError:
            std::fprintf(err, "penvora: %s\nTry 'penvora --help' for the options.\n",
                         commandLine.error.toLocal8Bit().constData());
            std::fflush(err);
            return kUsageErrorStatus;
        case CommandLine::Task::Verify: {
            // Both streams buffer their text and flush it when they are destroyed at the end of
            // this block, after the return value has been computed.
            QTextStream o(out);
            QTextStream e(err);
            // The settings' trust-anchor folder, when the settings can be read. They live under
            // the program's name, which the windowed program takes from its application object.
            if (QCoreApplication::applicationName().isEmpty())
                QCoreApplication::setApplicationName(QStringLiteral("penvora"));
            SettingConfig settings;
            loadSettingsForUse(settings);
            return verifySignedFile(commandLine.file, commandLine.trustFiles, settings.trustAnchorFolder, o, e);
        }
        case CommandLine::Task::Marks: {
            QTextStream o(out);
            QTextStream e(err);
            return printDocumentMarks(commandLine.file, commandLine.templateName, o, e);
        }
        case CommandLine::Task::Seal:
            return runSealCommand(commandLine, out, err);
        case CommandLine::Task::Extend:
            return runExtendCommand(commandLine, out, err);
        case CommandLine::Task::OpenWindow:
            break;
    }
    return -1;
}
