// Command-line parsing with QCommandLineParser, without an application object.
#include "app/CommandLine.h"

#include "app/SealCommand.h"
#include "app/Verify.h"
#include "common/ProgramVersion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QSet>
#include <QTextStream>

#include <algorithm>

namespace {

// The program's own options, in the order the help lists them.
struct OptionSpec {
    QStringList names;
    const char* description;
    const char* valueName = nullptr;  // options that take a value
};
const QList<OptionSpec>& optionSpecs()
{
    static const QList<OptionSpec> specs = {
        {{QStringLiteral("h"), QStringLiteral("help")}, "Show this help and exit."},
        {{QStringLiteral("v"), QStringLiteral("version")}, "Show the program's version and exit."},
        {{QStringLiteral("simulated-pen-display")},
         "Try the program without hardware: a simulated pen display in a window of its own "
         "(the mouse is the pen) and a simulated fingerprint scanner."},
        {{QStringLiteral("verify")},
         "Check the signatures of a signed copy FILE: whether each is valid and covers the "
         "whole file, its signer and time, and whether it carries pen evidence. Exit status 0 "
         "when every signature is valid, 1 otherwise."},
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
    if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-") ||
        argument == QLatin1String("--"))
        return false;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // "-style=fusion" carries its value with it.
    const int equals = name.indexOf(QLatin1Char('='));
    if (equals > 0) {
        takesValue = false;
        return withValue.contains(name.left(equals)) || name.startsWith(QLatin1String("qmljsdebugger="));
    }
    if (flags.contains(name)) {
        takesValue = false;
        return true;
    }
    if (withValue.contains(name)) {
        takesValue = true;
        return true;
    }
    return false;
}

}  // namespace

QString commandLineVersion()
{
    return QStringLiteral("penvora %1").arg(programVersion());
}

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
        QStringList forms;
        for (const QString& name : spec.names)
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name +
                         (spec.valueName ? QStringLiteral(" ") + QString::fromUtf8(spec.valueName)
                                         : QString());
        left << forms.join(QStringLiteral(", "));
        width = qMax(width, left.last().size());
    }
    // Descriptions wrapped to fit an 80-column terminal, continued under their first line.
    const int indent = width + 4;
    const int room = std::max(30, 79 - indent);
    for (int i = 0; i < left.size(); ++i) {
        QString line = QStringLiteral("  %1  ").arg(left[i], -width);
        int used = 0;
        for (const QString& word : QString::fromUtf8(optionSpecs()[i].description).split(QLatin1Char(' '))) {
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
        text += line + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n"
        "Arguments:\n"
        "  FILE  A PDF document to open at start, or to seal, extend or verify.\n");
    return text;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;

    // The toolkit's own options are not ours to judge; everything after "--" is a file name.
    QStringList own;
    bool filesOnly = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        bool takesValue = false;
        if (i > 0 && !filesOnly && isToolkitOption(a, takesValue)) {
            if (takesValue)
                ++i;
            continue;
        }
        if (a == QLatin1String("--"))
            filesOnly = true;
        own << a;
    }
    if (own.isEmpty())
        own << QStringLiteral("penvora");

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    QList<QCommandLineOption> options;
    for (const OptionSpec& spec : optionSpecs()) {
        options << QCommandLineOption(spec.names, QString::fromUtf8(spec.description),
                                      spec.valueName ? QString::fromUtf8(spec.valueName) : QString());
        parser.addOption(options.last());
    }
    const QCommandLineOption& help = options[0];
    const QCommandLineOption& version = options[1];
    const QCommandLineOption& simulated = options[2];
    // --verify is a flag; the file it checks is the one file argument.
    const QCommandLineOption& verify = options[3];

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
    if (parseSealOptions(parser, options.mid(4), files, result))
        return result;
    if (parser.isSet(verify)) {
        if (files.size() != 1) {
            result.task = CommandLine::Task::UsageError;
            result.error = QStringLiteral("--verify needs exactly one file, %1 were given.").arg(files.size());
            return result;
        }
        result.task = CommandLine::Task::Verify;
        result.file = files.first();
        return result;
    }
    if (files.size() > 1) {
        result.task = CommandLine::Task::UsageError;
        result.error =
            QStringLiteral("Only one file can be opened at start, %1 were given.").arg(files.size());
        return result;
    }
    result.file = files.value(0);
    result.simulatedPenDisplay = parser.isSet(simulated);
    return result;
}

int runConsoleTask(const CommandLine& commandLine, FILE* out, FILE* err)
{
    switch (commandLine.task) {
        case CommandLine::Task::ShowHelp:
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
            QTextStream o(out);
            QTextStream e(err);
            return verifySignedFile(commandLine.file, o, e);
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
