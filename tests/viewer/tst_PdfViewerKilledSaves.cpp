// The viewer's save of the signed copy, killed at any moment in a process of its own: the
// target is always a whole file (the one that was there, or the new copy), and the next save
// into the folder leaves nothing else behind (no temporary, no file named like a document).
#include "viewer/PdfViewer.h"

#include "tests/document/ExternalTools.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <cstdio>
#include <cstring>

namespace {
// A red signature on page 1, in page units (1/96 inch); in points at 72 dpi it covers
// (300, 360) ... (444, 432).
const QRect kArea(400, 480, 192, 96);
const QPoint kInsideInPoints(372, 396);

QByteArray bytesOf(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                     QDir::Name);
}

// A viewer over the document with the red signature filled in.
bool openStamped(PdfViewer& viewer, const QByteArray& document)
{
    SignResult result;
    result.page = 1;
    result.area = kArea;
    result.kind = 1;
    if (!viewer.openData(document, {result}, 144))
        return false;
    QImage red(384, 192, QImage::Format_ARGB32);
    red.fill(Qt::red);
    return viewer.setSignImage(0, red);
}

// The child: saves the signed copy to the target over and over, saying "saved" after each
// save, until it is killed.
int saveLoop(const QString& source, const QString& target)
{
    QWidget host;
    PdfViewer viewer(&host);
    if (!openStamped(viewer, contents(source)))
        return 1;
    for (;;) {
        if (!viewer.saveSigned(target))
            return 1;
        std::fputs("saved\n", stderr);
        std::fflush(stderr);
    }
}

// The new copy: a whole file by qpdf's check, with the signature on page 1.
bool isTheNewCopy(const QString& path, QString* why)
{
    QString report;
    if (!fixtures::qpdfCheckClean(QFile::encodeName(path).toStdString(), &report)) {
        *why = QStringLiteral("not a whole file: ") + report;
        return false;
    }
    const fixtures::Raster page = fixtures::renderFile(QFile::encodeName(path).toStdString(), 0, 72.0);
    if (!page.valid() || !fixtures::near(page.at(kInsideInPoints.x(), kInsideInPoints.y()), 255, 0, 0)) {
        *why = QStringLiteral("the signature is missing");
        return false;
    }
    return true;
}
}  // namespace

class tst_PdfViewerKilledSaves : public QObject {
    Q_OBJECT

private slots:
    void killedSavesLeaveAWholeTargetAndTheNextSaveLeavesNoStrayFile();
};

void tst_PdfViewerKilledSaves::killedSavesLeaveAWholeTargetAndTheNextSaveLeavesNoStrayFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("contract.pdf"));
    const QString target = dir.filePath(QStringLiteral("contract_signed.pdf"));
    const QByteArray document = bytesOf(fixtures::manyPages(300));
    // What the target holds before each save: another document, so that the old file and the
    // new copy cannot be mistaken for each other.
    const QByteArray old = bytesOf(fixtures::a4Filled(0, 0, 1));
    QVERIFY(writeBytes(source, document));

    int oldKept = 0, newWritten = 0;
    for (int round = 0; round < 10; ++round) {
        QVERIFY(writeBytes(target, old));
        QProcess saver;
        saver.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        saver.setProcessEnvironment(environment);
        saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-loop"), source, target});
        QVERIFY(saver.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        if (round < 4) {
            // Killed at a moment of the clock: before, during or after its first saves.
            const int at = 40 + round * 30;
            while (clock.elapsed() < at && saver.state() == QProcess::Running)
                saver.waitForFinished(5);
        } else {
            // Killed a few milliseconds into a save that follows one to three whole ones.
            const int saves = 1 + round % 3;
            QByteArray said;
            while (said.count("saved\n") < saves && clock.elapsed() < 60000 && saver.state() == QProcess::Running) {
                saver.waitForReadyRead(100);
                said += saver.readAllStandardError();
            }
            QVERIFY2(said.count("saved\n") >= saves, said.constData());
            QTest::qSleep((round * 3) % 11);
        }
        QVERIFY2(saver.state() == QProcess::Running, "the saver ran until it was killed");
        ::kill(pid_t(saver.processId()), SIGKILL);
        QVERIFY(saver.waitForFinished(10000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

        // Either the old file, untouched, or the whole new copy; never anything in between.
        const QByteArray now = contents(target);
        if (now == old) {
            ++oldKept;
        } else {
            QString why;
            QVERIFY2(isTheNewCopy(target, &why), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(why)));
            ++newWritten;
        }
    }
    qInfo("killed saves: %d left the old file, %d the new copy", oldKept, newWritten);
    QVERIFY2(newWritten > 0, "some saves were complete before their process was killed");

    // One normal save into the folder: the copy, and nothing else but the source.
    QWidget host;
    PdfViewer viewer(&host);
    QVERIFY(openStamped(viewer, document));
    QVERIFY(viewer.saveSigned(target));
    QString why;
    QVERIFY2(isTheNewCopy(target, &why), qPrintable(why));
    QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("contract.pdf"), QStringLiteral("contract_signed.pdf")}));
}

// The test program is also the saver it kills.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--save-loop") == 0) {
        QApplication app(argc, argv);
        return saveLoop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_PdfViewerKilledSaves test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PdfViewerKilledSaves.moc"
