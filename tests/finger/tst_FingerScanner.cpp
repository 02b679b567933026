// The fingerprint libraries' binding: where the libraries are looked for, what one attempt
// calls and decides, and teardown. In-process cases run against the stand-ins beside this
// program; the loading cases run the binding alone in scratch directories (finger_probe).
#include "FakeLibraries.h"
#include "finger/FingerScanner.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QStringList kOneAttempt = {
    "LIVESCAN_Init()",           "LIVESCAN_BeginCapture(0)",
    "LIVESCAN_SetBright(0,160)", "LIVESCAN_GetFPRawData(0)",
    "LIVESCAN_EndCapture(0)",    "FP_Begin()",
    "FP_GetQualityScore()",      "FP_End()",
};

// Scratch layout of one probe run: app/ holds the probe (the program's own directory),
// lib/ is the loader's search path, cwd/ the working directory.
struct ProbeRun {
    QTemporaryDir root;
    QString app() const { return root.filePath("app"); }
    QString lib() const { return root.filePath("lib"); }
    QString cwd() const { return root.filePath("cwd"); }

    bool prepare()
    {
        if (!root.isValid())
            return false;
        for (const QString& dir : {app(), lib(), cwd()})
            QDir().mkpath(dir);
        const QString probe = app() + "/finger_probe";
        return QFile::copy(FINGER_PROBE_PATH, probe) &&
               QFile::setPermissions(probe, QFile::permissions(FINGER_PROBE_PATH));
    }

    // Places a copy of the stand-in at source in dir under its own file name; its new path.
    QString place(const QString& source, const QString& dir)
    {
        const QString target = dir + "/" + QFileInfo(source).fileName();
        return QFile::copy(source, target) ? target : QString();
    }

    QStringList run(const QStringList& commands)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_LIBRARY_PATH", lib());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(cwd());
        process.start(app() + "/finger_probe", commands);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            qWarning() << "probe failed:" << process.readAllStandardError();
            return {"probe failed"};
        }
        return QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
};

QStringList callLines(const QStringList& output)
{
    QStringList calls;
    for (const QString& line : output) {
        if (line.startsWith("call "))
            calls << line.mid(5);
    }
    return calls;
}
}  // namespace

class tst_FingerScanner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void oneAttemptCallsInOrder();
    void attemptResult_data();
    void attemptResult();
    void failedInitCallsNothingElse();
    void backgroundRemoval_data();
    void backgroundRemoval();
    void teardownEndsBothLibraries();

    void loading_data();
    void loading();
    void copyBesideProgramWinsOverSearchPath();
    void failedLoadIsRetriedByNextScanner();

private:
    std::unique_ptr<FingerScanner> scanner;
    FakeLibraries fakes;
};

void tst_FingerScanner::initTestCase()
{
    scanner = std::make_unique<FingerScanner>();
    QVERIFY2(scanner->isLoaded(), "the stand-in libraries were not found");
    QVERIFY(loadFingerLibraries());
    QVERIFY(fakes.open());
}

void tst_FingerScanner::init()
{
    fakes.reset();
}

void tst_FingerScanner::oneAttemptCallsInOrder()
{
    std::vector<unsigned char> image(kFingerRawSize);
    unsigned char quality = 0;
    QVERIFY(scanner->captureOnce(image.data(), &quality));
    QCOMPARE(quality, (unsigned char)80);
    QCOMPARE(fakes.calls(), kOneAttempt);
}

void tst_FingerScanner::attemptResult_data()
{
    QTest::addColumn<int>("beginResult");
    QTest::addColumn<int>("score");
    QTest::addColumn<bool>("expected");
    QTest::newRow("score 55 with the quality library ready succeeds") << 1 << 55 << true;
    QTest::newRow("score 54 fails on the floor") << 1 << 54 << false;
    QTest::newRow("score 255 succeeds") << 1 << 255 << true;
    QTest::newRow("quality library not ready fails even with score 90") << 0 << 90 << false;
    QTest::newRow("an answer of 2 is not ready either") << 2 << 90 << false;
}

void tst_FingerScanner::attemptResult()
{
    QFETCH(int, beginResult);
    QFETCH(int, score);
    QFETCH(bool, expected);
    fakes.setBeginResult(beginResult);
    fakes.setScores({(unsigned char)score});
    std::vector<unsigned char> image(kFingerRawSize);
    unsigned char quality = 0;
    QCOMPARE(scanner->captureOnce(image.data(), &quality), expected);
    QCOMPARE(int(quality), score);
    // The score is asked for whatever the quality library answered.
    QCOMPARE(fakes.calls(), kOneAttempt);
}

void tst_FingerScanner::failedInitCallsNothingElse()
{
    fakes.setInitResult(0);
    std::vector<unsigned char> image(kFingerRawSize, 7);
    unsigned char quality = 3;
    QVERIFY(!scanner->captureOnce(image.data(), &quality));
    QCOMPARE(fakes.calls(), QStringList{"LIVESCAN_Init()"});
    QCOMPARE(int(quality), 3);
    QCOMPARE(int(image[0]), 7);
}

void tst_FingerScanner::backgroundRemoval_data()
{
    QTest::addColumn<int>("score");
    QTest::addColumn<QVector<int>>("raw");
    QTest::addColumn<QVector<int>>("expected");
    const QVector<int> raw = {0, 1, 100, 209, 210, 211, 212, 255};
    QTest::newRow("accepted scan: 210 and below stay, above 210 become 0")
        << 80 << raw << QVector<int>{0, 1, 100, 209, 210, 0, 0, 0};
    QTest::newRow("rejected scan keeps the raw values") << 54 << raw << raw;
}

void tst_FingerScanner::backgroundRemoval()
{
    QFETCH(int, score);
    QFETCH(QVector<int>, raw);
    QFETCH(QVector<int>, expected);
    // The values repeat over the whole scan, so the last pixel is checked as well as the first.
    std::vector<unsigned char> scan(kFingerRawSize);
    for (int i = 0; i < kFingerRawSize; ++i)
        scan[i] = (unsigned char)raw[i % raw.size()];
    fakes.setRawImage(scan);
    fakes.setScores({(unsigned char)score});
    std::vector<unsigned char> image(kFingerRawSize);
    unsigned char quality = 0;
    scanner->captureOnce(image.data(), &quality);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, kFingerRawSize - 8, kFingerRawSize - 3, kFingerRawSize - 1})
        QCOMPARE(int(image[i]), expected[i % expected.size()]);
}

void tst_FingerScanner::teardownEndsBothLibraries()
{
    // Another scanner of the same process: the libraries are loaded, so its teardown ends them.
    {
        FingerScanner second;
    }
    QCOMPARE(fakes.calls(), (QStringList{"FP_End()", "LIVESCAN_Close()"}));
}

void tst_FingerScanner::loading_data()
{
    // Where each stand-in lies ("app": beside the program, "lib": on the search path,
    // "cwd": in the working directory, "" nowhere) and whether the binding loads.
    QTest::addColumn<QString>("fprSource");
    QTest::addColumn<QString>("fprPlace");
    QTest::addColumn<QString>("capSource");
    QTest::addColumn<QString>("capPlace");
    QTest::addColumn<bool>("loaded");
    const QString fpr = FAKE_FPR_PATH, cap = FAKE_FPRCAP_PATH;
    QTest::newRow("scanner library beside the program, quality library on the search path: loaded")
        << fpr << "lib" << cap << "app" << true;
    QTest::newRow("both on the search path: loaded") << fpr << "lib" << cap << "lib" << true;
    QTest::newRow("both only in the working directory: not loaded") << fpr << "cwd" << cap << "cwd" << false;
    QTest::newRow("scanner library only in the working directory: not loaded")
        << fpr << "lib" << cap << "cwd" << false;
    QTest::newRow("quality library only in the working directory: not loaded")
        << fpr << "cwd" << cap << "app" << false;
    QTest::newRow("quality library present, scanner library missing: not loaded")
        << fpr << "lib" << cap << "" << false;
    QTest::newRow("scanner library present, quality library missing: not loaded")
        << fpr << "" << cap << "app" << false;
    QTest::newRow("quality library without FP_GetVersion: not loaded")
        << QString(FAKE_FPR_NO_VERSION_PATH) << "lib" << cap << "app" << false;
    QTest::newRow("scanner library without LIVESCAN_GetFPRawData: not loaded")
        << fpr << "lib" << QString(FAKE_FPRCAP_NO_RAW_PATH) << "app" << false;
}

void tst_FingerScanner::loading()
{
    QFETCH(QString, fprSource);
    QFETCH(QString, fprPlace);
    QFETCH(QString, capSource);
    QFETCH(QString, capPlace);
    QFETCH(bool, loaded);

    ProbeRun run;
    QVERIFY(run.prepare());
    const auto dirOf = [&](const QString& place) {
        return place == "app" ? run.app() : place == "lib" ? run.lib() : run.cwd();
    };
    QStringList commands{"new"};
    for (const auto& [source, place] :
         {std::make_pair(fprSource, fprPlace), std::make_pair(capSource, capPlace)}) {
        if (place.isEmpty())
            continue;
        const QString placed = run.place(source, dirOf(place));
        QVERIFY(!placed.isEmpty());
        commands << "control:" + placed;
    }
    commands << "attempt"
             << "delete";

    const QStringList output = run.run(commands);
    QCOMPARE(output.value(0), QString("loaded %1").arg(loaded ? 1 : 0));
    if (loaded) {
        QVERIFY(output.contains("capture 1 quality 80"));
        QCOMPARE(callLines(output), kOneAttempt + QStringList({"FP_End()", "LIVESCAN_Close()"}));
    } else {
        // Nothing of either library is entered: no attempt, and teardown calls nothing.
        QVERIFY(output.contains("attempt without libraries"));
        QCOMPARE(callLines(output), QStringList());
    }
    QCOMPARE(output.last(), QString("deleted"));
}

void tst_FingerScanner::copyBesideProgramWinsOverSearchPath()
{
    ProbeRun run;
    QVERIFY(run.prepare());
    QVERIFY(!run.place(FAKE_FPR_PATH, run.lib()).isEmpty());
    QVERIFY(!run.place(FAKE_FPRCAP_PATH, run.lib()).isEmpty());
    const QString beside = run.place(FAKE_FPRCAP_PATH, run.app());
    QVERIFY(!beside.isEmpty());
    // Only the copy beside the program records its calls.
    const QStringList output = run.run({"new", "control:" + beside, "attempt", "delete"});
    QCOMPARE(output.value(0), QString("loaded 1"));
    QCOMPARE(callLines(output),
             (QStringList{"LIVESCAN_Init()", "LIVESCAN_BeginCapture(0)", "LIVESCAN_SetBright(0,160)",
                          "LIVESCAN_GetFPRawData(0)", "LIVESCAN_EndCapture(0)", "LIVESCAN_Close()"}));
}

void tst_FingerScanner::failedLoadIsRetriedByNextScanner()
{
    ProbeRun run;
    QVERIFY(run.prepare());
    // First only the quality library is there; the scanner library arrives before the next scanner.
    const QString fpr = run.place(FAKE_FPR_PATH, run.lib());
    QVERIFY(!fpr.isEmpty());
    const QString cap = run.app() + "/libID_FprCap.so";
    const QStringList output = run.run({"new", "control:" + fpr, "delete", "copy:" FAKE_FPRCAP_PATH ":" + cap,
                                        "new", "control:" + cap, "attempt", "delete"});
    QStringList expected{"loaded 0", "deleted", "loaded 1"};
    for (const QString& call : kOneAttempt)
        expected << "call " + call;
    expected << "capture 1 quality 80"
             << "call FP_End()"
             << "call LIVESCAN_Close()"
             << "deleted";
    QCOMPARE(output, expected);
}

QTEST_GUILESS_MAIN(tst_FingerScanner)
#include "tst_FingerScanner.moc"
