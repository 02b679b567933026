// Sealing and renewing from the command line: the options, the station key's password (never
// from the command line, where other users of the machine could read it), and the library's
// answer turned into an exit status and a reason on standard error.
#include "app/SealCommand.h"

#include "folvex.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int kWritten = 0;
constexpr int kNotWritten = 1;

// A name's position is the level number handed to the library and the index used to print the
// level reached, so the order must match the library's numbering.
const char* const kLevelNames[] = {"B-B", "B-T", "B-LT", "B-LTA"};

// Callers return true after this: the options were recognised, and the task carries the failure.
void usageError(CommandLine& result, const QString& message)
{
    result.task = CommandLine::Task::UsageError;
    result.error = message;
}

// Wipes a secret before its memory is given back.
void wipe(std::string& secret)
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeroes as dead
    // stores before the string is cleared.
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
}

bool terminalAttached()
{
#ifdef _WIN32
    // Standard input is tested because the password is read from there; redirected output does not
    // matter.
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(STDIN_FILENO) == 1;
#endif
}

// One line from the terminal without echo. False when it cannot be read.
bool promptPassword(const QString& keyPath, std::string& password, FILE* err)
{
    // The prompt goes to the error stream, which leaves the output stream to the result line. It
    // has no line end, hence the flush.
    std::fprintf(err, "Password of %s: ", QFile::encodeName(keyPath).constData());
    std::fflush(err);
#ifdef _WIN32
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // False when the input is not a console; the mode is then neither changed nor restored.
    const bool console = GetConsoleMode(in, &mode) != 0;
    if (console)
        SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
#else
    termios old{};
    const bool console = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (console) {
        // Changes are made to a copy, so that the old settings can be put back unaltered after
        // reading.
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Canonical mode delivers whole lines, so the operator can still correct typing before
        // Enter. TCSAFLUSH also discards anything typed before the prompt.
        quiet.c_lflag |= ICANON;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    // Tells a bare Enter, which is an empty password, from input that ended before anything was
    // typed.
    bool ended = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c == '\n') {
            ended = true;
            break;
        }
        password.push_back(static_cast<char>(c));
    }
#ifdef _WIN32
    if (console)
        SetConsoleMode(in, mode);
#else
    if (console)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
#endif
    // The operator's Enter was not echoed, so the cursor is still on the prompt's line.
    std::fputc('\n', err);
    std::fflush(err);
    // A line ending in "\r\n" leaves the "\r" behind, which is not part of the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // Text cut off by end of input without a line end is still accepted; only end of input with
    // nothing read fails.
    return ended || !password.empty();
}

// The station key's password: from the environment, else asked on the terminal.
bool stationPassword(const QString& keyPath, std::string& password, FILE* err)
{
    // The variable wins over the terminal. Once it is set, its value is used even if empty, and
    // nobody is asked.
    if (const char* given = std::getenv("PENVORA_KEY_PASSWORD")) {
        password = given;
        return true;
    }
    // Without a terminal, a script gets an error here and not a prompt it cannot answer.
    if (!terminalAttached()) {
        std::fprintf(err,
                     "penvora: no password for the station key: set PENVORA_KEY_PASSWORD or run "
                     "on a terminal.\n");
        return false;
    }
    return promptPassword(keyPath, password, err);
}

// Why the library wrote nothing, for a person reading standard error.
const char* reasonText(int result)
{
    // The texts start in lower case and have no full stop because both commands set them into a
    // sentence of their own. Codes not listed get the general text.
    switch (result) {
        case FOLVEX_SEAL_BAD_REQUEST:
            return "the request is incomplete (B-T and above need a time-stamp server)";
        case FOLVEX_SEAL_KEY:
            return "the station key cannot be opened with this password, or it cannot sign";
        case FOLVEX_SEAL_DOCUMENT:
            return "the document cannot be read or sealed";
        case FOLVEX_SEAL_FORBIDDEN:
            return "the document is certified and forbids any change";
        case FOLVEX_SEAL_TIMESTAMP:
            return "no time stamp could be had from the time-stamp server";
        case FOLVEX_SEAL_REVOCATION:
            return "the revocation data (OCSP or CRL) of a certificate could not be had";
        case FOLVEX_SEAL_REVOKED:
            return "the station certificate is revoked";
        case FOLVEX_SEAL_EVIDENCE:
            return "the evidence cannot be embedded";
        case FOLVEX_SEAL_WRITE:
            return "the copy could not be written";
        default:
            return "the seal failed";
    }
}

}  // namespace

int sealLevelFromName(const QString& name)
{
    // Case is ignored, so "b-lt" gives 2. An unknown or empty name gives -1.
    for (int i = 0; i < 4; ++i) {
        if (name.compare(QLatin1String(kLevelNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool parseSealOptions(const QCommandLineParser& parser, const QList<QCommandLineOption>& options,
                      const QStringList& files, CommandLine& result)
{
    // The options are told apart by position alone, so the caller's list must hold these eight in
    // exactly this order.
    if (options.size() != 8)
        return false;
    const QCommandLineOption& seal = options[0];
    const QCommandLineOption& output = options[1];
    const QCommandLineOption& key = options[2];
    const QCommandLineOption& level = options[3];
    const QCommandLineOption& tsa = options[4];
    const QCommandLineOption& reason = options[5];
    const QCommandLineOption& certify = options[6];
    const QCommandLineOption& extend = options[7];
    const bool sealing = parser.isSet(seal), extending = parser.isSet(extend);
    // --tsa is left out because --extend accepts it too; it is checked separately where neither
    // task is asked for.
    const bool anySealOption = parser.isSet(output) || parser.isSet(key) || parser.isSet(level) ||
                               parser.isSet(reason) || parser.isSet(certify);
    if (!sealing && !extending) {
        // False means that nothing here concerns sealing and result is untouched. Every later
        // return is true, with either a task or a usage error in result.
        if (!anySealOption && !parser.isSet(tsa))
            return false;
        usageError(result,
                   QStringLiteral("-o, --key, --level, --tsa, --reason and --certify belong to --seal "
                                  "(--tsa also to --extend)."));
        return true;
    }
    if (sealing && extending) {
        usageError(result, QStringLiteral("--seal and --extend cannot be combined."));
        return true;
    }
    // Looked up by name, since --verify is not among the eight options passed in.
    if (parser.isSet(QStringLiteral("verify"))) {
        usageError(result, QStringLiteral("--verify cannot be combined with --seal or --extend."));
        return true;
    }
    const QString task = sealing ? QStringLiteral("--seal") : QStringLiteral("--extend");
    if (files.size() != 1) {
        usageError(result,
                   QStringLiteral("%1 needs exactly one file, %2 were given.").arg(task).arg(files.size()));
        return true;
    }
    // Filled in before the remaining checks, so these fields may be set even when the task ends as
    // UsageError; the task must be read first.
    result.file = files.first();
    result.timestampUrl = parser.value(tsa);
    // An address given but empty is refused; otherwise it would pass for no --tsa at all and
    // quietly lower the default level.
    if (parser.isSet(tsa) && result.timestampUrl.isEmpty()) {
        usageError(result, QStringLiteral("--tsa needs the time-stamp server's address."));
        return true;
    }
    if (extending) {
        if (anySealOption) {
            usageError(result, QStringLiteral("--extend takes only the file and --tsa."));
            return true;
        }
        result.task = CommandLine::Task::Extend;
        return true;
    }

    result.output = parser.value(output);
    result.stationKey = parser.value(key);
    result.reason = parser.value(reason);
    result.certify = parser.isSet(certify);
    if (result.output.isEmpty()) {
        usageError(result, QStringLiteral("--seal needs the sealed copy's name: -o OUT."));
        return true;
    }
    if (result.stationKey.isEmpty()) {
        usageError(result, QStringLiteral("--seal needs the station key: --key STATION.p12."));
        return true;
    }
    if (parser.isSet(level)) {
        const int asked = sealLevelFromName(parser.value(level));
        if (asked < 0) {
            usageError(
                result,
                QStringLiteral("Unknown level \"%1\": B-B, B-T, B-LT or B-LTA.").arg(parser.value(level)));
            return true;
        }
        // Relies on levels rising in table order: "--level b-lt" without --tsa gives 2, which is
        // above B-T, and is refused with "Level B-LT needs a time-stamp server".
        if (asked >= FOLVEX_LEVEL_B_T && result.timestampUrl.isEmpty()) {
            usageError(result, QStringLiteral("Level %1 needs a time-stamp server: --tsa URL.")
                                   .arg(QLatin1String(kLevelNames[asked])));
            return true;
        }
        // Stores the table's spelling, so "b-lta" is kept as "B-LTA".
        result.level = QLatin1String(kLevelNames[asked]);
    } else {
        // Without --level, the presence of a time-stamp server decides between the two lowest
        // levels.
        result.level = QLatin1String(result.timestampUrl.isEmpty() ? "B-B" : "B-T");
    }
    // Set only after all checks have passed.
    result.task = CommandLine::Task::Seal;
    return true;
}

int runSealCommand(const CommandLine& commandLine, FILE* out, FILE* err)
{
    const int level =
        sealLevelFromName(commandLine.level.isEmpty() ? QStringLiteral("B-B") : commandLine.level);
    // Both files are checked before the password is asked for, so a mistyped name does not cost
    // the operator a prompt.
    if (!QFileInfo(commandLine.file).isFile()) {
        std::fprintf(err, "penvora: %s: no such document.\n",
                     QFile::encodeName(commandLine.file).constData());
        return kNotWritten;
    }
    if (!QFileInfo(commandLine.stationKey).isFile()) {
        std::fprintf(err, "penvora: %s: no such key file.\n",
                     QFile::encodeName(commandLine.stationKey).constData());
        return kNotWritten;
    }
    std::string password;
    if (!stationPassword(commandLine.stationKey, password, err))
        return kNotWritten;

    // The request and the call take raw pointers into these arrays, so they must stay alive and
    // unchanged until the library returns. Paths use the system's file name encoding, the reason
    // and address UTF-8.
    const QByteArray in = QFile::encodeName(commandLine.file);
    const QByteArray to = QFile::encodeName(commandLine.output);
    const QByteArray key = QFile::encodeName(commandLine.stationKey);
    const QByteArray reason = commandLine.reason.toUtf8();
    const QByteArray tsa = commandLine.timestampUrl.toUtf8();
    // The braces zero every field that is not set below.
    FolvexSealRequest request{};
    request.reason = commandLine.reason.isEmpty() ? nullptr : reason.constData();
    request.timestampServerUrl = tsa.isEmpty() ? nullptr : tsa.constData();
    request.level = level;
    request.certify = commandLine.certify ? 2 : 0;
    request.acceptTimestampLevel = 0;  // a script asked for this level: reach it or write nothing
    // Read only after FOLVEX_SEAL_OK, when it selects the level name to print.
    int reached = -1;
    const int result = SealPdfFileAtLevel(in.constData(), to.constData(), key.constData(), password.c_str(),
                                          &request, &reached);
    // Done before the result is looked at, so that success and failure both pass through it.
    wipe(password);
    if (result != FOLVEX_SEAL_OK) {
        std::fprintf(err, "penvora: %s was not sealed: %s.\n", in.constData(), reasonText(result));
        return kNotWritten;
    }
    std::fprintf(out, "%s: sealed at level %s.\n", to.constData(), kLevelNames[reached]);
    std::fflush(out);
    return kWritten;
}

// Needs no key and therefore no password. The library is given a single path, with no separate
// output name.
int runExtendCommand(const CommandLine& commandLine, FILE* out, FILE* err)
{
    const QByteArray path = QFile::encodeName(commandLine.file);
    if (!QFileInfo(commandLine.file).isFile()) {
        std::fprintf(err, "penvora: %s: no such file.\n", path.constData());
        return kNotWritten;
    }
    const QByteArray tsa = commandLine.timestampUrl.toUtf8();
    // A null address asks for no document time stamp; the success message below is worded by the
    // same test.
    const int result = ExtendPdfFile(path.constData(), tsa.isEmpty() ? nullptr : tsa.constData());
    if (result != FOLVEX_SEAL_OK) {
        std::fprintf(err, "penvora: %s was not extended: %s.\n", path.constData(), reasonText(result));
        return kNotWritten;
    }
    std::fprintf(out, "%s: validation data added%s.\n", path.constData(),
                 tsa.isEmpty() ? "" : " and a document time stamp");
    std::fflush(out);
    return kWritten;
}
