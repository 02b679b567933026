// Naming and placing the signed copy, and revealing it: the output name from the opened file
// and the local time, the configured folder or the save dialog, the Explorer argument.
#include "app/RevealFile.h"
#include "app/SignedCopy.h"
#include "tests/config/ModalDialogs.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

class tst_SignedCopy : public QObject {
    Q_OBJECT

private slots:
    void outputName_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");
        QTest::newRow("only the last suffix is dropped, fields zero-padded")
            << "contract.final.pdf" << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)) << "contract.final_signed_20240307090503";
        QTest::newRow("folders are not part of the name")
            << "a/b.c.pdf" << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)) << "b.c_signed_20241231235958";
        QTest::newRow("a year before 1000 is not padded")
            << "/x/y.pdf" << QDateTime(QDate(987, 1, 2), QTime(0, 0, 0)) << "y_signed_9870102000000";
    }
    void outputName()
    {
        QFETCH(QString, document);
        QFETCH(QDateTime, time);
        QFETCH(QString, name);
        QCOMPARE(signedCopyName(document, time), name);
    }

    // The injected clock is what the name is built from; clearing it returns to the real time.
    void clockCanBeInjected()
    {
        const QDateTime fixed(QDate(2024, 3, 7), QTime(9, 5, 3));
        setSignedCopyClock([fixed] { return fixed; });
        QCOMPARE(signedCopyTime(), fixed);
        setSignedCopyClock(nullptr);
        QVERIFY(qAbs(signedCopyTime().secsTo(QDateTime::currentDateTime())) < 5);
    }

    void configuredFolder_data()
    {
        QTest::addColumn<QString>("folder");  // "<tmp>" stands for an existing folder
        QTest::addColumn<bool>("used");
        QTest::newRow("existing folder is used") << "<tmp>" << true;
        QTest::newRow("surrounding blanks are trimmed") << "  <tmp> " << true;
        QTest::newRow("three blanks ask") << "   " << false;
        QTest::newRow("empty asks") << "" << false;
        QTest::newRow("a folder that does not exist asks") << "<tmp>/missing" << false;
    }
    void configuredFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, used);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        folder.replace(QStringLiteral("<tmp>"), tmp.path());
        const QString path = signedCopyPathInFolder(folder, QStringLiteral("b.c_signed_20241231235958"));
        QCOMPARE(path, used ? tmp.path() + QStringLiteral("/b.c_signed_20241231235958.pdf") : QString());
    }

    // Without a usable folder the save dialog proposes the name beside the opened document;
    // what the operator picks is the path, with ".pdf" added when it was typed without it;
    // cancelling gives nothing.
    void saveDialog_data()
    {
        QTest::addColumn<QString>("folder");  // the configured folder, <tmp> the temporary one
        QTest::addColumn<QString>("answer");  // relative to the temporary folder; empty cancels
        QTest::addColumn<QString>("expected");
        QTest::newRow("chosen path is taken") << "   " << "copy.pdf" << "copy.pdf";
        QTest::newRow("missing suffix is added") << "" << "copy" << "copy.pdf";
        QTest::newRow("cancel gives nothing") << "   " << "" << "";
        QTest::newRow("a configured folder that is gone: beside the document")
            << "<tmp>/gone" << "copy.pdf" << "copy.pdf";
    }
    void saveDialog()
    {
        QFETCH(QString, folder);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        folder.replace(QStringLiteral("<tmp>"), tmp.path());
        // The opened document lies in a folder of its own, not where the test runs.
        const QString documentFolder = tmp.filePath(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(documentFolder));
        QWidget parent;
        QString proposed;
        QString startFolder;
        ModalAnswerer answerer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) {
                ModalAnswerer::dismiss(w);
                return;
            }
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                proposed = edit->text();
            startFolder = dialog->directory().absolutePath();
            ModalAnswerer::chooseFile(dialog, answer.isEmpty() ? QString() : tmp.filePath(answer));
        });
        const QString path = chooseSignedCopyPath(&parent, folder, QStringLiteral("b.c_signed_20241231235958"),
                                                  documentFolder + QStringLiteral("/b.c.pdf"));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("保存文件"));
        QCOMPARE(answerer.seen.first().parent, &parent);
        QCOMPARE(proposed, QStringLiteral("b.c_signed_20241231235958"));
        QCOMPARE(startFolder, QFileInfo(documentFolder).absoluteFilePath());
        QCOMPARE(path, expected.isEmpty() ? QString() : tmp.filePath(expected));
    }

    void explorerArgument()
    {
        QCOMPARE(explorerSelectArgument(QStringLiteral("D:/out/b.c_signed_20241231235958.pdf")),
                 QStringLiteral("/select, D:\\out"));
    }
};

QTEST_MAIN(tst_SignedCopy)
#include "tst_SignedCopy.moc"
