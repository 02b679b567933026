// "penvora --verify FILE" as a user runs it: the option parsed into its task, and the built
// program run without any display, its report and exit status read from outside.
#include "app/CommandLine.h"
#include "folvex.h"

#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_VerifyCommand : public QObject {
    Q_OBJECT

private slots:
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("file");
        QTest::newRow("option then file")
            << QStringList{"penvora", "--verify", "copy.pdf"} << int(CommandLine::Task::Verify) << "copy.pdf";
        QTest::newRow("file then option")
            << QStringList{"penvora", "copy.pdf", "--verify"} << int(CommandLine::Task::Verify) << "copy.pdf";
        QTest::newRow("no file") << QStringList{"penvora", "--verify"} << int(CommandLine::Task::UsageError)
                                 << QString();
        QTest::newRow("two files") << QStringList{"penvora", "--verify", "a.pdf", "b.pdf"}
                                   << int(CommandLine::Task::UsageError) << QString();
        QTest::newRow("a file name that looks like an option, after --")
            << QStringList{"penvora", "--verify", "--", "-x.pdf"} << int(CommandLine::Task::Verify)
            << "-x.pdf";
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, task);
        QFETCH(QString, file);
        const CommandLine c = parseCommandLine(arguments);
        QCOMPARE(int(c.task), task);
        if (c.task == CommandLine::Task::Verify)
            QCOMPARE(c.file, file);
    }

    void theProgramReports_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("a sealed copy") << true << false << 0 << "Signature 1 (ETSI.CAdES.detached): valid";
        QTest::newRow("a sealed copy changed afterwards") << true << true << 1 << "NOT VALID";
        QTest::newRow("an unsigned document") << false << false << 1 << "No signatures.";
    }
    void theProgramReports()
    {
        QFETCH(bool, sealed);
        QFETCH(bool, changed);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        fixtures::SealKeys keys;
        QVERIFY(fixtures::makeSealKeys(dir.path().toStdString(), keys));
        const std::string plain = dir.filePath("plain.pdf").toStdString();
        const std::string copy = dir.filePath("copy.pdf").toStdString();
        QVERIFY(fixtures::writeFile(plain, fixtures::a4Page()));
        if (sealed)
            QVERIFY(SealPdfFile(plain.c_str(), copy.c_str(), keys.stationP12.c_str(), keys.password.c_str(),
                                nullptr));
        else
            QVERIFY(fixtures::writeFile(copy, fixtures::a4Page()));
        if (changed) {
            std::string bytes = fixtures::readFile(copy);
            const size_t at = bytes.find("100");  // a number of the page's drawing
            QVERIFY(at != std::string::npos);
            bytes[at] = '2';
            QVERIFY(fixtures::writeFile(copy, bytes));
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PENVORA_BINARY_DIR "/penvora"),
                      {"--verify", QString::fromStdString(copy)});
        QVERIFY(program.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == status, qPrintable(output));
        QVERIFY2(output.contains(says), qPrintable(output));
        if (status == 0) {
            QVERIFY2(output.contains("Covers: the whole file"), qPrintable(output));
            QVERIFY2(output.contains("Signer: CN=Test Station,O=Penvora Tests"), qPrintable(output));
            QVERIFY2(output.contains("Pen evidence: none"), qPrintable(output));
        }
    }
};

QTEST_APPLESS_MAIN(tst_VerifyCommand)
#include "tst_VerifyCommand.moc"
