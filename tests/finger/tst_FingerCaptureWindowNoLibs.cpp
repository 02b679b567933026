// The fingerprint dialog on a machine without the scanner libraries: it opens and animates,
// never captures, Cancel still reports, and nothing is shown to complain.
#include "finger/FingerCaptureWindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_FingerCaptureWindowNoLibs : public QObject {
    Q_OBJECT

private slots:
    void librariesAreMissing();
    void dialogAnimatesWithoutCapturing();
};

void tst_FingerCaptureWindowNoLibs::librariesAreMissing()
{
    QVERIFY(!loadFingerLibraries());
    FingerScanner scanner;
    QVERIFY(!scanner.isLoaded());
}

void tst_FingerCaptureWindowNoLibs::dialogAnimatesWithoutCapturing()
{
    FingerCaptureWindow w;
    QSignalSpy events(&w, &FingerCaptureWindow::windowRCEvent);
    QSignalSpy captures(&w, &FingerCaptureWindow::imageCaptured);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.startCapture(60);

    auto* scan = w.findChild<QLabel*>("labScan");
    QVERIFY(scan->movie());
    QVERIFY(scan->movie()->isValid());
    QCOMPARE(scan->movie()->frameRect().size(), QSize(256, 300));
    QCOMPARE(scan->movie()->state(), QMovie::Running);
    const int firstFrame = scan->movie()->currentFrameNumber();
    QTRY_VERIFY(scan->movie()->currentFrameNumber() != firstFrame);

    auto* confirm = w.findChild<QPushButton*>("btnConfirm");
    QVERIFY(!confirm->isEnabled());
    QImage out;
    QVERIFY(!w.capturedImage(out));
    QCOMPARE(captures.count(), 0);

    QTest::mouseClick(w.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), 21);
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QMessageBox*>(top), "a message box was shown");
    w.close();
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(tst_FingerCaptureWindowNoLibs)
#include "tst_FingerCaptureWindowNoLibs.moc"
