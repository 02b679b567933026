// Signing results in the page viewer: which images a result takes, the composed stamp, the
// placeholders, numbers, badges and stamps painted over the pages, hiding and showing marks.
#include "viewer/PdfViewer.h"

#include "common/SignerLanguage.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/STMarkArea.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Leaves all images null. That is a different starting point from blankResult(), whose images
// exist but are transparent, and some tests below depend on the difference.
SignResult result(int page, const QRect& area, int kind)
{
    SignResult r;
    r.page = page;
    r.area = area;
    r.kind = kind;
    return r;
}

// A result as a signing run builds it: both images blank and transparent, of the area's size.
SignResult blankResult(int page, const QRect& area, int kind)
{
    SignResult r = result(page, area, kind);
    // A new QImage has undefined pixels, so the fill is needed to make it transparent.
    r.signImage = QImage(area.size(), QImage::Format_ARGB32);
    r.signImage.fill(Qt::transparent);
    r.fingerImage = r.signImage.copy();
    return r;
}

QImage solid(int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Page units to viewer pixels at 144 dpi.
QRect onPage(const QRect& area)
{
    // 400 points are 533 page units and 800 pixels, hence the factor 3/2. Integer division rounds
    // down, so areas with even numbers convert exactly: (40, 100, 100, 50) becomes (60, 150, 150,
    // 75).
    return QRect(area.x() * 3 / 2, area.y() * 3 / 2, area.width() * 3 / 2, area.height() * 3 / 2);
}

// Compares the three colour channels and ignores alpha, so callers for whom opacity matters check
// it separately.
bool near(const QColor& c, int r, int g, int b, int tolerance = 10)
{
    return qAbs(c.red() - r) <= tolerance && qAbs(c.green() - g) <= tolerance &&
           qAbs(c.blue() - b) <= tolerance;
}

// The smallest rectangle holding every pixel that matches.
QRect boundsOf(const QImage& image, const std::function<bool(const QColor&)>& match)
{
    // A null rectangle united with another gives the other one, so the first match sets the
    // bounds. Without a match the result stays null.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

int countIn(const QImage& image, const QRect& rect, const std::function<bool(const QColor&)>& match)
{
    int count = 0;
    // bottom() and right() are the last row and column inside a QRect, hence <=. The rectangle
    // must lie within the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++count;
    return count;
}

bool isPlaceholderRed(const QColor& c)
{
    // Strong red only: red mixed with much white fails, because green and blue rise together with
    // the white.
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
}  // namespace

// The tests mostly compare two pictures of a page: shown() is what the label displays with results
// painted in, clean() is the rendered page without them. Equal pictures mean that nothing is
// painted on the page; different ones mean that something is.
class tst_PdfViewerResults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;

    // Pages of 400 x 300 points: 800 x 600 viewer pixels, 533 x 400 page units.
    bool open(int pages, const QVector<SignResult>& results = {})
    {
        const QString path = dir.filePath(QStringLiteral("doc.pdf"));
        if (!TestPdfs::writeUniform(path, pages, QSizeF(400, 300)))
            return false;
        // Waits for all pages, because shown() and clean() read pictures that exist only once
        // rendering has finished. The results passed in are painted as part of opening.
        return viewer->openFile(path, results, 144) && TestPdfs::waitRendered(viewer, 1, pages);
    }
    QImage shown(int page) const
    {
        // Images in different formats never compare equal in Qt, so shown() and clean() both
        // convert to RGB32.
        return viewer->pageLabel(page)
            ->pixmap(Qt::ReturnByValue)
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage clean(int page) const
    {
        // Page numbers start at 1, the list of images at 0.
        return viewer->pageImages().at(page - 1).convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        setEnglishSelectedQuery(nullptr);
        host = new QWidget;
        host->resize(1000, 616);
        viewer = new PdfViewer(host);
        viewer->resize(824, 600);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }
    void cleanup()
    {
        delete host;
        setEnglishSelectedQuery(nullptr);
    }

    void imagesAreTakenOnlyByKindsThatWantThem_data();
    void imagesAreTakenOnlyByKindsThatWantThem();
    void combinedStampStretchesTheSignatureAndCentresTheFingerprint();
    void fingerprintKeepsItsAspectAtFullHeight_data();
    void fingerprintKeepsItsAspectAtFullHeight();
    void aSingleImageIsStampedAsItIs();
    void placeholdersCarryTheirRunningNumberAndBadges();
    void filledResultShowsItsStampInsteadOfThePlaceholder();
    void setResultsHidesTheFirstMarksAndClearResultsShowsThemAgain();
    void aShorterListShowsTheMarksALongerOneHid();
    void replacingResultsRepaintsPagesThatLostTheirs();
};

void tst_PdfViewerResults::imagesAreTakenOnlyByKindsThatWantThem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("takesSignature");
    QTest::addColumn<bool>("takesFingerprint");
    QTest::newRow("signature only takes no fingerprint") << 1 << 0 << true << false;
    QTest::newRow("fingerprint only takes no signature") << 2 << 0 << false << true;
    QTest::newRow("both take both") << 3 << 0 << true << true;
    QTest::newRow("kind 0 takes nothing") << 0 << 0 << false << false;
    // The two index rows use kind 3, which takes both images, so a refusal can only come from the
    // index.
    QTest::newRow("negative index") << 3 << -1 << false << false;
    QTest::newRow("index one past the results") << 3 << 1 << false << false;
}

void tst_PdfViewerResults::imagesAreTakenOnlyByKindsThatWantThem()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(bool, takesSignature);
    QFETCH(bool, takesFingerprint);
    // The result starts with null images, so anything stored in spite of a refusal is visible as
    // an image that is no longer null.
    QVERIFY(open(1, {result(1, QRect(40, 100, 100, 50), kind)}));
    const QImage before = shown(1);

    QCOMPARE(viewer->setSignImage(index, solid(80, 40, Qt::green)), takesSignature);
    // A refusal must leave no trace: no image kept, no stamp composed and the page not repainted.
    // The checks read result 0 even in the rows with a bad index, as it is the only result there
    // is.
    if (!takesSignature) {
        QVERIFY(viewer->results().at(0).signImage.isNull());
        QVERIFY(viewer->results().at(0).stampImage.isNull());
        QCOMPARE(shown(1), before);
    }
    QCOMPARE(viewer->setFingerImage(index, solid(40, 80, Qt::blue)), takesFingerprint);
    if (!takesFingerprint) {
        QVERIFY(viewer->results().at(0).fingerImage.isNull());
        // With kind 2 the signature was refused but the fingerprint taken, and with kind 1 the
        // reverse. Stamp and page can be expected unchanged only when both were refused.
        if (!takesSignature) {
            QVERIFY(viewer->results().at(0).stampImage.isNull());
            QCOMPARE(shown(1), before);
        }
    }
    QCOMPARE(viewer->results().at(0).stampImage.isNull(), !takesSignature && !takesFingerprint);
}

void tst_PdfViewerResults::combinedStampStretchesTheSignatureAndCentresTheFingerprint()
{
    const QRect area(40, 100, 100, 50);
    QVERIFY(open(1, {blankResult(1, area, 3)}));
    // A small signature (stretched to the whole stamp) and a fingerprint twice as high as wide.
    QVERIFY(viewer->setSignImage(0, solid(30, 10, Qt::green)));
    QVERIFY(viewer->setFingerImage(0, solid(40, 80, Qt::blue)));

    const QImage stamp = viewer->results().at(0).stampImage;
    // The stamp has twice the area's size in page units, 100 x 50 giving 200 x 100. On screen the
    // area covers 150 x 75 pixels, so the stamp is scaled down when painted.
    QCOMPARE(stamp.size(), QSize(200, 100));
    // Signature alone: green at 75 %.
    for (const QPoint& p : {QPoint(0, 0), QPoint(10, 50), QPoint(199, 99), QPoint(180, 5)}) {
        const QColor c = stamp.pixelColor(p);
        QVERIFY2(near(c, 0, 255, 0, 2) && qAbs(c.alpha() - 191) <= 2,
                 qPrintable(QString("at %1,%2").arg(p.x()).arg(p.y())));
    }
    // Fingerprint over the signature, both at 75 %: alpha 1 - 0.25 * 0.25.
    const QColor middle = stamp.pixelColor(100, 50);
    QVERIFY(qAbs(middle.alpha() - 239) <= 2);
    // Blue weighs 0.75 of a total opacity of 0.9375, which gives 204. The green below it keeps
    // 0.1875 of 0.9375, which gives 51.
    QVERIFY(middle.blue() > 190 && middle.green() < 80 && middle.red() < 10);
    // The fingerprint fills columns 75 ... 124 over the full height.
    const QRect finger = boundsOf(stamp, [](const QColor& c) { return c.blue() > 100; });
    QCOMPARE(finger, QRect(75, 0, 50, 100));

    // On the page: the stamp over white, no placeholder left.
    const QImage page = shown(1);
    const QRect onScreen = onPage(area);
    // Five pixels from the left edge only the signature is there. A quarter of the white page
    // shows through, which lifts red and blue to 64.
    QVERIFY(near(page.pixelColor(onScreen.left() + 5, onScreen.center().y()), 64, 255, 64));
    // One sixteenth of the white page shows through and adds 16 to each channel: red 0 + 16, green
    // 48 + 16, blue 191 + 16.
    QVERIFY(near(page.pixelColor(onScreen.center()), 16, 64, 207));
    QCOMPARE(countIn(page, onScreen, isPlaceholderRed), 0);
    // No badge colours either.
    QCOMPARE(countIn(page, onScreen, [](const QColor& c) { return c.red() > c.green() + 30; }), 0);
}

void tst_PdfViewerResults::fingerprintKeepsItsAspectAtFullHeight_data()
{
    QTest::addColumn<bool>("blankImages");
    QTest::newRow("result without images") << false;
    QTest::newRow("result with the blank images of a run") << true;
}

void tst_PdfViewerResults::fingerprintKeepsItsAspectAtFullHeight()
{
    QFETCH(bool, blankImages);
    const QRect area(40, 100, 100, 50);
    // The two rows differ only in the signature image, null or transparent, and must lead to the
    // same stamp.
    const SignResult r = blankImages ? blankResult(1, area, 2) : result(1, area, 2);
    QVERIFY(open(1, {r}));
    QVERIFY(viewer->setFingerImage(0, solid(30, 60, Qt::blue)));

    const SignResult filled = viewer->results().at(0);
    if (!blankImages) {
        // A missing signature becomes a transparent one of the stamp's size.
        QCOMPARE(filled.signImage.size(), QSize(200, 100));
        QCOMPARE(filled.signImage.format(), QImage::Format_RGBA8888);
        QCOMPARE(countIn(filled.signImage, filled.signImage.rect(),
                         [](const QColor& c) { return c.alpha() != 0; }),
                 0);
    }
    QCOMPARE(filled.stampImage.size(), QSize(200, 100));
    // The transparent signature adds nothing visible, so the bounds are those of the fingerprint
    // alone: 30 x 60 enlarged to 50 x 100 and centred.
    QCOMPARE(boundsOf(filled.stampImage, [](const QColor& c) { return c.alpha() > 0; }),
             QRect(75, 0, 50, 100));
    const QColor c = filled.stampImage.pixelColor(100, 50);
    // A fingerprint on its own is still composed at 75 %, unlike a signature on its own, which is
    // used unchanged.
    QVERIFY(near(c, 0, 0, 255, 2) && qAbs(c.alpha() - 191) <= 2);
}

void tst_PdfViewerResults::aSingleImageIsStampedAsItIs()
{
    // Without a fingerprint image the signature itself is the stamp: no rescaling, no fading.
    QVERIFY(open(1, {result(1, QRect(40, 100, 100, 50), 1)}));
    // 150 x 70 differs from the 200 x 100 of a composed stamp, so the comparison below would
    // notice any scaling.
    const QImage signature = solid(150, 70, QColor(10, 20, 30));
    QVERIFY(viewer->setSignImage(0, signature));
    QCOMPARE(viewer->results().at(0).stampImage, signature);
}

void tst_PdfViewerResults::placeholdersCarryTheirRunningNumberAndBadges()
{
    const QRect a(40, 100, 120, 60);   // page 1, first result: signature
    const QRect b(260, 200, 120, 60);  // page 1, third result: both
    const QRect c(40, 100, 120, 60);   // page 2, second result: fingerprint
    // The number is the position in the whole list, not on the page. The second placeholder on
    // page 1 is therefore number 3, because the result on page 2 comes between.
    QVERIFY(open(2, {blankResult(1, a, 1), blankResult(2, c, 2), blankResult(1, b, 3)}));
    const QImage page1 = shown(1);
    const QImage page2 = shown(2);

    // The placeholders are on their pages only; the rest of the page is untouched.
    for (const QRect& area : {a, b})
        QVERIFY(countIn(page1, onPage(area), isPlaceholderRed) > 200);
    QVERIFY(countIn(page2, onPage(c), isPlaceholderRed) > 200);
    // The result b belongs to page 1, so its place on page 2 must be free of red.
    QCOMPARE(countIn(page2, onPage(b), isPlaceholderRed), 0);
    // The lower placeholder, b, covers rows 300 to 389, so rows 500 to 599 must match the clean
    // page exactly.
    QCOMPARE(page1.copy(0, 500, 800, 100), clean(1).copy(0, 500, 800, 100));
    QVERIFY(page1 != page2);

    // Badges in the top-left corner of each placeholder (sampled on a hatch-free pixel's
    // neighbourhood: the badge colour shows whatever lies below it).
    auto badge = [](const QImage& page, const QRect& area, int slot) {
        // Badges stand side by side, 60 pixels apart. For a, which starts at (60, 150) on screen,
        // slot 0 is sampled at (62, 152) and slot 1 at (122, 152).
        const QRect r = onPage(area);
        return page.pixelColor(r.left() + slot * 60 + 2, r.top() + 2);
    };
    // Purple marks a signature and blue a fingerprint. The channels are compared with each other
    // and not with fixed values, because the background shows through the badge.
    auto purple = [](const QColor& c) { return c.red() > c.green() + 40 && c.blue() > c.green() + 40; };
    auto blue = [](const QColor& c) { return c.blue() > c.red() + 60 && c.green() > c.red(); };
    QVERIFY(purple(badge(page1, a, 0)));
    QVERIFY(!blue(badge(page1, a, 1)) && !purple(badge(page1, a, 1)));
    // A fingerprint on its own takes slot 0; no gap is left for the signature. With both, the
    // signature comes first.
    QVERIFY(blue(badge(page2, c, 0)));
    QVERIFY(!blue(badge(page2, c, 1)) && !purple(badge(page2, c, 1)));
    QVERIFY(purple(badge(page1, b, 0)));
    QVERIFY(blue(badge(page1, b, 1)));
    // The number is written in black in the middle.
    for (const QRect& area : {a, b})
        QVERIFY(countIn(page1, onPage(area).adjusted(20, 30, -20, -10), [](const QColor& c) {
                    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
                }) > 20);

    // Numbers by comparison: the same place on page 1 painted as result 1, 2 and 3 of other runs.
    const QImage aAsFirst = page1.copy(onPage(a));
    const QImage bAsThird = page1.copy(onPage(b));
    // a is still first and must look the same. b moves from third to second, so its picture must
    // change although its place and kind don't.
    viewer->setResults({blankResult(1, a, 1), blankResult(1, b, 3), blankResult(2, c, 2)});
    QCOMPARE(shown(1).copy(onPage(a)), aAsFirst);
    QVERIFY(shown(1).copy(onPage(b)) != bAsThird);  // now number 2
    // b is third again and must look exactly as at the start. a has gone to page 2, so its old
    // place on page 1 must be empty.
    viewer->setResults({blankResult(2, c, 2), blankResult(2, a, 1), blankResult(1, b, 3)});
    QCOMPARE(shown(1).copy(onPage(b)), bAsThird);
    QCOMPARE(countIn(shown(1), onPage(a), isPlaceholderRed), 0);
}

void tst_PdfViewerResults::filledResultShowsItsStampInsteadOfThePlaceholder()
{
    const QRect a(40, 100, 120, 60);
    const QRect b(260, 200, 120, 60);
    QVERIFY(open(1, {blankResult(1, a, 1), blankResult(1, b, 1)}));
    const QImage bPlaceholder = shown(1).copy(onPage(b));
    // An opaque signature of the stamp's size, without a fingerprint.
    SignResult only = result(1, a, 1);
    // b stays second in the list, so its placeholder keeps its number and can be compared with the
    // earlier picture.
    viewer->setResults({only, blankResult(1, b, 1)});
    QVERIFY(viewer->setSignImage(0, solid(240, 120, QColor(0, 128, 0))));

    const QImage page = shown(1);
    const QRect r = onPage(a);
    // The copy takes in 4 pixels around the area. Bounds starting at (4, 4) with the area's size
    // show that the stamp fills the placeholder completely and doesn't spill over its edges.
    QCOMPARE(
        boundsOf(page.copy(r.adjusted(-4, -4, 4, 4)), [](const QColor& c) { return near(c, 0, 128, 0, 6); }),
        QRect(4, 4, r.width(), r.height()));
    // The other placeholder is still there as before.
    QCOMPARE(page.copy(onPage(b)), bPlaceholder);
}

void tst_PdfViewerResults::setResultsHidesTheFirstMarksAndClearResultsShowsThemAgain()
{
    QVERIFY(open(2));
    // Created page 2 first: mark order is still page 1's two marks, then page 2's.
    MarkList marks;
    marks << new MarkRecord{2, QRect(20, 20, 200, 100), 3} << new MarkRecord{1, QRect(20, 20, 200, 100), 1}
          << new MarkRecord{1, QRect(300, 300, 200, 100), 2};
    QVERIFY(viewer->addMarkAreas(marks, false));
    qDeleteAll(marks);
    // Joins the lists by page to get mark order, the order in which results are matched with
    // marks.
    const QList<STMarkArea*> order = viewer->markAreas().value(1) + viewer->markAreas().value(2);
    QCOMPARE(order.size(), 3);
    for (STMarkArea* area : order)
        QVERIFY(area->isVisible());

    // Two results hide the first two marks in mark order, whatever page or kind they have. Results
    // are given in page units and marks in pixels: 13 units are 19.5 pixels, close to the mark's
    // 20.
    viewer->setResults(
        {blankResult(1, QRect(13, 13, 133, 67), 1), blankResult(1, QRect(200, 200, 133, 67), 2)});
    QCOMPARE(viewer->results().size(), 2);
    QVERIFY(!order.at(0)->isVisible());
    QVERIFY(!order.at(1)->isVisible());
    QVERIFY(order.at(2)->isVisible());
    QVERIFY(shown(1) != clean(1));

    viewer->clearResults();
    QVERIFY(viewer->results().isEmpty());
    for (STMarkArea* area : order)
        QVERIFY(area->isVisible());
    // Clearing must also repaint: page 1 had placeholders a moment ago and has to match its clean
    // picture again.
    QCOMPARE(shown(1), clean(1));
    QCOMPARE(shown(2), clean(2));
}

// A shorter list after a longer one: the marks the longer list hid come back.
void tst_PdfViewerResults::aShorterListShowsTheMarksALongerOneHid()
{
    QVERIFY(open(2));
    MarkList marks;
    marks << new MarkRecord{1, QRect(20, 20, 200, 100), 1} << new MarkRecord{1, QRect(300, 300, 200, 100), 1}
          << new MarkRecord{2, QRect(20, 20, 200, 100), 1};
    QVERIFY(viewer->addMarkAreas(marks, false));
    qDeleteAll(marks);
    const QList<STMarkArea*> order = viewer->markAreas().value(1) + viewer->markAreas().value(2);
    viewer->setResults({blankResult(1, QRect(13, 13, 133, 67), 1), blankResult(1, QRect(200, 200, 133, 67), 1),
                        blankResult(2, QRect(13, 13, 133, 67), 1)});
    for (STMarkArea* area : order)
        QVERIFY(!area->isVisible());
    // What is hidden depends on the new list alone: one result, so one hidden mark, and the second
    // and third come back without clearResults() in between.
    viewer->setResults({blankResult(1, QRect(13, 13, 133, 67), 1)});
    QVERIFY(!order.at(0)->isVisible());
    QVERIFY(order.at(1)->isVisible());
    QVERIFY(order.at(2)->isVisible());
}

void tst_PdfViewerResults::replacingResultsRepaintsPagesThatLostTheirs()
{
    QVERIFY(open(2, {blankResult(1, QRect(40, 100, 120, 60), 1)}));
    QVERIFY(shown(1) != clean(1));
    // The new list has nothing on page 1, so that page must be repainted because of the old list.
    // Painting just the pages named in the new one would leave the old placeholder standing.
    viewer->setResults({blankResult(2, QRect(40, 100, 120, 60), 1)});
    QCOMPARE(shown(1), clean(1));
    QVERIFY(shown(2) != clean(2));
}

QTEST_MAIN(tst_PdfViewerResults)
#include "tst_PdfViewerResults.moc"
