// The signer's document window: form, opening, the step table through the tags, toolbar
// layout, pen ranges, tag navigation, pen-drag scrolling, press feedback, language, clicks,
// Escape and reset.
#include "tests/support/PdfFixtures.h"
#include "tests/viewer/TestPdfs.h"
#include "common/StyleSheet.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "viewer/PdfViewer.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// One A4 page rendered at 144 dpi is 1684 pixels high; pages are 8 pixels apart.
constexpr int kPageHeight = 1684;
constexpr int kSpacing = 8;

QByteArray pdfBytes(int pages)
{
    const std::string bytes = fixtures::manyPages(pages);
    return QByteArray(bytes.data(), int(bytes.size()));
}

// A result as the signing run builds it: two blank images of the area's size.
SignResult tag(int page, const QRect& area, int kind)
{
    SignResult r;
    r.page = page;
    r.area = area;
    r.kind = kind;
    r.signImage = QImage(area.size(), QImage::Format_ARGB32);
    r.signImage.fill(QColor(0, 0, 0, 0));
    r.fingerImage = r.signImage.copy();
    return r;
}

QVector<SignResult> tagsOfKinds(const QVector<int>& kinds)
{
    QVector<SignResult> list;
    for (int i = 0; i < kinds.size(); ++i)
        list.append(tag(1, QRect(40, 60 + 120 * i, 200, 100), kinds.at(i)));
    return list;
}

QImage ink(QColor colour)
{
    QImage image(400, 200, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QPen(colour, 8));
    p.drawLine(20, 150, 380, 40);
    return image;
}

// The window as a signing run sets it up: its ink canvas, placed on a screen-sized area.
struct Station {
    PdfWindow window;
    SignViewer canvas;

    explicit Station(QSize size = QSize(1920, 1080))
    {
        window.inkCanvas = &canvas;
        window.resize(size);
        window.move(0, 0);
        PdfWindow::resetPenDrag();
    }
    // Opens the document and shows the window, in the order the main window does.
    bool open(int pages, const QVector<SignResult>& results)
    {
        window.setLoadingVisible(false);
        const bool ok = window.slot_pdfOpen(pdfBytes(pages), results);
        window.show();
        window.registerButtonRanges();
        return ok && QTest::qWaitForWindowExposed(&window);
    }
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(name); }
    QLabel* label(const char* name) { return window.findChild<QLabel*>(name); }
    PdfViewer* viewer() { return window.viewer(); }

    // Which step buttons are enabled, e.g. "sign", "finger", "confirm", "none".
    QString enabledSteps()
    {
        QStringList on;
        if (button("btnBeginSign")->isEnabled())
            on << "sign";
        if (button("btnBeginFinger")->isEnabled())
            on << "finger";
        if (button("btnConfirm")->isEnabled())
            on << "confirm";
        return on.isEmpty() ? QStringLiteral("none") : on.join('+');
    }
};

std::shared_ptr<SSPenDataPacket> pen(quint32 x, quint32 y, quint16 pressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->x = x;
    p->y = y;
    p->pressure = pressure;
    p->status = pressure ? SSPenDataPacket::TipDown : SSPenDataPacket::InRange;
    return p;
}

// A tablet whose screen is the primary 1920 x 1080 desktop: 10 device units per pixel.
SSDeviceContext tabletOnScreen()
{
    SSDeviceContext c;
    c.maxX = 19200;
    c.maxY = 10800;
    c.maxPressure = 1023;
    c.hasScreen = true;
    c.screenRect = QRect(0, 0, 1920, 1080);
    return c;
}
}  // namespace

Q_DECLARE_METATYPE(QVector<int>)

// Where a tag's top edge stands in the signer's viewer, in viewer pixels.
static int tagTopInViewer(Station& s, int page, const SignResult& tag)
{
    return s.viewer()->pageLabel(page)->y() + qRound(tag.area.top() * 1.5);
}

class tst_PdfWindow : public QObject {
    Q_OBJECT

private slots:
    void guidingTheSigner_data();
    void guidingTheSigner();
    void formAsBuilt();
    void openingFromBytesShowsExactlyThoseBytes();
    void stepTable_data();
    void stepTable();
    void acceptedImagesReachTheViewer();
    void acceptingWhileHiddenOrPastTheEndChangesNothing();
    void withoutTagsFourButtonsAndTheLabelAreCentred();
    void toolbarLayout_data();
    void toolbarLayout();
    void tagButtonsSitAtTheRightEdge();
    void buttonRangesFollowTheWindow();
    void penTapsFindTheButtonsUnderThePen();
    void tagNavigation();
    void tagNavigationFollowsTheSteps();
    void penScrolling_data();
    void penScrolling();
    void penDragsAWidePageSideways();
    void penOutsideTheDocumentAreaIsIgnored();
    void pageButtons();
    void flashButton();
    void language_data();
    void language();
    void clicks_data();
    void clicks();
    void escapeClosesTheDocumentAndResets();
    void otherKeysDoNothing();
    void resetState();
};

void tst_PdfWindow::formAsBuilt()
{
    PdfWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("PdfWindow"));
    QCOMPARE(w.size(), QSize(1280, 580));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::Dialog));
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(flags.testFlag(Qt::BypassWindowManagerHint));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!w.styleSheet().isEmpty());
    QCOMPARE(w.styleSheet(), loadStyleSheet(QStringLiteral(":/res/qss/PdfWindow-Default.qss")));
    QVERIFY(w.styleSheet().contains("rgb(225, 225, 225)"));
    QVERIFY(w.inkCanvas == nullptr);
    QCOMPARE(w.viewer()->objectName(), QStringLiteral("viewer"));
    QCOMPARE(w.viewer()->geometry(), QRect(100, 0, 1091, 481));

    struct Row {
        const char* name;
        QRect geometry;
        const char* text;
        bool enabled;
    };
    const Row rows[] = {
        {"btnCancel", QRect(60, 10, 140, 80), "取消", true},
        {"btnPrevPage", QRect(220, 10, 140, 80), "上一页", false},
        {"btnNextPage", QRect(500, 10, 140, 80), "下一页", false},
        {"btnBeginSign", QRect(660, 10, 140, 80), "签名", false},
        {"btnBeginFinger", QRect(820, 10, 140, 80), "指纹", false},
        {"btnConfirm", QRect(980, 10, 140, 80), "确定", false},
        {"btnPrevSign", QRect(1140, 140, 140, 60), "上一个签名", true},
        {"btnNextSign", QRect(1140, 230, 140, 60), "下一个签名", true},
    };
    for (const Row& r : rows) {
        auto* b = w.findChild<QPushButton*>(r.name);
        QVERIFY2(b, r.name);
        QCOMPARE(b->geometry(), r.geometry);
        QCOMPARE(b->text(), QString::fromUtf8(r.text));
        QCOMPARE(b->isEnabled(), r.enabled);
    }
    auto* tool = w.findChild<QWidget*>("widgetTool");
    QCOMPARE(tool->geometry(), QRect(0, 480, 1281, 100));
    QCOMPARE(w.findChild<QPushButton*>("btnCancel")->parentWidget(), tool);
    QCOMPARE(w.findChild<QPushButton*>("btnPrevSign")->parentWidget(), &w);
    auto* page = w.findChild<QLabel*>("labPageNum");
    QCOMPARE(page->text(), QStringLiteral("0/0"));
    QCOMPARE(page->geometry(), QRect(373, 10, 111, 80));
    QCOMPARE(page->alignment(), Qt::AlignCenter);
    auto* frame = w.findChild<QFrame*>("frameLoading");
    QCOMPARE(frame->geometry(), QRect(30, 20, 681, 201));
    QCOMPARE(frame->frameShape(), QFrame::NoFrame);
    QCOMPARE(w.findChild<QLabel*>("labLoading")->text(), QString::fromUtf8("文档加载中..."));
    QCOMPARE(w.findChild<QLabel*>("labPercent")->text(), QStringLiteral("0%"));
    auto* bar = w.findChild<QProgressBar*>("progressBar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());

    // No canvas yet: registering and pen packets are harmless.
    w.registerButtonRanges();
    w.handlePenPacket(pen(100, 100, 500));
}

void tst_PdfWindow::openingFromBytesShowsExactlyThoseBytes()
{
    Station s;
    const QByteArray bytes = pdfBytes(2);
    const QVector<SignResult> list = {tag(1, QRect(10, 10, 100, 50), 1), tag(5, QRect(10, 10, 100, 50), 1),
                                      tag(2, QRect(20, 30, 100, 50), 2)};
    QVERIFY(s.window.slot_pdfOpen(bytes, list));
    QCOMPARE(s.viewer()->fileData(), bytes);
    QCOMPARE(s.viewer()->pageImageCount(), 2);
    // The result on a page that does not exist is dropped by the viewer.
    QCOMPARE(s.viewer()->results().size(), 2);
    QCOMPARE(s.viewer()->results().at(1).page, 2);
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("1/2"));
    QVERIFY(!s.button("btnPrevPage")->isEnabled());
    QVERIFY(s.button("btnNextPage")->isEnabled());
    QVERIFY(s.window.documentHasTags());
    QCOMPARE(s.enabledSteps(), QStringLiteral("sign"));

    // Bytes that are no PDF: nothing opens.
    const std::string garbage = fixtures::garbageBytes();
    QVERIFY(!s.window.slot_pdfOpen(QByteArray(garbage.data(), int(garbage.size())), list));
    QCOMPARE(s.viewer()->pageImageCount(), 0);
}

void tst_PdfWindow::stepTable_data()
{
    QTest::addColumn<QVector<int>>("kinds");
    // One letter per accepted image: S a signature, F a fingerprint.
    QTest::addColumn<QString>("accepted");
    // The enabled step buttons after opening and after each accepted image.
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("kinds 1, 3, 2: sign, sign, finger on the same tag, finger, then only confirm")
        << QVector<int>{1, 3, 2} << "SSFF" << QStringList{"sign", "sign", "finger", "finger", "confirm"};
    QTest::newRow("a fingerprint-only first tag starts with the finger button")
        << QVector<int>{2, 1} << "FS" << QStringList{"finger", "sign", "confirm"};
    QTest::newRow("one tag of kind 3 wants both before confirm")
        << QVector<int>{3} << "SF" << QStringList{"sign", "finger", "confirm"};
}

void tst_PdfWindow::stepTable()
{
    QFETCH(QVector<int>, kinds);
    QFETCH(QString, accepted);
    QFETCH(QStringList, steps);

    Station s;
    QVERIFY(s.open(1, tagsOfKinds(kinds)));
    QCOMPARE(s.enabledSteps(), steps.at(0));
    QCOMPARE(s.window.currentSignIndex(), 0);
    for (int i = 0; i < accepted.size(); ++i) {
        if (accepted.at(i) == 'S')
            s.window.signatureAccepted(ink(Qt::black));
        else
            s.window.fingerprintAccepted(ink(Qt::red));
        QVERIFY2(s.enabledSteps() == steps.at(i + 1),
                 qPrintable(QString("after image %1: %2").arg(i + 1).arg(s.enabledSteps())));
    }
    QCOMPARE(s.window.currentSignIndex(), kinds.size());
    QVERIFY(s.window.isButtonEnabled(PdfWindow::EventConfirm));
    QVERIFY(!s.window.isButtonEnabled(PdfWindow::EventBeginSign));
    QVERIFY(!s.window.isButtonEnabled(PdfWindow::EventBeginFinger));
}

void tst_PdfWindow::acceptedImagesReachTheViewer()
{
    // Kinds 1, 3, 2: each accepted image lands in the tag whose step was current and gives
    // that tag a stamp; the tags after it stay empty until their turn.
    Station s;
    QVERIFY(s.open(1, tagsOfKinds({1, 3, 2})));
    const QImage signature = ink(Qt::black);
    const QImage fingerprint = ink(Qt::red);

    s.window.signatureAccepted(signature);
    QVector<SignResult> r = s.viewer()->results();
    QCOMPARE(r.at(0).signImage, signature);
    QVERIFY(!r.at(0).stampImage.isNull());
    QVERIFY(r.at(1).stampImage.isNull());

    s.window.signatureAccepted(signature);
    s.window.fingerprintAccepted(fingerprint);
    r = s.viewer()->results();
    QCOMPARE(r.at(1).signImage, signature);
    QCOMPARE(r.at(1).fingerImage, fingerprint);
    QVERIFY(!r.at(1).stampImage.isNull());
    QVERIFY(r.at(2).stampImage.isNull());

    s.window.fingerprintAccepted(fingerprint);
    r = s.viewer()->results();
    QCOMPARE(r.at(2).fingerImage, fingerprint);
    QVERIFY(!r.at(2).stampImage.isNull());
}

void tst_PdfWindow::acceptingWhileHiddenOrPastTheEndChangesNothing()
{
    Station s;
    QVERIFY(s.window.slot_pdfOpen(pdfBytes(1), tagsOfKinds({1})));
    // Hidden: nothing moves on.
    s.window.signatureAccepted(ink(Qt::black));
    s.window.fingerprintAccepted(ink(Qt::red));
    QCOMPARE(s.window.currentSignIndex(), 0);
    QCOMPARE(s.enabledSteps(), QStringLiteral("sign"));

    s.window.show();
    s.window.signatureAccepted(ink(Qt::black));
    QCOMPARE(s.window.currentSignIndex(), 1);
    QCOMPARE(s.enabledSteps(), QStringLiteral("confirm"));
    // Past the last tag: further images are ignored.
    s.window.signatureAccepted(ink(Qt::black));
    s.window.fingerprintAccepted(ink(Qt::red));
    QCOMPARE(s.window.currentSignIndex(), 1);
    QCOMPARE(s.enabledSteps(), QStringLiteral("confirm"));
}

void tst_PdfWindow::withoutTagsFourButtonsAndTheLabelAreCentred()
{
    Station s;
    QVERIFY(s.open(2, {}));
    QVERIFY(!s.window.documentHasTags());
    QVERIFY(s.button("btnBeginSign")->isHidden());
    QVERIFY(s.button("btnBeginFinger")->isHidden());
    QCOMPARE(s.enabledSteps(), QStringLiteral("confirm"));

    // Cancel, previous, label, next, confirm, 32 pixels apart, centred in the toolbar.
    const QList<QWidget*> row = {s.button("btnCancel"), s.button("btnPrevPage"), s.label("labPageNum"),
                                 s.button("btnNextPage"), s.button("btnConfirm")};
    const int x0 = (1920 - 4 * (140 + 32) - 111) / 2;
    QCOMPARE(row.first()->x(), x0);
    for (int i = 1; i < row.size(); ++i) {
        QCOMPARE(row.at(i)->x(), row.at(i - 1)->geometry().right() + 1 + 32);
        QCOMPARE(row.at(i)->y(), 10);
    }
    const int left = row.first()->x();
    const int right = 1920 - (row.last()->geometry().right() + 1);
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QString("%1 vs %2").arg(left).arg(right)));

    // The step buttons are not registered for the pen; the others are.
    QVERIFY(!s.canvas.ranges.contains(PdfWindow::EventBeginSign));
    QVERIFY(!s.canvas.ranges.contains(PdfWindow::EventBeginFinger));
    for (int id : {11, 12, 13, 16, 17, 18})
        QVERIFY(s.canvas.ranges.contains(id));
}

void tst_PdfWindow::toolbarLayout_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("tags");
    QTest::addColumn<int>("x0");

    QTest::newRow("1920 pixels with tags: seven slots from x0 = 388") << QSize(1920, 1080) << true << 388;
    QTest::newRow("1280 pixels with tags") << QSize(1280, 800) << true << (1280 - 6 * 172 - 111) / 2;
    QTest::newRow("1920 pixels without tags") << QSize(1920, 1080) << false << (1920 - 4 * 172 - 111) / 2;
    QTest::newRow("1024 pixels without tags") << QSize(1024, 768) << false << (1024 - 4 * 172 - 111) / 2;
}

void tst_PdfWindow::toolbarLayout()
{
    QFETCH(QSize, screen);
    QFETCH(bool, tags);
    QFETCH(int, x0);

    Station s(screen);
    QVERIFY(s.open(1, tags ? tagsOfKinds({3}) : QVector<SignResult>{}));
    const int W = screen.width();
    const int H = screen.height();

    QCOMPARE(s.window.findChild<QWidget*>("widgetTool")->geometry(), QRect(0, H - 100, W, 100));
    QCOMPARE(s.window.findChild<QFrame*>("frameLoading")->pos(), QPoint((W - 681) / 2, (H - 201) / 2 - 100));

    QCOMPARE(s.button("btnCancel")->pos(), QPoint(x0, 10));
    QCOMPARE(s.button("btnPrevPage")->pos(), QPoint(x0 + 172, 10));
    QCOMPARE(s.label("labPageNum")->pos(), QPoint(x0 + 2 * 172, 10));
    const int afterLabel = x0 + 2 * 172 + 111 + 32;
    QCOMPARE(s.button("btnNextPage")->pos(), QPoint(afterLabel, 10));
    if (tags) {
        QCOMPARE(s.button("btnBeginSign")->pos(), QPoint(afterLabel + 172, 10));
        QCOMPARE(s.button("btnBeginFinger")->pos(), QPoint(afterLabel + 2 * 172, 10));
        QCOMPARE(s.button("btnConfirm")->pos(), QPoint(afterLabel + 3 * 172, 10));
        QVERIFY(s.button("btnBeginSign")->isVisible());
        QVERIFY(s.button("btnBeginFinger")->isVisible());
    } else {
        QCOMPARE(s.button("btnConfirm")->pos(), QPoint(afterLabel + 172, 10));
    }

    // A new size lays the row out again for it.
    const QSize other(screen.width() + 200, screen.height());
    const QByteArray line =
        "resizeEvent,w: " + QByteArray::number(other.width()) + " h: " + QByteArray::number(other.height());
    QTest::ignoreMessage(QtDebugMsg, line.constData());
    s.window.resize(other);
    QTRY_COMPARE(s.window.findChild<QWidget*>("widgetTool")->width(), other.width());
    QCOMPARE(s.button("btnCancel")->x(), x0 + 100);
}

void tst_PdfWindow::tagButtonsSitAtTheRightEdge()
{
    Station s(QSize(1920, 1080));
    QVERIFY(s.open(1, tagsOfKinds({1})));
    const int y0 = (1080 - 2 * 60 - 24) / 2 - 64;
    QCOMPARE(s.button("btnPrevSign")->geometry(), QRect(1920 - 140, y0, 140, 60));
    QCOMPARE(s.button("btnNextSign")->geometry(), QRect(1920 - 140, y0 + 60 + 24, 140, 60));
    // The viewer is centred horizontally and takes the window's height less its margins.
    const QRect v = s.viewer()->geometry();
    QCOMPARE(v.y(), kSpacing);
    QCOMPARE(v.height(), 1080 - 2 * kSpacing);
    QVERIFY(qAbs(v.x() - (1920 - v.right() - 1)) <= 1);
}

void tst_PdfWindow::buttonRangesFollowTheWindow()
{
    Station s(QSize(1280, 800));
    QVERIFY(s.open(1, tagsOfKinds({1})));
    const char* names[] = {"btnCancel",      "btnPrevPage", "btnNextPage", "btnBeginSign",
                           "btnBeginFinger", "btnConfirm",  "btnPrevSign", "btnNextSign"};
    const auto check = [&]() {
        for (int id = 11; id <= 18; ++id) {
            QPushButton* b = s.button(names[id - 11]);
            if (!s.canvas.ranges.contains(id))
                return false;
            if (s.canvas.ranges.value(id).rect != QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))
                return false;
        }
        return true;
    };
    QVERIFY(check());
    // Disabled buttons are registered too.
    QVERIFY(!s.button("btnConfirm")->isEnabled());
    QVERIFY(s.canvas.ranges.contains(PdfWindow::EventConfirm));

    // Other windows' ranges stay; this window's follow a move.
    s.canvas.addRange(3, QRect(1, 2, 3, 4));
    const QRect before = s.canvas.ranges.value(PdfWindow::EventCancel).rect;
    s.window.move(300, 200);
    QTRY_VERIFY(s.canvas.ranges.value(PdfWindow::EventCancel).rect != before);
    QVERIFY(check());
    QCOMPARE(s.canvas.ranges.value(3).rect, QRect(1, 2, 3, 4));
}

void tst_PdfWindow::penTapsFindTheButtonsUnderThePen()
{
    // The canvas maps a pen tap to the screen and looks it up in the ranges this window
    // registered: a tap on a button's middle comes out as that button's id.
    Station s;
    s.canvas.setDeviceContext(tabletOnScreen());
    SignViewer::resetStrokeState();
    QVERIFY(s.open(1, tagsOfKinds({1})));
    s.window.move(0, 0);
    s.window.registerButtonRanges();
    QSignalSpy taps(&s.canvas, &SignViewer::rangeClicked);
    const auto tap = [&](const char* name) {
        const QPoint centre = s.button(name)->mapToGlobal(s.button(name)->rect().center());
        const quint32 x = quint32(centre.x() * 10 + 5), y = quint32(centre.y() * 10 + 5);
        auto up = pen(x, y, 0);
        auto down = pen(x, y, 500);
        s.canvas.handlePenPacket(up);
        s.canvas.handlePenPacket(down);
        s.canvas.handlePenPacket(up);
    };
    tap("btnBeginSign");
    tap("btnNextSign");
    tap("btnPrevPage");
    QCOMPARE(taps.count(), 3);
    QCOMPARE(taps.at(0).at(0).toInt(), int(PdfWindow::EventBeginSign));
    QCOMPARE(taps.at(1).at(0).toInt(), int(PdfWindow::EventNextSign));
    // A disabled button is still found; the main window checks isButtonEnabled before acting.
    QCOMPARE(taps.at(2).at(0).toInt(), int(PdfWindow::EventPrevPage));
    QVERIFY(!s.window.isButtonEnabled(PdfWindow::EventPrevPage));
}

void tst_PdfWindow::tagNavigation()
{
    Station s;
    // Tags on pages 2, 1 and 3; the list order is what navigation follows.
    const QVector<SignResult> list = {tag(2, QRect(50, 100, 200, 100), 1),
                                      tag(1, QRect(50, 300, 200, 100), 1),
                                      tag(3, QRect(50, 40, 200, 100), 2)};
    QVERIFY(s.open(3, list));
    const int offset1 = 0;
    const int offset2 = -(kPageHeight + kSpacing);
    const int offset3 = -2 * (kPageHeight + kSpacing);

    // Before any tag was shown "previous" does nothing.
    s.window.showPrevTag();
    QCOMPARE(s.window.currentTagCursor(), 0);
    QCOMPARE(s.viewer()->scrollOffset(), 0);
    QCOMPARE(s.viewer()->currentPage(), 1);

    // "Next" shows the first tag: its page at the top, then down to the tag's top, which is
    // kept in page units (1.5 viewer pixels each at 144 dpi).
    s.window.showNextTag();
    QCOMPARE(s.window.currentTagCursor(), 1);
    QCOMPARE(s.viewer()->currentPage(), 2);
    QCOMPARE(s.viewer()->scrollOffset(), offset2 - 150);
    QCOMPARE(tagTopInViewer(s, 2, list.at(0)), 0);
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("2/3"));

    // On the first tag "previous" shows it again.
    s.viewer()->gotoPage(3);
    s.window.showPrevTag();
    QCOMPARE(s.window.currentTagCursor(), 1);
    QCOMPARE(s.viewer()->scrollOffset(), offset2 - 150);

    s.window.showNextTag();
    QCOMPARE(s.window.currentTagCursor(), 2);
    QCOMPARE(s.viewer()->currentPage(), 1);
    QCOMPARE(s.viewer()->scrollOffset(), offset1 - 450);
    QCOMPARE(tagTopInViewer(s, 1, list.at(1)), 0);

    s.window.showNextTag();
    QCOMPARE(s.window.currentTagCursor(), 3);
    QCOMPARE(s.viewer()->currentPage(), 3);
    QCOMPARE(s.viewer()->scrollOffset(), offset3 - 60);
    QCOMPARE(tagTopInViewer(s, 3, list.at(2)), 0);
    QVERIFY(!s.button("btnNextPage")->isEnabled());

    // On the last tag "next" shows it again.
    s.viewer()->gotoPage(1);
    s.window.showNextTag();
    QCOMPARE(s.window.currentTagCursor(), 3);
    QCOMPARE(s.viewer()->scrollOffset(), offset3 - 60);

    s.window.showPrevTag();
    QCOMPARE(s.window.currentTagCursor(), 2);
    QCOMPARE(s.viewer()->currentPage(), 1);

    // Navigation does not touch the signing steps.
    QCOMPARE(s.window.currentSignIndex(), 0);
    QCOMPARE(s.enabledSteps(), QStringLiteral("sign"));

    // A document without tags: both buttons do nothing.
    Station empty;
    QVERIFY(empty.open(2, {}));
    empty.window.showNextTag();
    empty.window.showPrevTag();
    QCOMPARE(empty.window.currentTagCursor(), 0);
    QCOMPARE(empty.viewer()->scrollOffset(), 0);
}

// After each finished tag "next" goes to the tag after it, and the tag it shows is in view
// above the toolbar, also low on the last page where the strip cannot scroll further.
void tst_PdfWindow::tagNavigationFollowsTheSteps()
{
    Station s;
    const QVector<SignResult> list = {tag(1, QRect(50, 100, 200, 100), 1), tag(2, QRect(50, 500, 200, 100), 1),
                                      tag(3, QRect(50, 1000, 200, 100), 1)};
    QVERIFY(s.open(3, list));
    const QRect documentArea(0, 0, s.viewer()->width(), s.window.height() - 100 - s.viewer()->y());
    for (int done = 0; done < 3; ++done) {
        s.window.signatureAccepted(ink(Qt::blue));
        QCOMPARE(s.window.currentSignIndex(), done + 1);
        s.window.showNextTag();
        const int expected = qMin(done + 2, 3);
        QCOMPARE(s.window.currentTagCursor(), expected);
        const SignResult& shown = list.at(expected - 1);
        QCOMPARE(s.viewer()->currentPage(), shown.page);
        const QLabel* page = s.viewer()->pageLabel(shown.page);
        const QRect onScreen(page->x() + qRound(shown.area.x() * 1.5), page->y() + qRound(shown.area.y() * 1.5),
                             qRound(shown.area.width() * 1.5), qRound(shown.area.height() * 1.5));
        QVERIFY2(documentArea.contains(onScreen), qPrintable(QStringLiteral("tag %1 out of view").arg(expected)));
    }
}

void tst_PdfWindow::penScrolling_data()
{
    // Each step is a pen packet at (x, y) device units with a pressure; 10 units are one
    // screen pixel. Expected: the viewer's scroll offset change after each step.
    QTest::addColumn<QVector<int>>("ys");
    QTest::addColumn<QVector<int>>("pressures");
    QTest::addColumn<QVector<int>>("deltas");

    QTest::newRow("100 units down scroll by -3 and keep 10: 21 more scroll one pixel")
        << QVector<int>{3000, 3100, 3121} << QVector<int>{500, 500, 500} << QVector<int>{0, 3, 4};
    QTest::newRow("20 more after the kept 10 make 30, which is not yet more than 30")
        << QVector<int>{3000, 3100, 3120} << QVector<int>{500, 500, 500} << QVector<int>{0, 3, 3};
    QTest::newRow("lifting the pen discards the kept 10")
        << QVector<int>{3000, 3100, 3100, 4000, 4025} << QVector<int>{500, 500, 0, 500, 500}
        << QVector<int>{0, 3, 3, 3, 3};
    QTest::newRow("the first packet of a drag only starts it")
        << QVector<int>{3000} << QVector<int>{500} << QVector<int>{0};
    QTest::newRow("moving up scrolls the other way, truncated towards zero")
        << QVector<int>{5000, 4900, 4869} << QVector<int>{500, 500, 500} << QVector<int>{0, -3, -4};
}

void tst_PdfWindow::penScrolling()
{
    QFETCH(QVector<int>, ys);
    QFETCH(QVector<int>, pressures);
    QFETCH(QVector<int>, deltas);

    Station s;
    s.canvas.setDeviceContext(tabletOnScreen());
    QVERIFY(s.open(3, tagsOfKinds({1})));
    // Start in the middle of the strip, so that neither end clamps.
    QVERIFY(s.viewer()->gotoPage(2));
    const int start = s.viewer()->scrollOffset();

    for (int i = 0; i < ys.size(); ++i) {
        s.window.handlePenPacket(pen(9600, quint32(ys.at(i)), quint16(pressures.at(i))));
        QVERIFY2(s.viewer()->scrollOffset() - start == deltas.at(i),
                 qPrintable(QString("step %1: %2").arg(i + 1).arg(s.viewer()->scrollOffset() - start)));
    }
}

// A page wider than the window: the pen drags it sideways as well, the content following the
// pen, one pixel per 30 device units.
void tst_PdfWindow::penDragsAWidePageSideways()
{
    Station s(QSize(1280, 800));
    s.canvas.setDeviceContext(tabletOnScreen());
    s.window.setLoadingVisible(false);
    QVERIFY(s.window.slot_pdfOpen(TestPdfs::wideScan(), {}));
    s.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    QCOMPARE(s.viewer()->horizontalRange(), 2016 - 1280);
    const int start = s.viewer()->horizontalOffset();
    QCOMPARE(start, (2016 - 1280) / 2);
    // The pen moves 3000 device units to the left: the page follows it, the view moves right.
    s.window.handlePenPacket(pen(9000, 3000, 500));
    s.window.handlePenPacket(pen(7500, 3000, 500));
    s.window.handlePenPacket(pen(6000, 3000, 500));
    QCOMPARE(s.viewer()->horizontalOffset(), start + 100);
    QCOMPARE(s.viewer()->scrollOffset(), 0);
    s.window.handlePenPacket(pen(6000, 3000, 0));
    // Two long drags to the right: the view stops at the page's left edge.
    for (int drag = 0; drag < 2; ++drag) {
        s.window.handlePenPacket(pen(1000, 3000, 500));
        s.window.handlePenPacket(pen(12000, 3000, 500));
        s.window.handlePenPacket(pen(12000, 3000, 0));
    }
    QCOMPARE(s.viewer()->horizontalOffset(), 0);
    QCOMPARE(s.viewer()->pageLabel(1)->x(), 0);
}

void tst_PdfWindow::penOutsideTheDocumentAreaIsIgnored()
{
    Station s;
    s.canvas.setDeviceContext(tabletOnScreen());
    QVERIFY(s.open(3, tagsOfKinds({1})));
    QVERIFY(s.viewer()->gotoPage(2));
    const int start = s.viewer()->scrollOffset();

    // Drag started on the document, then the pen goes onto the toolbar (bottom 100 pixels):
    // those packets neither scroll nor end the drag.
    s.window.handlePenPacket(pen(9600, 9000, 500));
    s.window.handlePenPacket(pen(9600, 9900, 500));
    s.window.handlePenPacket(pen(9600, 9950, 0));
    QCOMPARE(s.viewer()->scrollOffset(), start);
    s.window.handlePenPacket(pen(9600, 9100, 500));
    QCOMPARE(s.viewer()->scrollOffset() - start, 3);

    // A tablet record without ranges cannot be mapped: nothing happens.
    PdfWindow::resetPenDrag();
    s.canvas.setDeviceContext(SSDeviceContext());
    s.window.handlePenPacket(pen(9600, 3000, 500));
    s.window.handlePenPacket(pen(9600, 6000, 500));
    QCOMPARE(s.viewer()->scrollOffset() - start, 3);
}

void tst_PdfWindow::pageButtons()
{
    Station s;
    QVERIFY(s.open(3, tagsOfKinds({1})));
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("1/3"));
    QVERIFY(!s.window.isButtonEnabled(PdfWindow::EventPrevPage));
    QVERIFY(s.window.isButtonEnabled(PdfWindow::EventNextPage));

    s.window.showNextPage();
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("2/3"));
    QVERIFY(s.window.isButtonEnabled(PdfWindow::EventPrevPage));
    s.window.showNextPage();
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("3/3"));
    QVERIFY(!s.window.isButtonEnabled(PdfWindow::EventNextPage));
    s.window.showNextPage();
    QCOMPARE(s.viewer()->currentPage(), 3);
    s.window.showPrevPage();
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("2/3"));

    // Scrolling in the viewer updates the label through its page signal.
    s.viewer()->scrollBy(-10000);
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("1/3"));

    // A one-page document has both page buttons disabled.
    Station one;
    QVERIFY(one.open(1, {}));
    QVERIFY(!one.window.isButtonEnabled(PdfWindow::EventPrevPage));
    QVERIFY(!one.window.isButtonEnabled(PdfWindow::EventNextPage));

    for (int id : {0, 10, 19, 1, 21})
        QVERIFY(!s.window.isButtonEnabled(id));
}

void tst_PdfWindow::flashButton()
{
    Station s;
    QVERIFY(s.open(1, tagsOfKinds({1})));
    QPushButton* sign = s.button("btnBeginSign");
    QVERIFY(sign->isEnabled());

    // During the flash the button is disabled and other events are processed.
    bool disabledMeanwhile = false;
    bool timerRan = false;
    QTimer::singleShot(10, [&]() {
        timerRan = true;
        disabledMeanwhile = !sign->isEnabled();
    });
    QElapsedTimer clock;
    clock.start();
    s.window.flashButton(PdfWindow::EventBeginSign);
    QVERIFY(clock.elapsed() >= 45);
    QVERIFY(timerRan);
    QVERIFY(disabledMeanwhile);
    QVERIFY(sign->isEnabled());

    // A disabled button stays disabled and no event loop runs; unknown ids are ignored.
    QPushButton* finger = s.button("btnBeginFinger");
    QVERIFY(!finger->isEnabled());
    bool ranDuringDisabled = false;
    QTimer::singleShot(0, [&]() { ranDuringDisabled = true; });
    s.window.flashButton(PdfWindow::EventBeginFinger);
    QVERIFY(!finger->isEnabled());
    QVERIFY(!ranDuringDisabled);
    s.window.flashButton(3);
    s.window.flashButton(19);
    QCoreApplication::processEvents();
    QVERIFY(ranDuringDisabled);
}

void tst_PdfWindow::guidingTheSigner_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("signHere");
    QTest::addColumn<QString>("fingerHere");
    QTest::newRow("Chinese") << false << QString::fromUtf8("请在此签名") << QString::fromUtf8("请按指纹");
    QTest::newRow("English") << true << QStringLiteral("Please sign here") << QStringLiteral("Please press your finger");
}

// With guiding on, the current tag comes into the middle of the view, framed, with what to do
// there; after a result the view stays on it for the pause, then goes on to the next tag;
// once all are done nothing is framed.
void tst_PdfWindow::guidingTheSigner()
{
    QFETCH(bool, english);
    QFETCH(QString, signHere);
    QFETCH(QString, fingerHere);
    Station s(QSize(1280, 1024));
    s.window.setGuiding(true);
    s.window.setResultPause(100);
    s.window.setLanguage(english);
    // A signature with a fingerprint far down page 2, then a signature on page 3.
    const QVector<SignResult> tags{tag(2, QRect(300, 900, 240, 100), 3), tag(3, QRect(100, 200, 240, 100), 1)};
    QVERIFY(s.open(4, tags));
    auto inView = [&](int index) {
        QWidget* frame = s.window.currentTagHighlight();
        if (!frame)
            return false;
        const QRect seen(s.viewer()->mapToGlobal(QPoint(0, 0)),
                         QSize(s.viewer()->width(), qMin(s.viewer()->height(), s.window.height() - 100)));
        const QRect onScreen(frame->mapToGlobal(QPoint(0, 0)), frame->size());
        return frame->parentWidget() == s.viewer()->pageLabel(tags.at(index).page) && seen.contains(onScreen);
    };
    QCOMPARE(s.viewer()->currentPage(), 2);
    QVERIFY(inView(0));
    QCOMPARE(s.window.currentTagPrompt(), signHere);

    // The same tag wants its fingerprint next: it stays, and says so.
    s.window.signatureAccepted(ink(Qt::blue));
    QVERIFY(inView(0));
    QCOMPARE(s.window.currentTagPrompt(), fingerHere);

    // Done with it: the result is seen unframed for the pause, then the next tag.
    s.window.fingerprintAccepted(ink(Qt::red));
    QVERIFY(!s.window.currentTagHighlight());
    QCOMPARE(s.viewer()->currentPage(), 2);
    QTRY_VERIFY(inView(1));
    QCOMPARE(s.viewer()->currentPage(), 3);
    QCOMPARE(s.window.currentTagPrompt(), signHere);

    s.window.signatureAccepted(ink(Qt::blue));
    QTest::qWait(200);
    QVERIFY(!s.window.currentTagHighlight());
    QCOMPARE(s.enabledSteps(), QStringLiteral("confirm"));
    s.window.close();
    QVERIFY(!s.window.currentTagHighlight());
}

void tst_PdfWindow::language_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("sizes");

    // "fit": 18px, or smaller where 18px would spill past the button.
    QTest::newRow("English: 18px, long texts smaller so that they fit")
        << true << QStringList{"Cancel", "Previous Page", "Next Page",    "Signature",
                               "Finger", "Confirm",       "Previous Tag", "Next Tag"}
        << QStringList{"18", "fit", "fit", "18", "18", "18", "fit", "18"};
    QTest::newRow("Chinese: the row at 32px, the tag buttons at 24px")
        << false << QStringList{QString::fromUtf8("取消"),       QString::fromUtf8("上一页"),
                                QString::fromUtf8("下一页"),     QString::fromUtf8("签名"),
                                QString::fromUtf8("指纹"),       QString::fromUtf8("确定"),
                                QString::fromUtf8("上一个签名"), QString::fromUtf8("下一个签名")}
        << QStringList{"32", "32", "32", "32", "32", "32", "24", "24"};
}

void tst_PdfWindow::language()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, sizes);

    PdfWindow w;
    // Switch to the other language first, so that both directions are exercised.
    w.setLanguage(!english);
    w.setLanguage(english);
    const char* names[] = {"btnCancel",      "btnPrevPage", "btnNextPage", "btnBeginSign",
                           "btnBeginFinger", "btnConfirm",  "btnPrevSign", "btnNextSign"};
    for (int i = 0; i < 8; ++i) {
        QPushButton* b = w.findChild<QPushButton*>(names[i]);
        QCOMPARE(b->text(), texts.at(i));
        b->ensurePolished();
        if (sizes.at(i) == QLatin1String("fit")) {
            QVERIFY(b->font().pixelSize() <= 18 && b->font().pixelSize() >= 13);
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= b->width() - 4, qPrintable(b->text()));
            continue;
        }
        QCOMPARE(b->styleSheet(), QString("QPushButton{font-size:%1px;}").arg(sizes.at(i)));
        QCOMPARE(b->font().pixelSize(), sizes.at(i).toInt());
    }
    // The loading texts and the page label are not translated.
    QCOMPARE(w.findChild<QLabel*>("labLoading")->text(), QString::fromUtf8("文档加载中..."));
    QCOMPARE(w.findChild<QLabel*>("labPageNum")->text(), QStringLiteral("0/0"));
}

void tst_PdfWindow::clicks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");  // 0: no event

    QTest::newRow("cancel") << "btnCancel" << 11;
    QTest::newRow("previous page turns the page itself") << "btnPrevPage" << 0;
    QTest::newRow("next page turns the page itself") << "btnNextPage" << 0;
    QTest::newRow("signature") << "btnBeginSign" << 14;
    QTest::newRow("confirm") << "btnConfirm" << 16;
    QTest::newRow("previous tag") << "btnPrevSign" << 17;
    QTest::newRow("next tag") << "btnNextSign" << 18;
}

void tst_PdfWindow::clicks()
{
    QFETCH(QString, name);
    QFETCH(int, id);

    Station s;
    QVERIFY(s.open(3, tagsOfKinds({1})));
    s.viewer()->gotoPage(2);
    s.button("btnConfirm")->setEnabled(true);
    QSignalSpy events(&s.window, &PdfWindow::windowRCEvent);
    QTest::mouseClick(s.button(qPrintable(name)), Qt::LeftButton);
    if (id) {
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.at(0).at(0).toInt(), id);
    } else {
        QCOMPARE(events.count(), 0);
        QCOMPARE(s.viewer()->currentPage(), name == "btnPrevPage" ? 1 : 3);
        QCOMPARE(s.label("labPageNum")->text(), QString("%1/3").arg(s.viewer()->currentPage()));
    }

    // The finger button emits 15 once enabled; a click on a disabled button emits nothing.
    events.clear();
    QTest::mouseClick(s.button("btnBeginFinger"), Qt::LeftButton);
    QCOMPARE(events.count(), 0);
    s.button("btnBeginFinger")->setEnabled(true);
    QTest::mouseClick(s.button("btnBeginFinger"), Qt::LeftButton);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), 15);
}

void tst_PdfWindow::escapeClosesTheDocumentAndResets()
{
    Station s;
    QVERIFY(s.open(3, tagsOfKinds({1})));
    s.window.signatureAccepted(ink(Qt::black));
    QCOMPARE(s.enabledSteps(), QStringLiteral("confirm"));
    s.viewer()->gotoPage(2);
    QSignalSpy closed(s.viewer(), &PdfViewer::pdfClosed);

    s.window.activateWindow();
    QTest::keyClick(&s.window, Qt::Key_Escape);
    QVERIFY(!s.window.isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(s.viewer()->pageImageCount(), 0);
    QVERIFY(s.viewer()->results().isEmpty());
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("0/0"));
    for (const char* name : {"btnPrevPage", "btnNextPage", "btnBeginSign", "btnBeginFinger"})
        QVERIFY2(!s.button(name)->isEnabled(), name);
    // Confirm keeps its state.
    QVERIFY(s.button("btnConfirm")->isEnabled());

    // The next run starts from the top.
    QVERIFY(s.open(2, tagsOfKinds({2, 1})));
    QCOMPARE(s.window.currentSignIndex(), 0);
    QCOMPARE(s.enabledSteps(), QStringLiteral("finger"));
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("1/2"));
}

void tst_PdfWindow::otherKeysDoNothing()
{
    Station s;
    QVERIFY(s.open(2, tagsOfKinds({1})));
    QSignalSpy events(&s.window, &PdfWindow::windowRCEvent);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space), int(Qt::Key_A)})
        QTest::keyClick(&s.window, Qt::Key(key));
    QVERIFY(s.window.isVisible());
    QCOMPARE(s.viewer()->pageImageCount(), 2);
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("1/2"));
}

void tst_PdfWindow::resetState()
{
    Station s;
    QVERIFY(s.open(2, tagsOfKinds({1})));
    s.window.findChild<QProgressBar*>("progressBar")->setValue(60);
    s.label("labPercent")->setText("60%");
    s.button("btnConfirm")->setEnabled(false);
    s.window.resetState();
    QCOMPARE(s.window.findChild<QProgressBar*>("progressBar")->value(), 0);
    QCOMPARE(s.label("labPercent")->text(), QStringLiteral("0%"));
    QCOMPARE(s.label("labPageNum")->text(), QStringLiteral("0/0"));
    QCOMPARE(s.enabledSteps(), QStringLiteral("none"));
    QVERIFY(!s.button("btnPrevPage")->isEnabled());
    QVERIFY(!s.button("btnNextPage")->isEnabled());
    // The document itself stays open.
    QCOMPARE(s.viewer()->pageImageCount(), 2);
}

QTEST_MAIN(tst_PdfWindow)
#include "tst_PdfWindow.moc"
