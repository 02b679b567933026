// The fingerprint dialog against the stand-in libraries: form and texts, thresholds, what a
// good scan shows, rescans, pen ranges, press feedback, and that the capture thread always
// ends with the dialog.
#include "FakeLibraries.h"
#include "common/StyleSheet.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/SignViewer.h"

#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>

// Lets score lists travel through QVariant, which test data columns and QFETCH are built on.
Q_DECLARE_METATYPE(std::vector<unsigned char>)

namespace {
const QString kScanPromptChinese = QString::fromUtf8("请按压手指进行指纹采集");
const QString kCapturedPrompt = QString::fromUtf8("请点击确定，提交指纹");
const QString kCapturedPromptEnglish = QStringLiteral("Please click Confirm to submit the fingerprint");

// Finds a button by object name at any depth, as the buttons are children of the inner frame; null
// if there is none.
QPushButton* button(FingerCaptureWindow& w, const char* name)
{
    return w.findChild<QPushButton*>(name);
}
QLabel* label(FingerCaptureWindow& w, const char* name)
{
    return w.findChild<QLabel*>(name);
}

// Counts the attempts that got as far as scoring since the record was last cleared.
int attempts()
{
    return FakeLibraries::count("FP_GetQualityScore()");
}

// A scan whose values run through 0..255 along each row, so the background removal and the
// conversion show everywhere.
std::vector<unsigned char> gradientScan()
{
    // Each row is shifted by one against the row above: (3, 2) holds 5 and (255, 1) holds 0.
    // Mixed-up rows would therefore show in a comparison.
    std::vector<unsigned char> raw(kFingerRawSize);
    for (int y = 0; y < kFingerRawHeight; ++y)
        for (int x = 0; x < kFingerRawWidth; ++x)
            raw[y * kFingerRawWidth + x] = (unsigned char)((x + y) % 256);
    return raw;
}

// Ink of any shade of red: dark ridges give dark reds, so only the hue counts.
bool isRedInk(const QColor& c)
{
    // (100, 0, 0) counts as ink. (20, 0, 0) is too dark, and (200, 100, 0) fails because twice its
    // green is not below its red.
    return c.red() >= 30 && c.green() * 2 < c.red() && c.blue() * 2 < c.red();
}

// Both bounds are inclusive, since QRect::bottom() and right() name the last row and column inside
// the rectangle.
int redPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isRedInk(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}
}  // namespace

class tst_FingerCaptureWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void form();
    void thresholdIsClamped_data();
    void thresholdIsClamped();
    void scanQualityDecides_data();
    void scanQualityDecides();
    void goodScanShowsPrint_data();
    void goodScanShowsPrint();
    void capturedImageOnlyWhileCaptured();
    void rescanWhileCaptured();
    void lateCaptureAfterStopIsIgnored();
    void buttonsReportEventIds_data();
    void buttonsReportEventIds();
    void penRangesFollowTheDialog();
    void noRangeTargetChangesNothing();
    void flashButtonDisablesBriefly_data();
    void flashButtonDisablesBriefly();
    void flashButtonIgnores_data();
    void flashButtonIgnores();
    void destroyedDuringFeedback_data();
    void destroyedDuringFeedback();
    void setLanguage_data();
    void setLanguage();
    void endingTheDialogMidScanStopsTheThread_data();
    void endingTheDialogMidScanStopsTheThread();
    void destroyingMidScanStopsThenTearsDown();
    void rawToImage_data();
    void rawToImage();

private:
    FakeLibraries fakes;
};

void tst_FingerCaptureWindow::initTestCase()
{
    // The program's own loading has to come first; open() then attaches to the libraries it has
    // loaded.
    QVERIFY2(loadFingerLibraries(), "the stand-in libraries were not found");
    QVERIFY(fakes.open());
}

// Qt Test runs this before each test function and each data row, so scores scripted by one row do
// not leak into the next.
void tst_FingerCaptureWindow::init()
{
    fakes.reset();
}

void tst_FingerCaptureWindow::form()
{
    FingerCaptureWindow w;
    QCOMPARE(w.objectName(), QString("FingerCaptureWindow"));
    QCOMPARE(w.windowTitle(), QString("Dialog"));
    // Compared as one number, so a flag gained or lost makes the test fail.
    QCOMPARE(int(w.windowFlags()), 0x40D03);
    QCOMPARE(w.size(), QSize(640, 480));
    QCOMPARE(w.threshold(), (unsigned char)60);
    QCOMPARE(w.styleSheet(), loadStyleSheet(":/res/qss/FingerWindow.qss"));
    QVERIFY(w.styleSheet().contains("#btnCancel"));

    auto* frame = w.findChild<QFrame*>("frame");
    QVERIFY(frame);
    QCOMPARE(frame->geometry(), QRect(0, 0, 640, 480));
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    // Positions are relative to the frame. It fills the dialog from (0, 0), so they are dialog
    // coordinates too, and the pen range test relies on the same numbers.
    const struct {
        const char* name;
        QRect geometry;
        QString text;
    } widgets[] = {
        {"labScan", QRect(192, 60, 256, 300), QString()},
        {"btnConfirm", QRect(440, 390, 140, 64), QString::fromUtf8("确定")},
        {"btnCancel", QRect(50, 390, 140, 64), QString::fromUtf8("取消")},
        {"labTitle", QRect(20, 10, 601, 31), kScanPromptChinese},
        {"btnRescan", QRect(245, 390, 140, 64), QString::fromUtf8("重按")},
    };
    for (const auto& expected : widgets) {
        auto* widget = w.findChild<QWidget*>(expected.name);
        QVERIFY2(widget, expected.name);
        QCOMPARE(widget->parentWidget(), frame);
        QCOMPARE(widget->geometry(), expected.geometry);
        // Reading the property by name works for labels and buttons alike, without a cast for each
        // type.
        const QString text = widget->property("text").toString();
        QCOMPARE(text, expected.text);
    }
    QVERIFY(label(w, "labScan")->hasScaledContents());
    // Nothing is scanned before a capture is started.
    QTest::qWait(2 * CaptureWorker::kRetryInterval.count());
    // The record was emptied before the dialog was built, so this also shows that building it
    // makes no library call.
    QCOMPARE(FakeLibraries::calls(), QStringList());
}

// Requests are forced into the range 30 to 90, both ends included.
void tst_FingerCaptureWindow::thresholdIsClamped_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("threshold");
    QTest::newRow("20 is raised to 30") << 20 << 30;
    QTest::newRow("0 is raised to 30") << 0 << 30;
    QTest::newRow("30 stays") << 30 << 30;
    QTest::newRow("60 stays") << 60 << 60;
    QTest::newRow("90 stays") << 90 << 90;
    QTest::newRow("99 (the settings' maximum) is lowered to 90") << 99 << 90;
    QTest::newRow("255 is lowered to 90") << 255 << 90;
}

void tst_FingerCaptureWindow::thresholdIsClamped()
{
    QFETCH(int, requested);
    QFETCH(int, threshold);
    // A score of 0 is below every allowed threshold, so no print is taken while the test runs.
    fakes.setScores({0});
    FingerCaptureWindow w;
    w.startCapture((unsigned char)requested);
    QCOMPARE(int(w.threshold()), threshold);
}

// A scan has to reach two limits, the clamped threshold and a fixed floor of 55. At threshold 40 a
// score of 50 passes the first but not the second, while 55 passes both.
void tst_FingerCaptureWindow::scanQualityDecides_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<std::vector<unsigned char>>("scores");
    QTest::addColumn<int>("takenAtAttempt");  // 0: never
    QTest::newRow("58 at threshold 60 is discarded") << 60 << std::vector<unsigned char>{58} << 0;
    QTest::newRow("50 at threshold 40 is discarded by the floor of 55")
        << 40 << std::vector<unsigned char>{50} << 0;
    QTest::newRow("55 at threshold 40 is taken") << 40 << std::vector<unsigned char>{55} << 1;
    QTest::newRow("58 then 61 at threshold 60: the second is taken")
        << 60 << std::vector<unsigned char>{58, 61} << 2;
    QTest::newRow("89 at threshold 99 (so 90) is discarded") << 99 << std::vector<unsigned char>{89} << 0;
    QTest::newRow("92 at threshold 99 (so 90) is taken") << 99 << std::vector<unsigned char>{92} << 1;
}

void tst_FingerCaptureWindow::scanQualityDecides()
{
    QFETCH(int, threshold);
    QFETCH(std::vector<unsigned char>, scores);
    QFETCH(int, takenAtAttempt);
    fakes.setScores(scores);
    FingerCaptureWindow w;
    w.show();
    w.startCapture((unsigned char)threshold);
    QImage out;
    if (takenAtAttempt == 0) {
        // The last score repeats, so four attempts mean that the same bad score was turned down
        // several times and polling went on.
        QTRY_VERIFY(attempts() >= 4);
        QVERIFY(!w.capturedImage(out));
        // Delivers any hand-over still queued for the GUI thread, so that a wrongly accepted scan
        // would show in the widgets checked next.
        QCoreApplication::processEvents();
        QVERIFY(!button(w, "btnConfirm")->isEnabled());
        QVERIFY(label(w, "labScan")->movie());
        QCOMPARE(label(w, "labTitle")->text(), kScanPromptChinese);
    } else {
        // Confirm is enabled on the GUI thread once the hand-over arrives; QTRY_VERIFY keeps
        // events running until then.
        QTRY_VERIFY(button(w, "btnConfirm")->isEnabled());
        QVERIFY(w.capturedImage(out));
        // The thread ends with the capture: no attempt follows the good one.
        QTest::qWait(2 * CaptureWorker::kRetryInterval.count());
        // The scores 58, 61 must give exactly 2 attempts; a thread still polling would have added
        // more during the wait.
        QCOMPARE(attempts(), takenAtAttempt);
    }
}

void tst_FingerCaptureWindow::goodScanShowsPrint_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

void tst_FingerCaptureWindow::goodScanShowsPrint()
{
    QFETCH(bool, english);
    FingerCaptureWindow w;
    // Set before the capture, so the prompt that appears after it has to follow the language
    // chosen earlier.
    w.setLanguage(english);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.startCapture(60);
    QLabel* scan = label(w, "labScan");
    QVERIFY(scan->movie());
    QCOMPARE(scan->movie()->state(), QMovie::Running);
    QVERIFY(!button(w, "btnConfirm")->isEnabled());
    const QImage scanning = w.grab().toImage();
    // The baseline: the scanning animation has no red of its own, so red found later comes from
    // the print.
    QCOMPARE(redPixels(scanning, scan->geometry()), 0);

    QTRY_VERIFY(button(w, "btnConfirm")->isEnabled());
    // The print replaces the animation; a QLabel shows either a movie or a pixmap.
    QVERIFY(!scan->movie());
    QCOMPARE(scan->pixmap(Qt::ReturnByValue).size(), QSize(256, 300));
    QCOMPARE(label(w, "labTitle")->text(), english ? kCapturedPromptEnglish : kCapturedPrompt);
    QCOMPARE(button(w, "btnConfirm")->text(), english ? QString("Confirm") : QString::fromUtf8("确定"));

    // What the signer sees: red ridges inside the label, the light background left out.
    const QImage shown = w.grab().toImage();
    const QRect area = scan->geometry();
    // The label has 256 x 300 pixels, so more than 7680 of them must be red.
    QVERIFY2(redPixels(shown, area) > area.width() * area.height() / 10, "no red ink in the scan label");
    // The intersection leaves a patch of 10 x 10 pixels in the top left corner, inside the label's
    // edge. The synthetic scan is plain background of 235 there, above 210, so no ink may appear.
    QCOMPARE(redPixels(shown, area.adjusted(2, 2, -2, -2).intersected(QRect(area.topLeft(), QSize(12, 12)))),
             0);
    // The strips above the label (rows 0 to 59) and below it (rows 360 to 479) must stay free of
    // ink.
    QCOMPARE(redPixels(shown, QRect(0, 0, 640, area.top())), 0);
    QCOMPARE(redPixels(shown, QRect(0, area.bottom() + 1, 640, 480 - area.bottom() - 1)), 0);
}

void tst_FingerCaptureWindow::capturedImageOnlyWhileCaptured()
{
    const std::vector<unsigned char> raw = gradientScan();
    fakes.setRawImage(raw);
    std::vector<unsigned char> cleaned = raw;
    // The same background removal the dialog is expected to do: 210 is kept, 211 becomes 0 and so
    // transparent.
    for (auto& v : cleaned)
        v = v > 210 ? 0 : v;
    const QImage expected =
        FingerCaptureWindow::rawToImage(cleaned.data(), kFingerRawWidth, kFingerRawHeight);

    FingerCaptureWindow w;
    // Passed in before calls that should fail; finding it unchanged shows that a refused
    // capturedImage() leaves its argument alone.
    const QImage marker(3, 3, QImage::Format_RGB32);
    QImage out = marker;
    QVERIFY(!w.capturedImage(out));
    QCOMPARE(out, marker);

    w.show();
    w.startCapture(60);
    // The image is compared with one built by rawToImage() from the cleaned scan, so both steps
    // have to match pixel by pixel.
    QTRY_VERIFY(w.capturedImage(out));
    QCOMPARE(out.format(), QImage::Format_RGBA8888);
    QCOMPARE(out, expected);
    // A deep copy: changing it leaves the dialog's image alone.
    out.fill(Qt::green);
    // Fetched into a fresh image after the first copy was painted over.
    QImage again;
    QVERIFY(w.capturedImage(again));
    QCOMPARE(again, expected);

    // Stopping drops the print already taken, not just a scan in progress.
    w.stopCapture();
    out = marker;
    QVERIFY(!w.capturedImage(out));
    QCOMPARE(out, marker);

    // A second capture on the same dialog works after a stop, and closing drops its print in the
    // same way.
    w.startCapture(60);
    QTRY_VERIFY(w.capturedImage(out));
    w.close();
    QVERIFY(!w.capturedImage(out));
}

void tst_FingerCaptureWindow::rescanWhileCaptured()
{
    FingerCaptureWindow w;
    QSignalSpy events(&w, &FingerCaptureWindow::windowRCEvent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.startCapture(60);
    QTRY_VERIFY(button(w, "btnConfirm")->isEnabled());
    QTest::mouseClick(button(w, "btnRescan"), Qt::LeftButton);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), 22);

    // What the main window does for id 22: the scan starts again from nothing.
    fakes.setScores({0});
    // The first capture's attempts would otherwise count towards the two awaited below.
    FakeLibraries::clearCalls();
    w.startCapture(60);
    QImage out;
    QVERIFY(!w.capturedImage(out));
    QVERIFY(label(w, "labScan")->movie());
    QCOMPARE(label(w, "labScan")->movie()->state(), QMovie::Running);
    QVERIFY(!button(w, "btnConfirm")->isEnabled());
    // Starting again resets the animation and the Confirm button, but the title keeps the prompt
    // of the earlier capture.
    QCOMPARE(label(w, "labTitle")->text(), kCapturedPrompt);
    QTRY_VERIFY(attempts() >= 2);
    QVERIFY(!w.capturedImage(out));

    // Takes effect while the thread is polling: the next attempt scores 70 and ends the rescan.
    fakes.setScores({70});
    QTRY_VERIFY(button(w, "btnConfirm")->isEnabled());
    QVERIFY(w.capturedImage(out));
}

void tst_FingerCaptureWindow::lateCaptureAfterStopIsIgnored()
{
    // The capture thread has taken a print, but the dialog is stopped and restarted before
    // the hand-over reaches the GUI thread: the new scan must not show the old print.
    FingerCaptureWindow w;
    w.show();
    w.startCapture(60);
    QImage out;
    // The print becomes readable as soon as the capture thread has stored it. Sleeping instead of
    // running events keeps the hand-over queued, which is the state this test needs.
    while (!w.capturedImage(out))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no events processed
    // The new scan can only fail, so an enabled Confirm button or a print could come only from the
    // old capture.
    fakes.setScores({0});
    w.startCapture(60);
    QTRY_VERIFY(attempts() >= 3);  // the queued hand-over has been delivered meanwhile
    QVERIFY(!button(w, "btnConfirm")->isEnabled());
    QVERIFY(label(w, "labScan")->movie());
    // The title still asks for a finger because the first hand-over was never acted upon; in a
    // rescan after a delivered capture it would show the captured prompt.
    QCOMPARE(label(w, "labTitle")->text(), kScanPromptChinese);
    QVERIFY(!w.capturedImage(out));
}

void tst_FingerCaptureWindow::buttonsReportEventIds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("cancel is 21") << "btnCancel" << 21;
    QTest::newRow("rescan is 22") << "btnRescan" << 22;
    QTest::newRow("confirm is 23") << "btnConfirm" << 23;
}

void tst_FingerCaptureWindow::buttonsReportEventIds()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    FingerCaptureWindow w;
    QSignalSpy events(&w, &FingerCaptureWindow::windowRCEvent);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // No capture has been started, so Confirm is still enabled and can be clicked; startCapture()
    // is what disables it.
    QTest::mouseClick(button(w, qPrintable(name)), Qt::LeftButton);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), id);
    // The dialog itself decides nothing: it is still open.
    QVERIFY(w.isVisible());
}

void tst_FingerCaptureWindow::penRangesFollowTheDialog()
{
    SignViewer viewer(nullptr);
    // A range that belongs to another window; it must survive all updates made by the dialog.
    viewer.addRange(5, QRect(1, 2, 3, 4));
    viewer.addRange(21, QRect(0, 0, 1, 1));  // stale entry from an earlier position
    FingerCaptureWindow w;
    w.setRangeTarget(&viewer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The second position shows that a move replaces the ranges registered for the first.
    for (const QPoint& pos : {QPoint(100, 60), QPoint(700, 300)}) {
        w.move(pos);
        // At (100, 60) the cancel button's range starts at (150, 450), at (700, 300) it starts at
        // (750, 690). The move event may arrive late, so this first check retries.
        QTRY_COMPARE(viewer.ranges.value(21).rect, QRect(pos + QPoint(50, 390), QSize(140, 64)));
        QCOMPARE(viewer.ranges.value(22).rect, QRect(pos + QPoint(245, 390), QSize(140, 64)));
        QCOMPARE(viewer.ranges.value(23).rect, QRect(pos + QPoint(440, 390), QSize(140, 64)));
        for (int id : {21, 22, 23})
            QCOMPARE(viewer.ranges.value(id).id, id);
        // The exact list of keys shows that the stale 21 was overwritten and that no further ids
        // were added.
        QCOMPARE(viewer.ranges.keys(), (QList<int>{5, 21, 22, 23}));
        QCOMPARE(viewer.ranges.value(5).rect, QRect(1, 2, 3, 4));
    }
}

void tst_FingerCaptureWindow::noRangeTargetChangesNothing()
{
    FingerCaptureWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.move(200, 100);
    QTRY_COMPARE(w.pos(), QPoint(200, 100));
    // Called directly as well, since moving the window reaches it only through events.
    w.registerButtonRanges();
    QVERIFY(w.isVisible());

    // A target that went away is treated as none.
    auto viewer = std::make_unique<SignViewer>(nullptr);
    w.setRangeTarget(viewer.get());
    // Destroyed while still set as the target: the move and the direct call below must not reach
    // the dead object.
    viewer.reset();
    w.move(300, 120);
    QTRY_COMPARE(w.pos(), QPoint(300, 120));
    w.registerButtonRanges();
}

void tst_FingerCaptureWindow::flashButtonDisablesBriefly_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("21 flashes cancel") << 21 << "btnCancel";
    QTest::newRow("22 flashes rescan") << 22 << "btnRescan";
    QTest::newRow("23 flashes confirm") << 23 << "btnConfirm";
}

void tst_FingerCaptureWindow::flashButtonDisablesBriefly()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    FingerCaptureWindow w;
    w.show();
    QPushButton* pressed = button(w, qPrintable(name));
    // The starting values are the opposite of what is expected, so the test cannot pass if the
    // timer never fires.
    bool ran = false, enabledMeanwhile = true, othersEnabled = false;
    // Events go on inside the pause: this timer fires while the button is disabled.
    QTimer::singleShot(10, [&] {
        ran = true;
        enabledMeanwhile = pressed->isEnabled();
        othersEnabled = true;
        for (const char* other : {"btnCancel", "btnRescan", "btnConfirm"}) {
            if (name != other)
                othersEnabled = othersEnabled && button(w, other)->isEnabled();
        }
    });
    // Returns only after the pause is over, so everything the timer recorded is ready to be
    // checked.
    w.flashButton(id);
    QVERIFY(ran);
    QVERIFY(!enabledMeanwhile);
    QVERIFY(othersEnabled);
    QVERIFY(pressed->isEnabled());
}

void tst_FingerCaptureWindow::destroyedDuringFeedback_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("cancel") << 21;
    QTest::newRow("rescan") << 22;
    QTest::newRow("confirm, with a print taken") << 23;
}

// The dialog goes away while a pressed button is still in its feedback, with a scan running
// or a print taken: the feedback ends without touching what is gone.
void tst_FingerCaptureWindow::destroyedDuringFeedback()
{
    QFETCH(int, id);
    // For cancel and rescan the score of 0 keeps the thread polling when the dialog is deleted.
    // Confirm needs the default score of 80, because it reacts only once a print has enabled it.
    if (id != 23)
        fakes.setScores({0});
    // On the heap because the timer below deletes it in the middle of flashButton().
    auto* w = new FingerCaptureWindow;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->startCapture(60);
    if (id == 23)
        QTRY_VERIFY(button(*w, "btnConfirm")->isEnabled());
    else
        QTRY_VERIFY(attempts() >= 2);
    // Turns null when the dialog is destroyed, so it can be checked when w itself may no longer be
    // used.
    const QPointer<FingerCaptureWindow> alive(w);
    // Ties the timer to this scope: if the test returns before it fires, the deletion is
    // cancelled.
    QObject context;
    QTimer::singleShot(10, &context, [w] { delete w; });
    // The dialog is deleted inside this call, so the code after its pause must not touch members
    // or buttons.
    w->flashButton(id);
    QVERIFY(!alive);
}

void tst_FingerCaptureWindow::flashButtonIgnores_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("confirmEnabled");
    QTest::newRow("an id that is not the dialog's (24)") << 24 << true;
    QTest::newRow("an id of another window (3)") << 3 << true;
    QTest::newRow("confirm while it is disabled") << 23 << false;
}

void tst_FingerCaptureWindow::flashButtonIgnores()
{
    QFETCH(int, id);
    QFETCH(bool, confirmEnabled);
    FingerCaptureWindow w;
    w.show();
    // Set by hand instead of through a capture, so the disabled case needs no scan.
    button(w, "btnConfirm")->setEnabled(confirmEnabled);
    bool ran = false;
    // A zero timer fires as soon as events are processed, so ran staying false shows that
    // flashButton() returned without pausing.
    QTimer::singleShot(0, [&] { ran = true; });
    w.flashButton(id);
    QVERIFY2(!ran, "flashButton ran an event loop");
    QVERIFY(button(w, "btnCancel")->isEnabled());
    QVERIFY(button(w, "btnRescan")->isEnabled());
    QCOMPARE(button(w, "btnConfirm")->isEnabled(), confirmEnabled);
    // Confirms that the timer was armed and does fire once events run; otherwise the check above
    // would prove nothing.
    QTRY_VERIFY(ran);
}

void tst_FingerCaptureWindow::setLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");  // cancel, rescan, confirm, title
    QTest::newRow("English") << true
                             << QStringList{"Cancel", "Rescan", "Confirm",
                                            "Please touch your fingers and start capturing"};
    QTest::newRow("Chinese") << false
                             << QStringList{QString::fromUtf8("取消"), QString::fromUtf8("重按"),
                                            QString::fromUtf8("确定"), kScanPromptChinese};
}

void tst_FingerCaptureWindow::setLanguage()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    FingerCaptureWindow w;
    // Switching to the other language first means the texts checked below come from a real change,
    // not from the way the dialog starts out.
    w.setLanguage(!english);
    w.setLanguage(english);
    QCOMPARE(button(w, "btnCancel")->text(), texts[0]);
    QCOMPARE(button(w, "btnRescan")->text(), texts[1]);
    QCOMPARE(button(w, "btnConfirm")->text(), texts[2]);
    QCOMPARE(label(w, "labTitle")->text(), texts[3]);
}

void tst_FingerCaptureWindow::endingTheDialogMidScanStopsTheThread_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close()") << "close";
    QTest::newRow("the Escape key") << "escape";
    QTest::newRow("reject()") << "reject";
    QTest::newRow("stopCapture()") << "stop";
}

void tst_FingerCaptureWindow::endingTheDialogMidScanStopsTheThread()
{
    QFETCH(QString, how);
    // With a score of 0 no scan is ever good enough, so the thread can end only because the dialog
    // ends it.
    fakes.setScores({0});
    FingerCaptureWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.startCapture(60);
    QTRY_VERIFY(attempts() >= 3);
    // Each way of ending the dialog has to stop the thread by itself, including Escape, which
    // reaches the dialog as a key event.
    if (how == "close")
        w.close();
    else if (how == "escape")
        QTest::keyClick(&w, Qt::Key_Escape);
    else if (how == "reject")
        w.reject();
    else
        w.stopCapture();
    // Only stopCapture() leaves the dialog open; the other three hide it.
    QCOMPARE(w.isVisible(), how == "stop");
    // Joined: no attempt is started any more.
    const int after = attempts();
    // Four retry intervals are long enough for a surviving thread to show up as a further attempt.
    QTest::qWait(4 * CaptureWorker::kRetryInterval.count());
    QCOMPARE(attempts(), after);
    QImage out;
    QVERIFY(!w.capturedImage(out));
}

void tst_FingerCaptureWindow::destroyingMidScanStopsThenTearsDown()
{
    fakes.setScores({0});
    auto w = std::make_unique<FingerCaptureWindow>();
    w->show();
    w->startCapture(60);
    QTRY_VERIFY(attempts() >= 3);
    w.reset();
    // The recorded calls are kept in static storage, so they can still be read after the dialog is
    // gone.
    const QStringList calls = FakeLibraries::calls();
    // The record ends with FP_Begin, FP_GetQualityScore, FP_End, FP_End, LIVESCAN_Close. The first
    // FP_End closes the last attempt and the second belongs to the teardown, which starts only
    // after the thread has ended.
    QCOMPARE(calls.mid(calls.size() - 2), (QStringList{"FP_End()", "LIVESCAN_Close()"}));
    // The last attempt was complete before teardown.
    QCOMPARE(calls.mid(calls.size() - 5, 3), (QStringList{"FP_Begin()", "FP_GetQualityScore()", "FP_End()"}));
    QTest::qWait(3 * CaptureWorker::kRetryInterval.count());
    // Nothing may call the libraries after the teardown.
    QCOMPARE(FakeLibraries::calls().size(), calls.size());
}

void tst_FingerCaptureWindow::rawToImage_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<int>>("raw");
    QTest::addColumn<QVector<QColor>>("pixels");  // row by row
    // Black with alpha 0, the result expected for a raw value of 0; any other value becomes the
    // red channel at full opacity.
    const QColor none(0, 0, 0, 0);
    QTest::newRow("all 0 is fully transparent")
        << 2 << 2 << QVector<int>{0, 0, 0, 0} << QVector<QColor>{none, none, none, none};
    QTest::newRow("100 is (100, 0, 0, 255)")
        << 1 << 1 << QVector<int>{100} << QVector<QColor>{QColor(100, 0, 0, 255)};
    QTest::newRow("1 and 255 are opaque red shades")
        << 2 << 1 << QVector<int>{1, 255} << QVector<QColor>{QColor(1, 0, 0, 255), QColor(255, 0, 0, 255)};
    // A width of 3 is not a multiple of 4, so this row fails if the conversion assumes input rows
    // padded to four bytes.
    QTest::newRow("rows follow each other directly")
        << 3 << 2 << QVector<int>{0, 100, 200, 50, 0, 210}
        << QVector<QColor>{none, QColor(100, 0, 0, 255), QColor(200, 0, 0, 255), QColor(50, 0, 0, 255),
                           none, QColor(210, 0, 0, 255)};
}

void tst_FingerCaptureWindow::rawToImage()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<int>, raw);
    QFETCH(QVector<QColor>, pixels);
    std::vector<unsigned char> bytes(raw.begin(), raw.end());
    const QImage image = FingerCaptureWindow::rawToImage(bytes.data(), width, height);
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    // Index 4 at width 3 is the pixel at x 1, y 1.
    for (int i = 0; i < pixels.size(); ++i)
        QCOMPARE(image.pixelColor(i % width, i / width), pixels[i]);
}

// These tests create real widgets and therefore need a full QApplication.
QTEST_MAIN(tst_FingerCaptureWindow)
#include "tst_FingerCaptureWindow.moc"
