// "penvora --marks FILE [--template NAME]" run as an integrator runs it: the built program
// without a display, its lines, messages and exit status read from outside.
#include "app/CommandLine.h"
#include "tests/viewer/MarkPdfs.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Runs the built penvora program as a child process for its --marks task and compares output
// lines, messages and exit status with fixed expectations; parsing() calls the argument parser
// directly instead. initTestCase() writes the PDFs and a template into one temporary directory,
// which the later tests share. run() points the child's data folder there and packs what came back
// into a Run. A Run keeps status -1 when the program did not start, crashed or timed out, which
// matches none of the expected statuses.
struct Run {
    int status = -1;
    QStringList lines;
    QString errors;
};
}  // namespace

class tst_MarksCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(TestPdfs::writeBytes(m_dir.filePath("fields.pdf"), MarkPdfs::signatureFields()));
        QVERIFY(MarkPdfs::writeContract(m_dir.filePath("contract.pdf")));
        QVERIFY(MarkPdfs::writeTags(m_dir.filePath("tags.pdf")));
        // The program's data folder, with one template: a fixed mark and two anchored ones,
        // one of them on a text the contract does not have.
        const QString templates = m_dir.filePath("data/penvora/template");
        QVERIFY(QDir().mkpath(templates));
        // The file name without .xml is the name the tests pass to --template.
        QFile t(templates + QStringLiteral("/合同.xml"));
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(R"(<?xml version="1.0" encoding="utf-8"?>
<Template>
    <Mark><Page>2</Page><Rect left="100" top="200" right="400" bottom="350"/><Type>2</Type></Mark>
    <Mark><Page>1</Page><Rect left="0" top="0" right="256" bottom="128"/><Type>3</Type>
        <Anchor text="Signature of the client:" occurrence="all" at="right" markAt="left" dx="6" label="Client"/></Mark>
    <Mark><Page>1</Page><Rect left="0" top="0" right="256" bottom="128"/><Type>1</Type>
        <Anchor text="Signature of the notary:"/></Mark>
</Template>
)");
    }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("templateName");
        QTest::newRow("file only") << QStringList{"penvora", "--marks", "a.pdf"} << int(CommandLine::Task::Marks) << "";
        QTest::newRow("with a template") << QStringList{"penvora", "--marks", "a.pdf", "--template", "合同"}
                                         << int(CommandLine::Task::Marks) << "合同";
        QTest::newRow("no file") << QStringList{"penvora", "--marks"} << int(CommandLine::Task::UsageError) << "";
        // The option is present but its value is missing, which must be a usage error and not a
        // silent run without a template.
        QTest::newRow("template without a name")
            << QStringList{"penvora", "--marks", "a.pdf", "--template"} << int(CommandLine::Task::UsageError) << "";
        QTest::newRow("template without --marks")
            << QStringList{"penvora", "a.pdf", "--template", "x"} << int(CommandLine::Task::UsageError) << "";
    }

    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, task);
        QFETCH(QString, templateName);
        const CommandLine c = parseCommandLine(arguments);
        QCOMPARE(int(c.task), task);
        // The template name is compared for accepted command lines only; the empty string in the
        // usage error rows is a filler.
        if (c.task == CommandLine::Task::Marks)
            QCOMPARE(c.templateName, templateName);
    }

    void signatureFields()
    {
        const Run r = run({"--marks", m_dir.filePath("fields.pdf")});
        QCOMPARE(r.status, 0);
        // The whole list is compared, so the order of the fields, the pages and the number of
        // lines count as well as the values.
        QCOMPARE(r.lines, (QStringList{"1 100 682 200 60 sign field 客户签名", "1 350 682 200 60 sign field witness",
                                       "2 50 50 50 100 sign field parties.buyer"}));
        QVERIFY(r.errors.isEmpty());
    }

    void tags()
    {
        const Run r = run({"--marks", m_dir.filePath("tags.pdf")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.lines.size(), 3);
        // page x y width height kind source label
        const QRegularExpression line(QStringLiteral("^1 [0-9.]+ [0-9.]+ [0-9.]+ [0-9.]+ (sign|finger|both) tag( .+)?$"));
        for (const QString& l : r.lines)
            QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
        // Only x, kind and label are pinned here; y may vary within the pattern above.
        QVERIFY2(r.lines[0].startsWith("1 100 ") && r.lines[0].endsWith(" sign tag 客户"), qPrintable(r.lines[0]));
        QVERIFY2(r.lines[1].contains(" 200 60 both tag Buyer"), qPrintable(r.lines[1]));
        QVERIFY2(r.lines[2].startsWith("1 400 ") && r.lines[2].endsWith(" 64 32 finger tag"), qPrintable(r.lines[2]));
    }

    // The template first: its fixed mark, the anchored mark beside both occurrences, and the
    // text that is not there reported once on standard error.
    void templateWithAnchors()
    {
        const Run r = run({"--marks", m_dir.filePath("contract.pdf"), "--template", QStringLiteral("合同")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.lines.size(), 3);
        // The template's rectangle comes out halved: left 100 gives 50, top 200 gives 100, width
        // 400 - 100 gives 150 and height 350 - 200 gives 75. Type 2 is printed as finger.
        QCOMPARE(r.lines[0], QStringLiteral("2 50 100 150 75 finger template"));
        QVERIFY2(r.lines[1].startsWith("1 ") && r.lines[1].endsWith(" 128 64 both anchor Client"), qPrintable(r.lines[1]));
        // The mark names page 1, yet occurrence="all" also yields a line on page 2. The 256 x 128
        // rectangle supplies the size, 128 x 64.
        QVERIFY2(r.lines[2].startsWith("2 ") && r.lines[2].endsWith(" 128 64 both anchor Client"), qPrintable(r.lines[2]));
        // An exact comparison, so a second report of the same text would fail. The missing anchor
        // leaves the exit status at 0.
        QCOMPARE(r.errors.trimmed(), QStringLiteral("未找到锚点文字：Signature of the notary:"));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("a file that does not exist") << QStringList{"--marks", "/nonexistent/x.pdf"} << 1 << "cannot open";
        QTest::newRow("a file that is no PDF") << QStringList{"--marks", "@self"} << 1 << "cannot open";
        // tags.pdf is readable, so the failure can come only from the template name. Status 2
        // marks a wrong request, status 1 a file that cannot be opened.
        QTest::newRow("an unknown template") << QStringList{"--marks", "@tags", "--template", "none"} << 2
                                             << "no template named \"none\"";
        QTest::newRow("two files") << QStringList{"--marks", "a.pdf", "b.pdf"} << 2 << "exactly one file";
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        // Replaces the placeholders of the data rows with real paths. The program's own binary
        // serves as a file that exists but is no PDF.
        for (QString& a : arguments) {
            if (a == "@self")
                a = QStringLiteral(PENVORA_BINARY_DIR "/penvora");
            else if (a == "@tags")
                a = m_dir.filePath("tags.pdf");
        }
        const Run r = run(arguments);
        QCOMPARE(r.status, status);
        QVERIFY(r.lines.isEmpty());
        QVERIFY2(r.errors.contains(says), qPrintable(r.errors));
    }

private:
    // Starts the program with the given arguments, without the program name, and waits up to 60
    // seconds for it to end.
    Run run(const QStringList& arguments)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // A platform chosen for the test itself must not reach the child, which has to manage
        // without one.
        env.remove("QT_QPA_PLATFORM");
        // QStandardPaths takes the data location from this variable on Linux, which leads the
        // program to the template written in initTestCase().
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(PENVORA_BINARY_DIR "/penvora"), arguments);
        Run r;
        if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
            return r;
        r.status = program.exitCode();
        // Dropping empty parts removes the piece after the last newline, so three printed lines
        // give a list of three.
        r.lines = QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        r.errors = QString::fromUtf8(program.readAllStandardError());
        return r;
    }

    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_MarksCommand)
#include "tst_MarksCommand.moc"
