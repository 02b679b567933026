// Writing the signed copy from the page viewer: the written file is rendered and its stamps
// are looked for where their areas are; targets that exist, cannot be replaced or cannot be
// written; the viewer itself stays as it was.
#include "viewer/PdfViewer.h"

#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/viewer/TestPdfs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cstdlib>

namespace {
using fixtures::near;

// Pages here count from 1, while `render()` counts from 0: a result on page 2 is looked for in
// `render(path, 1)`. The image fields stay unset until the viewer is given images.
SignResult result(int page, const QRect& area, int kind)
{
    SignResult r;
    r.page = page;
    r.area = area;
    r.kind = kind;
    return r;
}

// ARGB32 carries an alpha channel, so an opaque colour gives a stamp whose pixels all have alpha
// 255.
QImage solid(int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Two A4 pages with a grey square and a line of text near their top-left corner.
QByteArray twoPages()
{
    // One page description is passed twice, so both pages carry the same art and a difference
    // between their renderings can come only from the stamps.
    fixtures::FixturePage page;
    page.content = fixtures::artContent();
    const std::string pdf = fixtures::pdfDocument({page, page});
    // The explicit size keeps zero bytes inside the PDF, and the constructor copies the data,
    // which must outlive the local string.
    return QByteArray(pdf.data(), int(pdf.size()));
}

// Page units (1/96 inch) to pixels of a page rendered at 72 dpi (points).
QRect inPoints(const QRect& area)
{
    // Multiplying before dividing keeps the truncation below one point. The red area (400, 480,
    // 192 x 96) becomes (300, 360, 144 x 72).
    return QRect(area.x() * 3 / 4, area.y() * 3 / 4, area.width() * 3 / 4, area.height() * 3 / 4);
}

// Gives the smallest rectangle around all pixels close to the colour, so a stamp partly covered in
// its middle still yields its full outline. When no pixel matches, the result is a null QRect,
// which the tests use to show that a stamp is absent.
QRect boundsOf(const fixtures::Raster& raster, int r, int g, int b, int tolerance = 8)
{
    const fixtures::PixelRect p =
        fixtures::boundsOf(raster, [=](uint32_t argb) { return near(argb, r, g, b, tolerance); });
    return p.empty() ? QRect() : QRect(p.x0, p.y0, p.width(), p.height());
}

// Allows one point of rounding at every edge.
bool about(const QRect& actual, const QRect& expected)
{
    // QRect's `right()` is `left() + width() - 1`, and `bottom()` likewise. Both rectangles follow
    // that rule, so the edges compare directly. A null rectangle has its right edge at -1 and so
    // does not match an area on the page.
    return qAbs(actual.left() - expected.left()) <= 1 && qAbs(actual.top() - expected.top()) <= 1 &&
           qAbs(actual.right() - expected.right()) <= 1 && qAbs(actual.bottom() - expected.bottom()) <= 1;
}

// Text for the failure messages, so that a misplaced stamp is reported with the place where it was
// found.
QString describe(const QRect& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// At 72 dpi one pixel is one point, which lets `inPoints()` results be compared with pixel
// positions. `page` counts from 0; a page past the end gives a raster that is not valid.
fixtures::Raster render(const QString& path, int page)
{
    return fixtures::renderFile(QFile::encodeName(path).toStdString(), page, 72.0);
}

// Hidden entries are included so that a leftover temporary file shows up even if its name begins
// with a dot. Sorting by name makes two listings comparable as lists.
QStringList entries(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened reads as empty, so comparing with non-empty old bytes fails for a
// lost file as well as for a changed one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both rasters must be valid; otherwise two failed renderings would pass as equal pages.
bool same(const fixtures::Raster& a, const fixtures::Raster& b)
{
    return a.valid() && b.valid() && a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// Stamps: an opaque red signature on page 1, a green signature with a blue fingerprint
// (twice as high as wide) on page 2, and an empty result on page 1 that is not stamped.
const QRect kRedArea(400, 480, 192, 96);
// In points this is (150, 300, 120 x 60). The areas on page 1 do not overlap: red covers 480 to
// 576 from the top, the empty one starts at 700.
const QRect kMixedArea(200, 400, 160, 80);
const QRect kEmptyArea(100, 700, 160, 80);
}  // namespace

// Each test gets a new viewer, while the temporary directory and the two-page document are shared
// by all of them. Files from one test therefore stay for the next, which is why a test that checks
// a directory listing works in a folder of its own.
class tst_PdfViewerSave : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QWidget* host = nullptr;
    PdfViewer* viewer = nullptr;
    QByteArray document;

    // Opens the shared document with three results and fills the first two. The image setters take
    // an index into that list, counted from 0, so the list has to be in place before they are
    // called and its order matters. The third result gets no image on purpose.
    bool openWithStamps()
    {
        if (!viewer->openData(
                document, {result(1, kRedArea, 1), result(2, kMixedArea, 3), result(1, kEmptyArea, 3)}, 144))
            return false;
        // Both signatures are twice the size of their areas, 384 x 192 for 192 x 96, so they fill
        // them without distortion. The fingerprint's 40 x 80 shape does not match its area and has
        // to be fitted by height.
        return viewer->setSignImage(0, solid(384, 192, Qt::red)) &&
               viewer->setSignImage(1, solid(320, 160, Qt::green)) &&
               viewer->setFingerImage(1, solid(40, 80, Qt::blue));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        document = twoPages();
    }
    // Qt Test calls this before every test function and again for every data row, so no document
    // or result carries over.
    void init()
    {
        host = new QWidget;
        host->resize(1300, 900);
        viewer = new PdfViewer(host);
        viewer->resize(1240, 884);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }
    // Only the host is deleted here; the viewer was created with it as parent.
    void cleanup() { delete host; }

    void stampsLandWhereTheirAreasAre();
    void withoutFilledResultsTheCopyIsUnchanged_data();
    void withoutFilledResultsTheCopyIsUnchanged();
    void anExistingFileIsReplaced();
    void aTargetThatCannotBeReplacedOrWrittenStaysAsItWas_data();
    void aTargetThatCannotBeReplacedOrWrittenStaysAsItWas();
    void aStampOnTheLastPageOfALongDocument();
    void transparentPartsOfAStampShowThePage();
    void replacingKeepsTheOldFilesMode();
    void aLinkedTargetReplacesTheFileItNames();
    void aFullDiskKeepsTheOldCopy();
    void withoutADocumentNothingIsWritten();
    void savingLeavesTheViewerAsItWas();
};

void tst_PdfViewerSave::stampsLandWhereTheirAreasAre()
{
    QVERIFY(openWithStamps());
    const QString path = dir.filePath(QStringLiteral("stamps/signed.pdf"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(viewer->saveSigned(path));
    // Exactly one entry means that no temporary file stayed beside the signed copy.
    QCOMPARE(entries(QFileInfo(path).path()), QStringList{QStringLiteral("signed.pdf")});

    const fixtures::Raster page1 = render(path, 0);
    QVERIFY(page1.valid());
    const QRect red = boundsOf(page1, 255, 0, 0);
    QVERIFY2(about(red, inPoints(kRedArea)), qPrintable(describe(red)));
    // The empty result left no placeholder in the file: nothing red outside the stamp.
    const QRect emptyPlace = inPoints(kEmptyArea);
    // Every pixel of the empty result's area, x 75 to 194 and y 525 to 584, has to be white, so a
    // faint frame or text would be noticed too.
    for (int y = emptyPlace.top(); y <= emptyPlace.bottom(); ++y)
        for (int x = emptyPlace.left(); x <= emptyPlace.right(); ++x)
            QVERIFY(near(page1.at(x, y), 255, 255, 255, 2));

    // Page 2: green at 75 % over white, the fingerprint's blue over it in the middle fifth.
    const fixtures::Raster page2 = render(path, 1);
    QVERIFY(page2.valid());
    const QRect mixed = inPoints(kMixedArea);
    // 75 % green over white leaves a quarter of the white in red and blue: 255 x 0.25 is about 64,
    // and green stays 255. The wider tolerance leaves room for rounding in the blending.
    const QRect green = boundsOf(page2, 64, 255, 64, 12);
    QVERIFY2(about(green, mixed), qPrintable(describe(green)));
    // The same 75 % applies once more over the green: red 64 x 0.25 = 16, green 255 x 0.25 = 64,
    // blue 64 x 0.25 + 255 x 0.75 = 207.
    const QRect blue = boundsOf(page2, 16, 64, 207, 12);
    // The fingerprint is as high as the area, 60 points, and half as wide, 30, which is a quarter
    // of the width of 120. Centred, it starts at 150 + 45 = 195.
    const QRect expectedBlue(mixed.x() + mixed.width() * 3 / 8, mixed.y(), mixed.width() / 4, mixed.height());
    QVERIFY2(about(blue, expectedBlue), qPrintable(describe(blue)));
    // Nothing of page 1's stamp on page 2.
    QVERIFY(boundsOf(page2, 255, 0, 0).isNull());
}

void tst_PdfViewerSave::withoutFilledResultsTheCopyIsUnchanged_data()
{
    // The second row has results whose images are never set, which must have the same outcome as
    // having no results at all.
    QTest::addColumn<bool>("withResults");
    QTest::newRow("no results") << false;
    QTest::newRow("results without images") << true;
}

void tst_PdfViewerSave::withoutFilledResultsTheCopyIsUnchanged()
{
    QFETCH(bool, withResults);
    QVector<SignResult> results;
    if (withResults)
        results = {result(1, kRedArea, 1), result(2, kMixedArea, 3)};
    QVERIFY(viewer->openData(document, results, 144));
    const QString path = dir.filePath(QStringLiteral("unchanged.pdf"));
    QVERIFY(viewer->saveSigned(path));
    const std::string original(document.constData(), size_t(document.size()));
    // Pages are compared as rendered pixels, not as bytes, so the file may be written differently
    // as long as it looks the same.
    for (int page = 0; page < 2; ++page)
        QVERIFY(same(render(path, page), fixtures::renderBytes(original, page, 72.0)));
    QVERIFY(!render(path, 2).valid());  // still two pages
}

void tst_PdfViewerSave::anExistingFileIsReplaced()
{
    QVERIFY(openWithStamps());
    const QString folder = dir.filePath(QStringLiteral("replace"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/signed.pdf");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old content is no PDF, so the header check after saving can only pass if the file was
    // really replaced.
    old.write("an older copy");
    old.close();

    QVERIFY(viewer->saveSigned(path));
    QCOMPARE(entries(folder), QStringList{QStringLiteral("signed.pdf")});
    QVERIFY(contents(path).startsWith("%PDF-"));
    QVERIFY(about(boundsOf(render(path, 0), 255, 0, 0), inPoints(kRedArea)));
}

void tst_PdfViewerSave::aTargetThatCannotBeReplacedOrWrittenStaysAsItWas_data()
{
    // The value picks the branch that prepares the target and, after the save, the checks that
    // belong to it.
    QTest::addColumn<QString>("setup");
    QTest::newRow("target is a directory with a file in it") << "directory";
    QTest::newRow("target is an empty directory") << "empty directory";
    QTest::newRow("target in a read-only directory") << "read-only";
    QTest::newRow("target in a directory that does not exist") << "missing";
    QTest::newRow("target file is write-protected") << "write-protected";
}

void tst_PdfViewerSave::aTargetThatCannotBeReplacedOrWrittenStaysAsItWas()
{
    QFETCH(QString, setup);
    QVERIFY(openWithStamps());
    // Each row works in its own folder, for example `fail-empty-directory`, because the temporary
    // directory outlives the rows.
    const QString folder = dir.filePath(QStringLiteral("fail-") + QString(setup).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("/signed.pdf");
    const QByteArray oldBytes("an older copy that must survive");

    if (setup == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
        QFile inside(path + QStringLiteral("/keep.txt"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write(oldBytes);
    } else if (setup == QLatin1String("empty directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (setup == QLatin1String("read-only")) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldBytes);
        old.close();
        // The old file is written first, since nothing can be created in the folder once its mode
        // is 0555. The file's own mode still allows writing, so the refusal has to come from the
        // folder.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        // A privileged user writes into read-only directories regardless.
        QFile probe(folder + QStringLiteral("/probe"));
        // If the probe opens, the mode has no effect for this user and the row would prove
        // nothing. The probe is removed and the folder made writable again before skipping, as
        // QSKIP returns at once.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            QSKIP("this user may write into read-only directories");
        }
    } else if (setup == QLatin1String("write-protected")) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldBytes);
        old.close();
        // The folder stays writable here, and renaming a new file over the old one would need no
        // more than that. The save must therefore respect the mode of the target file itself.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    } else {
        // The folder exists but `absent` does not, and the check at the end makes sure that saving
        // did not create it.
        path = folder + QStringLiteral("/absent/signed.pdf");
    }
    // Taken after the setup and before the save, so that any difference comes from the save.
    const QStringList before = entries(folder);

    // The outcome is kept and checked only after the folder's mode is restored: a failing QVERIFY
    // returns from the function and would leave a folder that the temporary directory could not
    // clean up.
    const bool saved = viewer->saveSigned(path);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QVERIFY(!saved);
    QCOMPARE(entries(folder), before);  // no temporary file left beside the target
    if (setup == QLatin1String("directory")) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entries(path), QStringList{QStringLiteral("keep.txt")});
        QCOMPARE(contents(path + QStringLiteral("/keep.txt")), oldBytes);
    } else if (setup == QLatin1String("empty directory")) {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(entries(path).isEmpty());
    } else if (setup == QLatin1String("read-only") || setup == QLatin1String("write-protected")) {
        // A mode of 0444 still allows reading, so the old bytes can be compared without changing
        // the file's mode.
        QCOMPARE(contents(path), oldBytes);
    } else {
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    }
}

// A document of 2415 pages: its first page shows at once, its last page is reachable and takes
// a mark, and the stamp for that mark is saved on it.
void tst_PdfViewerSave::aStampOnTheLastPageOfALongDocument()
{
    const int count = 2415;
    const std::string pdf = fixtures::manyPages(count);
    // The document is opened without results; they are set later, once the last page has been
    // reached.
    QVERIFY(viewer->openData(QByteArray(pdf.data(), int(pdf.size())), {}, 144));
    QCOMPARE(viewer->pageImageCount(), count);
    QVERIFY(TestPdfs::waitRendered(viewer, 1, 1));
    QVERIFY(viewer->gotoPage(count));
    QVERIFY(viewer->addMarkAtCenter(count, QStringLiteral("签名区1"), 1, 288, 144));
    // The records belong to the caller, so they are freed below and the list must not be used
    // after that.
    const QList<MarkRecord*> marks = viewer->collectMarks();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks.at(0)->page, count);
    qDeleteAll(marks);
    QVERIFY(TestPdfs::waitRendered(viewer, count, count));

    // The results are replaced first, because the image's index 0 refers to this new list. The
    // stamp's place is `kRedArea` from this result, not the centre where the mark was added.
    viewer->setResults({result(count, kRedArea, 1)});
    QVERIFY(viewer->setSignImage(0, solid(384, 192, Qt::red)));
    const QString path = dir.filePath(QStringLiteral("long/signed.pdf"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(viewer->saveSigned(path));
    // The last page, number 2415, has index 2414. The page before it, index 2413, must show no
    // red, which would reveal a stamp that is off by one page.
    const fixtures::Raster last = render(path, count - 1);
    QVERIFY(last.valid());
    const QRect red = boundsOf(last, 255, 0, 0);
    QVERIFY2(about(red, inPoints(kRedArea)), qPrintable(describe(red)));
    QVERIFY(boundsOf(render(path, count - 2), 255, 0, 0).isNull());
}

// The stamp's transparent part leaves the page visible under it: the alpha of the pixels
// becomes the stamped image's mask.
void tst_PdfViewerSave::transparentPartsOfAStampShowThePage()
{
    const QRect area(0, 0, 200, 200);  // page units: points 0 ... 150, over the grey square
    QVERIFY(viewer->openData(document, {result(1, area, 1)}, 144));
    // The stamp's 400 pixels cover 150 points, so the border between its clear left half and its
    // red right half, pixel 200, falls at point 75.
    QImage stamp(400, 400, QImage::Format_ARGB32);
    stamp.fill(Qt::transparent);
    for (int y = 0; y < 400; ++y)
        for (int x = 200; x < 400; ++x)
            stamp.setPixel(x, y, qRgba(255, 0, 0, 255));
    QVERIFY(viewer->setSignImage(0, stamp));
    const QString path = dir.filePath(QStringLiteral("alpha/signed.pdf"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(viewer->saveSigned(path));
    const fixtures::Raster page = render(path, 0);
    QVERIFY(page.valid());
    // The samples at x 40 and 10 lie left of that border at 75, those at 100 and 140 right of it,
    // and 160 is beyond the stamp's edge at 150.
    QVERIFY(near(page.at(40, 70), 128, 128, 128, 6));   // grey square under the clear half
    QVERIFY(near(page.at(10, 10), 255, 255, 255, 6));   // white page under the clear half
    QVERIFY(near(page.at(100, 70), 255, 0, 0, 6));      // the opaque half
    QVERIFY(near(page.at(140, 140), 255, 0, 0, 6));
    QVERIFY(near(page.at(160, 70), 255, 255, 255, 6));  // beside the stamp
}

void tst_PdfViewerSave::replacingKeepsTheOldFilesMode()
{
    QVERIFY(openWithStamps());
    const QString folder = dir.filePath(QStringLiteral("mode"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/signed.pdf");
    QVERIFY(fixtures::writeFile(QFile::encodeName(path).toStdString(), "an older copy"));
    // A mode set explicitly does not depend on the umask. Because a copy written to a new file
    // would start with a mode of its own, the old one has to be carried over.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(viewer->saveSigned(path));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The mask drops the file type bits from `st_mode` and keeps the permissions together with the
    // set-id and sticky bits.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QVERIFY(about(boundsOf(render(path, 0), 255, 0, 0), inPoints(kRedArea)));
}

// The link stays a link; the file it names gets the new copy.
void tst_PdfViewerSave::aLinkedTargetReplacesTheFileItNames()
{
    QVERIFY(openWithStamps());
    const QString real = dir.filePath(QStringLiteral("real"));
    const QString links = dir.filePath(QStringLiteral("links"));
    QVERIFY(QDir().mkpath(real));
    QVERIFY(QDir().mkpath(links));
    const QString file = real + QStringLiteral("/named.pdf");
    const QString link = links + QStringLiteral("/signed.pdf");
    QVERIFY(fixtures::writeFile(QFile::encodeName(file).toStdString(), "an older copy"));
    // The link and its file are in different folders, so a temporary file left in either of them
    // shows up in the listings below.
    QVERIFY(QFile::link(file, link));
    QVERIFY(viewer->saveSigned(link));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), file);
    QCOMPARE(entries(real), QStringList{QStringLiteral("named.pdf")});
    QCOMPARE(entries(links), QStringList{QStringLiteral("signed.pdf")});
    QVERIFY(about(boundsOf(render(file, 0), 255, 0, 0), inPoints(kRedArea)));
}

// A disk that fills up while the copy is written: saving fails, the old copy stays whole and
// no cut temporary file is left.
void tst_PdfViewerSave::aFullDiskKeepsTheOldCopy()
{
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mountPoint));
    const QByteArray native = QFile::encodeName(mountPoint);
    const QByteArray mount = "mount -t tmpfs -o size=2m tmpfs '" + native + "' 2>/dev/null";
    // Any exit status other than 0, from missing rights or a missing command, skips the test.
    // Nothing is mounted then, so nothing has to be undone.
    if (std::system(mount.constData()) != 0)
        QSKIP("a small tmpfs cannot be mounted here (needs root); the full-disk case is not checked");
    // The destructor unmounts on every way out, including the early return of a failing QVERIFY.
    // It is created only after the mount succeeded, and it runs before the temporary directory is
    // removed.
    struct Unmount {
        QByteArray command;
        ~Unmount() { (void)std::system(command.constData()); }
    } unmount{"umount '" + native + "'"};

    QVERIFY(openWithStamps());
    const QString path = mountPoint + QStringLiteral("/signed.pdf");
    const QByteArray oldBytes("an older copy that must survive");
    // The old copy has to be written before the filler, while there is still room for it.
    QVERIFY(fixtures::writeFile(QFile::encodeName(path).toStdString(), oldBytes.toStdString()));
    // Fill what is left of the disk.
    {
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Flushing after each block passes it from QFile's buffer to the file system, so that a
        // full disk shows up as a failure and ends the loop. The filler closes at the end of the
        // block but stays on the disk, keeping it full during the save.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QStringList before = entries(mountPoint);
    QVERIFY(!viewer->saveSigned(path));
    QCOMPARE(contents(path), oldBytes);
    QCOMPARE(entries(mountPoint), before);
}

void tst_PdfViewerSave::withoutADocumentNothingIsWritten()
{
    const QString path = dir.filePath(QStringLiteral("nothing.pdf"));
    QVERIFY(!viewer->saveSigned(path));
    QVERIFY(!QFileInfo::exists(path));
    // Bytes that are no PDF are refused, and a save after that must fail just like one before any
    // document was opened.
    QVERIFY(!viewer->openData(QByteArray("not a document"), {}, 144));
    QVERIFY(!viewer->saveSigned(path));
    QVERIFY(!QFileInfo::exists(path));
}

void tst_PdfViewerSave::savingLeavesTheViewerAsItWas()
{
    QVERIFY(openWithStamps());
    // The state is copied before saving, so the comparisons below have something independent to
    // hold against the viewer.
    const QVector<SignResult> results = viewer->results();
    const QByteArray bytes = viewer->fileData();
    // What the labels show and the page image the viewer keeps are recorded separately, since
    // saving could disturb either one.
    const QImage shown1 = viewer->pageLabel(1)->pixmap(Qt::ReturnByValue).toImage();
    const QImage shown2 = viewer->pageLabel(2)->pixmap(Qt::ReturnByValue).toImage();
    const QImage clean1 = viewer->pageImages().at(0);

    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    QVERIFY(viewer->saveSigned(first));
    QVERIFY(viewer->saveSigned(second));

    QCOMPARE(viewer->fileData(), bytes);
    // The bytes also equal the document that was opened: the stamps go into the written copy and
    // not into the viewer's own data.
    QCOMPARE(viewer->fileData(), document);
    QCOMPARE(viewer->results().size(), results.size());
    for (int i = 0; i < results.size(); ++i) {
        const SignResult& now = viewer->results().at(i);
        QCOMPARE(now.page, results.at(i).page);
        QCOMPARE(now.area, results.at(i).area);
        QCOMPARE(now.kind, results.at(i).kind);
        QCOMPARE(now.signImage, results.at(i).signImage);
        QCOMPARE(now.fingerImage, results.at(i).fingerImage);
        QCOMPARE(now.stampImage, results.at(i).stampImage);
    }
    QCOMPARE(viewer->pageLabel(1)->pixmap(Qt::ReturnByValue).toImage(), shown1);
    QCOMPARE(viewer->pageLabel(2)->pixmap(Qt::ReturnByValue).toImage(), shown2);
    QCOMPARE(viewer->pageImages().at(0), clean1);
    QCOMPARE(viewer->pageImageCount(), 2);

    // Each save stamps a fresh copy: the half-transparent stamp is not laid on twice.
    for (int page = 0; page < 2; ++page)
        QVERIFY(same(render(first, page), render(second, page)));
}

// The viewer is a widget and needs the application object that this macro creates. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_PdfViewerSave)
#include "tst_PdfViewerSave.moc"
