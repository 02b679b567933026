// "penvora --seal" and "penvora --extend" as a script runs them: the options parsed into their
// task, and the built program run without a display, its copy judged by pdfsig, its exit
// status and standard error read from outside; the password prompt on a real terminal.
#include "app/CommandLine.h"
#include "folvex.h"

#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// Checks the sealing and extending commands at two levels: parsing() feeds argument lists to the
// parser, and the other tests run the built program and judge its exit status, messages and
// resulting PDF. initTestCase() creates the keys and the plain one-page PDF that the later tests
// share. runProgram() covers runs without a terminal and passes the password through the
// environment; the prompt test forks onto a pseudo-terminal instead. Local time-stamp and
// validation servers, started inside the tests, stand in for the network services that the higher
// levels need.
const QString kProgram = QStringLiteral(PENVORA_BINARY_DIR "/penvora");

// The result of one program run. Status stays -1 when the program did not start, crashed or timed
// out, and output mixes standard output with standard error.
struct Run {
    int status = -1;
    QString output;
};

// The program without a display and without a terminal; password in the environment when
// given (an empty QByteArray leaves the variable unset).
Run runProgram(const QStringList& arguments, const QByteArray& password = QByteArray())
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Removes a value inherited from the caller's shell; otherwise the row without a password
    // could succeed by accident.
    env.remove("PENVORA_KEY_PASSWORD");
    // Tests for null, not for empty: the default QByteArray() leaves the variable unset, while
    // QByteArray("") would set it to an empty value.
    if (!password.isNull())
        env.insert("PENVORA_KEY_PASSWORD", QString::fromUtf8(password));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kProgram, arguments);
    // Closes the child's standard input, so an attempt to read a password from it meets the end of
    // input instead of waiting.
    program.closeWriteChannel();
    Run run;
    if (!program.waitForFinished(60000))
        return run;
    run.output = QString::fromLocal8Bit(program.readAll());
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return run;
}

}  // namespace

// The keys and the temporary directory are shared by the tests. Qt Test calls initTestCase()
// before the data functions, which is why theProgramSeals_data() can already use the password.
class tst_SealCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    SealKeys keys;
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    QString qpath(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Returns the report of the pdfsig tool, in which the tests look for fixed phrases. With
    // -nocert the tool leaves the certificate unchecked, so test keys that no authority vouches
    // for do not spoil the verdict on the signature.
    std::string pdfsig(const std::string& file)
    {
        std::string report;
        runTool({"pdfsig", "-nocert", file}, &report);
        return report;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(makeSealKeys(dir.path().toStdString(), keys));
        QVERIFY(writeFile(path("plain.pdf"), a4Page()));
    }

    void parsing_data()
    {
        using T = CommandLine::Task;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("error");
        // A complete, valid command line; many rows append one thing to it, so the outcome can be
        // traced to that addition.
        const QStringList seal{"penvora", "--seal", "in.pdf", "-o", "out.pdf", "--key", "station.p12"};
        QTest::newRow("the least a seal needs is B-B") << seal << int(T::Seal) << "B-B" << QString();
        QTest::newRow("a time-stamp server makes B-T the default")
            << (seal + QStringList{"--tsa", "http://tsa.example/"}) << int(T::Seal) << "B-T" << QString();
        // The level is accepted in any case here but stored in capitals: "b-lta" becomes "B-LTA".
        QTest::newRow("a level asked for in lower case")
            << (seal + QStringList{"--level", "b-lta", "--tsa", "http://tsa.example/"}) << int(T::Seal)
            << "B-LTA" << QString();
        // A level above B-B needs time stamps, so asking for one without a server is refused while
        // parsing, before a file is touched.
        QTest::newRow("B-LT without a time-stamp server")
            << (seal + QStringList{"--level", "B-LT"}) << int(T::UsageError) << QString()
            << "time-stamp server";
        QTest::newRow("an unknown level")
            << (seal + QStringList{"--level", "B-X"}) << int(T::UsageError) << QString() << "Unknown level";
        QTest::newRow("no output") << QStringList{"penvora", "--seal", "in.pdf", "--key", "k.p12"}
                                   << int(T::UsageError) << QString() << "-o OUT";
        QTest::newRow("no key") << QStringList{"penvora", "--seal", "in.pdf", "-o", "out.pdf"}
                                << int(T::UsageError) << QString() << "--key";
        QTest::newRow("two documents")
            << (seal + QStringList{"other.pdf"}) << int(T::UsageError) << QString() << "exactly one file";
        QTest::newRow("a password on the command line is no option")
            << (seal + QStringList{"--password", "secret"}) << int(T::UsageError) << QString() << "password";
        QTest::newRow("seal options without --seal") << QStringList{"penvora", "-o", "out.pdf", "in.pdf"}
                                                     << int(T::UsageError) << QString() << "--seal";
        QTest::newRow("extend with a time-stamp server")
            << QStringList{"penvora", "--extend", "copy.pdf", "--tsa", "http://tsa.example/"}
            << int(T::Extend) << QString() << QString();
        QTest::newRow("extend takes no key")
            << QStringList{"penvora", "--extend", "copy.pdf", "--key", "k.p12"} << int(T::UsageError)
            << QString() << "--extend";
        QTest::newRow("seal and extend at once")
            << (seal + QStringList{"--extend"}) << int(T::UsageError) << QString() << "cannot be combined";
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, task);
        QFETCH(QString, level);
        QFETCH(QString, error);
        const CommandLine c = parseCommandLine(arguments);
        QVERIFY2(int(c.task) == task, qPrintable(c.error));
        if (c.task == CommandLine::Task::Seal) {
            QCOMPARE(c.file, QStringLiteral("in.pdf"));
            QCOMPARE(c.output, QStringLiteral("out.pdf"));
            QCOMPARE(c.level, level);
        }
        // The expected text is a fragment of the message, so the wording around it may change
        // without breaking the row.
        if (c.task == CommandLine::Task::UsageError)
            QVERIFY2(c.error.contains(error), qPrintable(c.error));
    }

    // The program seals, and its exit status says whether the asked copy was written.
    void theProgramSeals_data()
    {
        // These arguments are appended to a fixed command that seals plain.pdf with the station
        // key.
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("B-B with the password from the environment")
            << QStringList{"--reason", "batch"} << QByteArray(keys.password.c_str()) << 0 << "level B-B";
        QTest::newRow("a certifying seal")
            << QStringList{"--certify"} << QByteArray(keys.password.c_str()) << 0 << "level B-B";
        // Status 1 is for a well-formed request that failed, status 2 for a command line that was
        // refused.
        QTest::newRow("a wrong password")
            << QStringList() << QByteArray("wrong") << 1 << "cannot be opened with this password";
        // The null password leaves the variable unset, and the message must name that variable so
        // a script's author learns what to set.
        QTest::newRow("no password and no terminal")
            << QStringList() << QByteArray() << 1 << "PENVORA_KEY_PASSWORD";
        QTest::newRow("a command-line error")
            << QStringList{"--level", "B-T"} << QByteArray(keys.password.c_str()) << 2 << "time-stamp server";
    }
    void theProgramSeals()
    {
        QFETCH(QStringList, extra);
        QFETCH(QByteArray, password);
        QFETCH(int, status);
        QFETCH(QString, says);
        const QString out = qpath("cli-sealed.pdf");
        // The rows share one output name. A copy left by an earlier row would make the existence
        // check below fail for a row that rightly writes nothing.
        QFile::remove(out);
        const Run run = runProgram(QStringList{"--seal", qpath("plain.pdf"), "-o", out, "--key",
                                               QString::fromStdString(keys.stationP12)} +
                                       extra,
                                   password);
        QVERIFY2(run.status == status, qPrintable(run.output));
        QVERIFY2(run.output.contains(says), qPrintable(run.output));
        // Ties the file to the exit status in both directions: written on success, absent on any
        // failure.
        QCOMPARE(QFileInfo::exists(out), status == 0);
        if (status == 0) {
            const std::string report = pdfsig(out.toStdString());
            QVERIFY2(report.find("Signature is Valid") != std::string::npos, report.c_str());
            // This phrase means that the signature covers the file to its end, with nothing
            // outside the signed range but the signature itself.
            QVERIFY2(report.find("Total document signed") != std::string::npos, report.c_str());
            // /DocMDP is the PDF entry that marks a certifying signature, so it must appear with
            // --certify and be absent without it.
            QCOMPARE(readFile(out.toStdString()).find("/DocMDP") != std::string::npos,
                     extra.contains("--certify"));
        }
    }

    // B-T from the command line: the server's token is in the copy; a document that forbids
    // changes is refused with its reason and nothing written.
    void timestampAndRefusal()
    {
        TimestampServer server(keys);
        QVERIFY(server.listening());
        const QString out = qpath("cli-stamped.pdf");
        Run run = runProgram(
            {"--seal", qpath("plain.pdf"), "-o", out, "--key", QString::fromStdString(keys.stationP12),
             "--tsa", QString::fromStdString(server.url())},
            keys.password.c_str());
        QVERIFY2(run.status == 0 && run.output.contains("level B-T"), qPrintable(run.output));
        // One seal asks for one token; a retry or a second request would raise the count.
        QCOMPARE(server.answered(), 1);
        QVERIFY(pdfsig(out.toStdString()).find("Signature is Valid") != std::string::npos);

        // Certified with P 1 (the certifying seal's parameters changed: the refusal needs no
        // valid signature).
        const QString certified = qpath("cli-certified.pdf");
        // This run must succeed, as its output is the raw material for the refused document below.
        QCOMPARE(runProgram({"--seal", qpath("plain.pdf"), "-o", certified, "--key",
                             QString::fromStdString(keys.stationP12), "--certify"},
                            keys.password.c_str())
                     .status,
                 0);
        std::string bytes = readFile(certified.toStdString());
        const size_t at = bytes.find("/P 2");
        QVERIFY(at != std::string::npos);
        // Offset 3 in "/P 2" is the digit. Swapping one character for another keeps the file
        // length, so the offsets in the PDF still hold, and P 1 means that no change at all is
        // permitted.
        bytes[at + 3] = '1';
        QVERIFY(writeFile(certified.toStdString(), bytes));
        const QString refused = qpath("cli-refused.pdf");
        run =
            runProgram({"--seal", certified, "-o", refused, "--key", QString::fromStdString(keys.stationP12)},
                       keys.password.c_str());
        QVERIFY2(run.status == 1 && run.output.contains("forbids any change"), qPrintable(run.output));
        // The refusal must come before any output is created.
        QVERIFY(!QFileInfo::exists(refused));
    }

    // B-LTA from the command line and renewing with --extend; without revocation data the
    // asked level is not reached and nothing is written.
    void longTermLevels()
    {
        // The order matters: the server has to listen first, because its address goes into the
        // certificates made below, and it can answer for them only after serve().
        ValidationServer validation;
        QVERIFY(validation.listening());
        // A directory of its own keeps these keys apart from the ones made in initTestCase().
        QTemporaryDir ltDir;
        LongTermKeys pki;
        QVERIFY(makeLongTermKeys(ltDir.path().toStdString(), validation.baseUrl(), pki));
        validation.serve(pki);
        TimestampServer server(pki.keys);
        const QString tsaUrl = QString::fromStdString(server.url());
        const QString key = QString::fromStdString(pki.keys.stationP12);
        const QString out = qpath("cli-lta.pdf");
        Run run = runProgram(
            {"--seal", qpath("plain.pdf"), "-o", out, "--key", key, "--level", "B-LTA", "--tsa", tsaUrl},
            pki.keys.password.c_str());
        QVERIFY2(run.status == 0 && run.output.contains("level B-LTA"), qPrintable(run.output));
        // Kept to show below that extending only appends.
        const std::string before = readFile(out.toStdString());
        run = runProgram({"--extend", out, "--tsa", tsaUrl});
        QVERIFY2(run.status == 0, qPrintable(run.output));
        const std::string after = readFile(out.toStdString());
        // The old file must be an exact prefix of the new one. A signature covers fixed byte
        // ranges, so rewriting earlier bytes would invalidate it.
        QVERIFY(after.size() > before.size() && after.compare(0, before.size(), before) == 0);
        QVERIFY(pdfsig(out.toStdString()).find("Signature is Valid") != std::string::npos);

        // From here on revocation data can no longer be fetched, which sets up the three runs that
        // follow.
        validation.refuse();
        // With the responder gone, the copy's own validation data lets --verify judge it.
        run = runProgram({"--verify", "--trust", QString::fromStdString(pki.rootCert), out});
        QVERIFY2(run.status == 0, qPrintable(run.output));
        const QString none = qpath("cli-no-lt.pdf");
        // A new seal has no stored validation data to fall back on, so B-LT cannot be reached. The
        // program must fail and not deliver a lower level in its place.
        run = runProgram(
            {"--seal", qpath("plain.pdf"), "-o", none, "--key", key, "--level", "B-LT", "--tsa", tsaUrl},
            pki.keys.password.c_str());
        QVERIFY2(run.status == 1 && run.output.contains("revocation data"), qPrintable(run.output));
        QVERIFY(!QFileInfo::exists(none));
        run = runProgram({"--extend", out, "--tsa", tsaUrl});
        QVERIFY2(run.status == 1, qPrintable(run.output));
        // The extension works on the file itself, so a failed one must leave each byte as it was.
        QCOMPARE(readFile(out.toStdString()), after);
    }

    // On a terminal without the variable, the password is asked for and never echoed.
    void passwordPromptOnATerminal()
    {
        const QString out = qpath("cli-prompted.pdf");
        // The arguments are converted before the fork, so the child has little left to do but
        // clear two variables and start the program.
        const QByteArray program = kProgram.toLocal8Bit();
        const QByteArray in = qpath("plain.pdf").toLocal8Bit(), to = out.toLocal8Bit(),
                         key = QByteArray::fromStdString(keys.stationP12);
        int master = -1;
        // Gives the child a new pseudo-terminal as its controlling terminal and standard streams;
        // the parent reads and types through master.
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(child >= 0);
        if (child == 0) {
            ::unsetenv("PENVORA_KEY_PASSWORD");
            ::unsetenv("DISPLAY");
            ::execl(program.constData(), program.constData(), "--seal", in.constData(), "-o", to.constData(),
                    "--key", key.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Collects all that the terminal shows, both for finding the prompt and for the echo check
        // at the end.
        QByteArray seen;
        // Appends terminal output to seen until nothing arrives for ms milliseconds, the terminal
        // closes or the prompt has been seen. The wait restarts with each chunk. Once the prompt
        // is in seen, a call takes at most one chunk of 512 bytes, which is why the loop below
        // calls it repeatedly.
        auto readFor = [&](int ms) {
            pollfd p{master, POLLIN, 0};
            char buffer[512];
            while (::poll(&p, 1, ms) > 0) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                // On Linux, reading the master side fails once the child has closed its end, so an
                // error counts as the end of output here.
                if (n <= 0)
                    break;
                seen.append(buffer, int(n));
                if (seen.contains("Password of"))
                    break;
            }
        };
        // Typing has to wait for the prompt: before it, the program may not have turned echo off
        // yet.
        readFor(20000);
        QVERIFY2(seen.contains("Password of"), seen.constData());
        // The newline plays the Enter key; without it the terminal would not hand the line to the
        // program.
        const QByteArray typed = QByteArray(keys.password.c_str()) + "\n";
        QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
        int status = 0;
        // WNOHANG returns 0 while the child runs. Reading between the checks keeps the terminal's
        // buffer from filling up and blocking the child; 600 rounds of 100 ms make about 60
        // seconds.
        for (int i = 0; i < 600 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
            readFor(100);
        }
        // Picks up what the program printed just before it ended.
        readFor(100);
        ::close(master);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, seen.constData());
        // A terminal with echo on would send the typed characters back to master, so the password
        // would show up in seen.
        QVERIFY2(!seen.contains(keys.password.c_str()), seen.constData());
        QVERIFY(QFileInfo::exists(out));
    }
};

// No application object is created: waitForFinished() works without an event loop, and no test
// here opens a window.
QTEST_APPLESS_MAIN(tst_SealCommand)
#include "tst_SealCommand.moc"
