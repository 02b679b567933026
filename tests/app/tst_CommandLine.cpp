// The command line: what each argument list asks for, the console tasks' output and exit
// status (checked on the real program, with no display to be had), and the file opened at
// start with the usual message when it cannot be opened.
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramStart.h"

#include "common/ProgramVersion.h"
#include "config/DataDir.h"
#include "config/SettingWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/support/PdfFixtures.h"
#include "viewer/PdfViewer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// Tests the command line at three depths. Argument lists go through parseCommandLine() alone, then
// its result through runConsoleTask() with captured streams or through ProgramStart with a real
// window, and last the built executable runs as a child process with an environment chosen for it.
// The tables in the _data slots feed the slot of the same name, one run per row. The slots share
// one temporary directory, and initTestCase() must run first because it checks that directory and
// clears the stored settings.
Q_DECLARE_METATYPE(CommandLine::Task)

class tst_CommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Runs a console task and returns what it wrote to each stream.
    static int runTask(const CommandLine& c, QString& out, QString& err)
    {
        // A temporary file stands in for each console stream, so the task writes through an
        // ordinary FILE* and the two outputs can be told apart. The system deletes the file when
        // it is closed.
        FILE* o = std::tmpfile();
        FILE* e = std::tmpfile();
        // The task must leave both streams open, since they are read back and closed below.
        const int status = runConsoleTask(c, o, e);
        auto slurp = [](FILE* f) {
            // After the task the position is at the end of what was written; without the rewind
            // the loop would read nothing.
            std::rewind(f);
            QByteArray bytes;
            char buffer[512];
            size_t n;
            // Reads in blocks until fread returns 0, so output longer than the buffer is collected
            // whole: 1200 bytes arrive as 512, 512 and 176.
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, int(n));
            std::fclose(f);
            return QString::fromLocal8Bit(bytes);
        };
        out = slurp(o);
        err = slurp(e);
        return status;
    }

private slots:
    void initTestCase();
    void parsing_data();
    void parsing();
    void consoleTasks_data();
    void consoleTasks();
    void versionMatchesTheSettingsTitle();
    void buildNumber_data();
    void buildNumber();
    void programWithoutDisplay_data();
    void programWithoutDisplay();
    void programWithSimulatedDisplay();
    void fileOpenedAtStart();
    void fileThatCannotBeOpened();
};

void tst_CommandLine::initTestCase()
{
    QVERIFY(dir.isValid());
    // Test mode redirects the QStandardPaths locations for this process only. A child process does
    // not inherit it.
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
}

void tst_CommandLine::parsing_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A custom enum can be a column only because it is declared as a metatype above.
    QTest::addColumn<CommandLine::Task>("task");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("simulated");
    // Compared only in rows that expect UsageError, and only as a part of the message, so the
    // wording around it may change.
    QTest::addColumn<QString>("errorPart");
    using T = CommandLine::Task;

    QTest::newRow("no arguments open the window with no file")
        << QStringList{} << T::OpenWindow << QString() << false << QString();
    QTest::newRow("a file is opened at start")
        << QStringList{"合同.pdf"} << T::OpenWindow << "合同.pdf" << false << QString();
    QTest::newRow("-h shows the help") << QStringList{"-h"} << T::ShowHelp << QString() << false << QString();
    // Help wins over the rest: the file and the simulated flag were both given, yet the result
    // must carry neither.
    QTest::newRow("--help shows the help, whatever else is given")
        << QStringList{"--simulated-pen-display", "a.pdf", "--help"} << T::ShowHelp << QString() << false
        << QString();
    QTest::newRow("-v shows the version")
        << QStringList{"-v"} << T::ShowVersion << QString() << false << QString();
    QTest::newRow("--version shows the version")
        << QStringList{"--version"} << T::ShowVersion << QString() << false << QString();
    QTest::newRow("the simulated pen display with a file")
        << QStringList{"--simulated-pen-display", "contract.pdf"} << T::OpenWindow << "contract.pdf" << true
        << QString();
    // The parser has to know which toolkit options take a separate value. If "offscreen" were not
    // taken as the value of -platform it would count as a second file, and if -reverse were
    // thought to take a value it would swallow a.pdf.
    QTest::newRow("the toolkit's own options are left to the application object")
        << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse", "a.pdf"} << T::OpenWindow
        << "a.pdf" << false << QString();
    QTest::newRow("a file whose name looks like an option, after --")
        << QStringList{"--", "--odd.pdf"} << T::OpenWindow << "--odd.pdf" << false << QString();
    // The file given beside the bad option must not be reported either.
    QTest::newRow("an unknown option is a usage error")
        << QStringList{"--bogus", "a.pdf"} << T::UsageError << QString() << false << "bogus";
    QTest::newRow("an unknown short option is a usage error")
        << QStringList{"-x"} << T::UsageError << QString() << false << "x";
    QTest::newRow("a value given to a flag is a usage error")
        << QStringList{"--simulated-pen-display=yes"} << T::UsageError << QString() << false
        << "simulated-pen-display";
    QTest::newRow("two files are a usage error")
        << QStringList{"a.pdf", "b.pdf"} << T::UsageError << QString() << false << "2";
    // There is no column for the log flag; parsing() works out what to expect from the arguments
    // themselves.
    QTest::newRow("--verbose opens the window with the log on")
        << QStringList{"--verbose", "a.pdf"} << T::OpenWindow << "a.pdf" << false << QString();
}

void tst_CommandLine::parsing()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Task, task);
    QFETCH(QString, file);
    QFETCH(bool, simulated);
    QFETCH(QString, errorPart);
    // The list must begin with the program's name, as argv does, so it is put before each row's
    // arguments.
    const CommandLine c = parseCommandLine(QStringList{QStringLiteral("penvora")} + arguments);
    QCOMPARE(c.task, task);
    QCOMPARE(c.file, file);
    QCOMPARE(c.simulatedPenDisplay, simulated);
    // This looks at the raw list, so a row that has --verbose after "--", or beside --help, would
    // still expect the flag to be on.
    QCOMPARE(c.verbose, arguments.contains(QStringLiteral("--verbose")));
    if (task == CommandLine::Task::UsageError)
        QVERIFY2(c.error.contains(errorPart), qPrintable(c.error));
}

void tst_CommandLine::consoleTasks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // The form of the text picks the check: empty means the stream must stay empty, a final
    // newline means the whole output must match, and other text need only occur in it.
    QTest::addColumn<QString>("outPart");
    QTest::addColumn<QString>("errPart");
    QTest::newRow("help: usage and every option on standard output")
        << QStringList{"--help"} << 0 << "Usage: penvora [options] [FILE]" << QString();
    QTest::newRow("version: the name and the project's version")
        << QStringList{"-v"} << 0 << QStringLiteral("penvora " PROJECT_VERSION "\n") << QString();
    QTest::newRow("an unknown option: a message on standard error, status 2")
        << QStringList{"--bogus"} << 2 << QString() << "penvora: Unknown option 'bogus'.";
}

void tst_CommandLine::consoleTasks()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, outPart);
    QFETCH(QString, errPart);
    QString out, err;
    // Both strings are filled before the status is returned, so the checks below can use them.
    QCOMPARE(runTask(parseCommandLine(QStringList{QStringLiteral("penvora")} + arguments), out, err), status);
    if (outPart.isEmpty())
        QVERIFY2(out.isEmpty(), qPrintable(out));
    else if (outPart.endsWith(QLatin1Char('\n')))
        QCOMPARE(out, outPart);
    else
        QVERIFY2(out.contains(outPart), qPrintable(out));
    if (errPart.isEmpty())
        QVERIFY2(err.isEmpty(), qPrintable(err));
    else
        QVERIFY2(err.contains(errPart), qPrintable(err));
    // first() needs a non-empty list, so a row without arguments must not be added to this table.
    if (arguments.first() == QLatin1String("--help")) {
        QVERIFY(out.contains(QStringLiteral("--simulated-pen-display")));
        QVERIFY(out.contains(QStringLiteral("-v, --version")));
        // The help has to fit a terminal 80 columns wide, so a longer option description must be
        // wrapped.
        for (const QString& line : out.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 80, qPrintable(line));
    }
    // Nothing that needs a window was opened for it.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// One version everywhere: --version says what the settings dialog's title says, and the
// title's build number is the build's date.
void tst_CommandLine::versionMatchesTheSettingsTitle()
{
    QStandardPaths::setTestModeEnabled(true);
    SettingWindow dialog;
    // The pattern is anchored at both ends, so extra text in the title fails the match. Group 1 is
    // the version and group 2 the six-digit build number.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\S+ Version:(\\d+\\.\\d+\\.\\d+) Built on (\\d{6})$")).match(dialog.windowTitle());
    QVERIFY2(m.hasMatch(), qPrintable(dialog.windowTitle()));
    // The string has no line end here; the newline expected in the console rows is added on
    // output.
    QCOMPARE(commandLineVersion(), QStringLiteral("penvora ") + m.captured(1));
    QCOMPARE(m.captured(1), QStringLiteral(PROJECT_VERSION));
    QCOMPARE(m.captured(2), programBuildNumber());
    // The build's date: the day this test was compiled, or the day before when the build ran
    // across midnight.
    const QDate testBuilt = QDate::fromString(QStringLiteral("20") + buildNumberFromCompilerDate(__DATE__),
                                              QStringLiteral("yyyyMMdd"));
    const QString built = m.captured(2);
    QVERIFY2(built == testBuilt.toString(QStringLiteral("yyMMdd")) ||
                 built == testBuilt.addDays(-1).toString(QStringLiteral("yyMMdd")),
             qPrintable(built));
}

void tst_CommandLine::buildNumber_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QString>("number");
    QTest::newRow("two-digit day") << QByteArray("Dec 31 2026") << "261231";
    // The compiler's date pads a one-digit day with a space, not a zero, so the day 5 must still
    // come out as "05".
    QTest::newRow("one-digit day with its space") << QByteArray("Jan  5 2027") << "270105";
    // The form some compilers give when they do not know the date; the result is then empty, not a
    // made-up number.
    QTest::newRow("not a date") << QByteArray("??? ?? ????") << "";
}

void tst_CommandLine::buildNumber()
{
    QFETCH(QByteArray, date);
    QFETCH(QString, number);
    QCOMPARE(buildNumberFromCompilerDate(date.constData()), number);
}

void tst_CommandLine::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outPart");
    QTest::addColumn<QString>("errPart");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: penvora [options] [FILE]" << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "--simulated-pen-display" << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("penvora " PROJECT_VERSION "\n") << QString();
    QTest::newRow("an unknown option")
        << QStringList{"--no-such-option", "a.pdf"} << 2 << QString() << "Unknown option 'no-such-option'";
}

// The real program on a machine with no display at all: had it made an application object
// that needs one, it would have aborted.
void tst_CommandLine::programWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, outPart);
    QFETCH(QString, errPart);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables go, and the platform is forced to xcb. An inherited "offscreen"
    // setting would let a needless application object start quietly and hide the mistake this test
    // is for.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PENVORA_PROGRAM), arguments);
    // False both when the program could not be started and when it is still running after 30
    // seconds.
    QVERIFY(program.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // Comes before the exit code, which means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == status,
             qPrintable(QStringLiteral("%1: %2").arg(program.exitCode()).arg(err)));
    if (!outPart.isEmpty())
        QVERIFY2(outPart.endsWith(QLatin1Char('\n')) ? out == outPart : out.contains(outPart),
                 qPrintable(out));
    else
        QVERIFY2(out.isEmpty(), qPrintable(out));
    // A successful run must leave standard error empty, so even a stray warning fails the row.
    if (!errPart.isEmpty())
        QVERIFY2(err.contains(errPart), qPrintable(err));
    else
        QVERIFY2(err.isEmpty(), qPrintable(err));
}

// The real program switches its device services to the simulated ones: its device layer
// finds exactly the simulated display (whatever the machine has plugged in).
void tst_CommandLine::programWithSimulatedDisplay()
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The child does not share this process's test mode, so its home is moved into the temporary
    // directory to keep it off the settings of whoever runs the test.
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("program-home")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PENVORA_PROGRAM), {QStringLiteral("--simulated-pen-display")});
    QVERIFY(program.waitForStarted());
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Output may arrive in pieces, so it is gathered until the text shows up. The wait also ends
    // after 20 seconds or when the program exits, and the check below then prints what was
    // received.
    while (!out.contains("ids size:") && clock.elapsed() < 20000 && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        out += program.readAllStandardOutput();
    }
    // With its window open the program would not end by itself. How it ends is not checked;
    // waiting afterwards lets the process object see it finish.
    program.kill();
    program.waitForFinished();
    QVERIFY2(out.contains("ids size:1\n"), out.constData());
}

void tst_CommandLine::fileOpenedAtStart()
{
    // The name has Chinese characters and a space, so both must survive parsing, opening and the
    // title.
    const QString path = dir.filePath(QStringLiteral("合同 one.pdf"));
    QVERIFY(fixtures::writeFile(path.toStdString(), fixtures::a4Page()));
    // Created before the program, so that a message box shown during the start is recorded too.
    ModalAnswerer answerer;
    // A relative name, as typed in a terminal: the window shows where the file really is.
    QVERIFY(QDir::setCurrent(dir.path()));
    // The changed working directory stays in force for the slots that follow, so they should build
    // their paths from the temporary directory.
    ProgramStart program(parseCommandLine({QStringLiteral("penvora"), QStringLiteral("合同 one.pdf")}));
    program.start();
    auto* viewer = program.window().findChild<PdfViewer*>(QStringLiteral("Viewer"));
    // Polls while events run, as the page image need not be there when start() returns.
    QTRY_COMPARE(viewer->pageImageCount(), 1);
    QCOMPARE(program.window().windowTitle(), QStringLiteral("Penvora  ") + QDir::toNativeSeparators(path));
    QVERIFY(!program.simulatedDisplay());
    // Gives a late message box time to appear; checked at once, the empty list would prove little.
    QTest::qWait(50);
    QVERIFY(answerer.seen.isEmpty());
}

void tst_CommandLine::fileThatCannotBeOpened()
{
    const QString garbage = dir.filePath(QStringLiteral("garbage.pdf"));
    QVERIFY(fixtures::writeFile(garbage.toStdString(), fixtures::garbageBytes()));
    // One file exists but is no PDF, the other does not exist; both must lead to the same message.
    // Each pass has its own answerer and program, so the count of boxes starts at zero.
    for (const QString& file : {garbage, dir.filePath(QStringLiteral("missing.pdf"))}) {
        ModalAnswerer answerer;
        ProgramStart program(parseCommandLine({QStringLiteral("penvora"), file}));
        program.start();
        // Must hold before first() is called below, which needs a non-empty list.
        QTRY_COMPARE(answerer.seen.size(), 1);
        const ModalAnswerer::Seen& box = answerer.seen.first();
        QCOMPARE(box.title, QStringLiteral("Penvora"));
        QCOMPARE(box.text, QStringLiteral("打开PDF文件失败，请检查文件是否有效！"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        // The window stays as it starts: no document, the start page.
        QCOMPARE(program.window().windowTitle(), QStringLiteral("Penvora"));
        QCOMPARE(program.window().findChild<PdfViewer*>(QStringLiteral("Viewer"))->pageImageCount(), 0);
    }
}

// Provides main() with the application object that the window tests need. The moc include after it
// is required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
