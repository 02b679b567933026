// A handwritten signature in the signed copy as vector ink redrawn from the pen's reports:
// written on the real canvas, saved by the viewer, rendered by poppler and MuPDF and compared
// with what the canvas showed.
#include "viewer/PdfViewer.h"

#include "common/InkStroke.h"
#include "signer/SignViewer.h"
#include "tests/document/ExternalTools.h"
#include "tests/document/ToolRaster.h"
#include "tests/support/PdfFixtures.h"

#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(fixtures::Renderer)

namespace {
using fixtures::near;
using fixtures::Raster;
using fixtures::Renderer;

constexpr uint16_t kMaxPressure = 1023;
const QColor kPen(0, 40, 150);  // a ballpoint blue
// The mark: the canvas's own aspect (620 x 350), on a small page so that 600 dpi stays quick.
const QRect kArea(64, 48, 310, 175);

std::shared_ptr<SSPenDataPacket> pen(int32_t status, uint32_t x, uint32_t y, uint16_t pressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->status = status;
    p->x = x;
    p->y = y;
    p->pressure = pressure;
    return p;
}

SSDeviceContext context(bool screen)
{
    SSDeviceContext c;
    c.maxPressure = kMaxPressure;
    if (screen) {
        c.hasScreen = true;
        c.screenRect = QRect(0, 0, 4000, 3000);
        c.maxX = 16000;
        c.maxY = 12000;
    } else {
        c.maxX = 10000;
        c.maxY = 6000;
    }
    return c;
}

// A point of a stroke on the canvas widget and the pressure there (0..1).
struct Stroke {
    QVector<QPointF> points;
    QVector<double> pressure;
};

// A signature: a wave written with pressure rising from nothing and falling back to nothing,
// a loop that crosses itself, and a quick dash, one report every two pixels or so.
QVector<Stroke> signature()
{
    QVector<Stroke> out;
    Stroke wave;
    for (int i = 0; i <= 260; ++i) {
        const double t = i / 260.0;
        wave.points.append(QPointF(40 + 540 * t, 175 + 70 * std::sin(t * 9)));
        wave.pressure.append(std::sin(M_PI * t));
    }
    out.append(wave);
    Stroke loop;
    for (int i = 0; i <= 200; ++i) {
        const double t = i / 180.0 * 2 * M_PI;
        loop.points.append(
            QPointF(300 + 90 * std::cos(t) + 25 * std::sin(t) + i * 0.3, 150 + 60 * std::sin(t)));
        loop.pressure.append(0.6);
    }
    out.append(loop);
    Stroke dash;
    for (int i = 0; i <= 30; ++i)
        dash.points.append(QPointF(450 + 3 * i, 290 - i)), dash.pressure.append(0.9);
    out.append(dash);
    return out;
}

// Device position of a widget point: desktop pixels times four on a display, the canvas's share
// of the whole surface on a plain tablet.
QPointF device(const SignViewer& v, bool screen, QPointF p)
{
    if (screen) {
        const QPointF g = QPointF(v.mapToGlobal(QPoint(0, 0))) + p;
        return g * 4;
    }
    return QPointF(p.x() * 10000 / v.width(), p.y() * 6000 / v.height());
}

void write(SignViewer& v, bool screen, const QVector<Stroke>& strokes)
{
    for (const Stroke& s : strokes) {
        for (int i = 0; i < s.points.size(); ++i) {
            const QPointF d = device(v, screen, s.points.at(i));
            v.handlePenPacket(pen(SSPenDataPacket::TipDown, uint32_t(std::lround(d.x())),
                                  uint32_t(std::lround(d.y())),
                                  uint16_t(std::lround(s.pressure.at(i) * kMaxPressure))));
        }
        v.handlePenPacket(pen(SSPenDataPacket::InRange, 0, 0, 0));
    }
}

// Distance (in pixels, 3-4 chamfer) from every pixel to the nearest pixel of mask.
std::vector<int> distanceTo(const std::vector<char>& mask, int w, int h)
{
    const int far = 1 << 28;
    std::vector<int> d(mask.size());
    for (size_t i = 0; i < mask.size(); ++i)
        d[i] = mask[i] ? 0 : far;
    auto at = [&](int x, int y) -> int& { return d[size_t(y) * w + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int& v = at(x, y);
            if (x > 0)
                v = std::min(v, at(x - 1, y) + 3);
            if (y > 0)
                v = std::min(v, at(x, y - 1) + 3);
            if (x > 0 && y > 0)
                v = std::min(v, at(x - 1, y - 1) + 4);
            if (x + 1 < w && y > 0)
                v = std::min(v, at(x + 1, y - 1) + 4);
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            int& v = at(x, y);
            if (x + 1 < w)
                v = std::min(v, at(x + 1, y) + 3);
            if (y + 1 < h)
                v = std::min(v, at(x, y + 1) + 3);
            if (x + 1 < w && y + 1 < h)
                v = std::min(v, at(x + 1, y + 1) + 4);
            if (x > 0 && y + 1 < h)
                v = std::min(v, at(x - 1, y + 1) + 4);
        }
    for (int& v : d)
        v /= 3;
    return d;
}

bool isPaper(uint32_t p)
{
    return near(p, 255, 255, 255, 6);
}

bool isPen(uint32_t p, int tolerance = 2)
{
    return near(p, kPen.red(), kPen.green(), kPen.blue(), tolerance);
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

}  // namespace

class tst_PdfViewerInk : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QByteArray document;
    std::unique_ptr<QWidget> host;
    PdfViewer* viewer = nullptr;
    std::unique_ptr<SignViewer> canvas;
    QImage signImage;
    PenEvidence evidence;

    // Writes the signature on a fresh canvas, as the handwriting dialog shows it.
    void writeSignature(bool screen, const QColor& colour = kPen)
    {
        SignViewer::resetStrokeState();
        canvas.reset(new SignViewer(nullptr));
        canvas->resize(620, 350);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        canvas->setDeviceContext(context(screen));
        canvas->setPenWidthRange(1, 8);
        canvas->setPenColor(colour.red(), colour.green(), colour.blue());
        write(*canvas, screen, signature());
        QVERIFY(canvas->exportImage(signImage, 0, 0, true));
        evidence = canvas->penEvidence();
        QVERIFY(!evidence.isEmpty());
    }

    bool openWith(int kind)
    {
        SignResult r;
        r.page = 1;
        r.area = kArea;
        r.kind = kind;
        return viewer->openData(document, {r}, 96);
    }

    QString save(const QString& name)
    {
        const QString path = dir.filePath(name);
        return viewer->saveSigned(path) ? path : QString();
    }

    Raster render(Renderer renderer, const QString& path, int dpi)
    {
        return fixtures::renderWith(renderer, QFile::encodeName(path).toStdString(), 0, dpi);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fixtures::FixturePage page;
        page.media = fixtures::Box{0, 0, 300, 200};
        const std::string pdf = fixtures::pdfDocument({page});
        document = QByteArray(pdf.data(), int(pdf.size()));
    }
    void init()
    {
        host.reset(new QWidget);
        host->resize(800, 600);
        viewer = new PdfViewer(host.get());
        viewer->resize(760, 560);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    void cleanup()
    {
        host.reset();
        canvas.reset();
    }

    void inkStrokesRetraceTheCanvas_data();
    void inkStrokesRetraceTheCanvas();
    void savedInkIsWhereTheCanvasShowedIt_data();
    void savedInkIsWhereTheCanvasShowedIt();
    void aSignatureOnlyMarkHasNoImageAndCostsLess();
    void inkLiesOverTheFingerprint_data();
    void inkLiesOverTheFingerprint();
    void resultsWithoutReportsKeepTheirPicture_data();
    void resultsWithoutReportsKeepTheirPicture();
};

void tst_PdfViewerInk::inkStrokesRetraceTheCanvas_data()
{
    QTest::addColumn<bool>("screen");
    QTest::newRow("pen display") << true;
    QTest::newRow("plain tablet") << false;
}

// The strokes redrawn from the kept reports, with the canvas's own pen, are the canvas's ink
// pixel for pixel: the signed copy starts from exactly what the signer saw.
void tst_PdfViewerInk::inkStrokesRetraceTheCanvas()
{
    QFETCH(bool, screen);
    writeSignature(screen);
    const QVector<QVector<InkPoint>> strokes = inkStrokes(evidence);
    QCOMPARE(strokes.size(), 3);
    QCOMPARE(evidence.inkArgb, kPen.rgba());

    QImage redrawn(canvas->canvasImage().size(), QImage::Format_RGBA8888);
    redrawn.fill(Qt::transparent);
    {
        QPainter p(&redrawn);
        // The canvas's own painter settings.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        p.setRenderHints(QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::HighQualityAntialiasing);
        QT_WARNING_POP
        for (const QVector<InkPoint>& stroke : strokes) {
            for (int i = 1; i < stroke.size(); ++i) {
                QPen pen(QBrush(kPen), 2 * stroke.at(i).width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
                p.setPen(pen);
                p.drawLine(2 * stroke.at(i - 1).pos, 2 * stroke.at(i).pos);
            }
        }
    }
    const QImage& shown = canvas->canvasImage();
    long differing = 0, ink = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const bool a = qAlpha(shown.pixel(x, y)) > 128, b = qAlpha(redrawn.pixel(x, y)) > 128;
            ink += a;
            differing += a != b;
        }
    QVERIFY(ink > 5000);
    // Rounding of the device positions may move a segment's end by a pixel's fraction.
    QVERIFY2(differing * 1000 < ink * 5,
             qPrintable(QString("%1 of %2 pixels differ").arg(differing).arg(ink)));
}

void tst_PdfViewerInk::savedInkIsWhereTheCanvasShowedIt_data()
{
    QTest::addColumn<Renderer>("renderer");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("screen");
    QTest::newRow("poppler, 150 dpi, pen display") << Renderer::Poppler << 150 << true;
    QTest::newRow("poppler, 600 dpi, pen display") << Renderer::Poppler << 600 << true;
    QTest::newRow("MuPDF, 150 dpi, plain tablet") << Renderer::Mupdf << 150 << false;
    QTest::newRow("MuPDF, 600 dpi, pen display") << Renderer::Mupdf << 600 << true;
}

// The ink is where the canvas export, scaled onto the mark, has it (within a pen width either
// way), inside it is exactly the pen's colour, and its edges blend over at most two pixels
// even at 600 dpi.
void tst_PdfViewerInk::savedInkIsWhereTheCanvasShowedIt()
{
    QFETCH(Renderer, renderer);
    QFETCH(int, dpi);
    QFETCH(bool, screen);
    writeSignature(screen);
    QVERIFY(openWith(1));
    QVERIFY(viewer->setSignImage(0, signImage, evidence));
    const QString path = save(QStringLiteral("ink.pdf"));
    QVERIFY(!path.isEmpty());
    const Raster r = render(renderer, path, dpi);
    QVERIFY(r.valid());

    // The canvas export as the mark shows it, at the rendering's resolution.
    const double k = dpi / 96.0;
    const QRect mark(int(std::lround(kArea.x() * k)), int(std::lround(kArea.y() * k)),
                     int(std::lround(kArea.width() * k)), int(std::lround(kArea.height() * k)));
    const QImage expected = signImage.scaled(mark.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    const int w = r.width, h = r.height;
    // Ink the canvas showed at all (its hairline tips are faint), and ink it showed solid.
    std::vector<char> rendered(size_t(w) * h, 0), shown(size_t(w) * h, 0), solid(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rendered[size_t(y) * w + x] = !near(r.at(x, y), 255, 255, 255, 100);
            const QPoint q(x - mark.x(), y - mark.y());
            const int alpha = expected.rect().contains(q) ? qAlpha(expected.pixel(q)) : 0;
            shown[size_t(y) * w + x] = alpha > 0;
            solid[size_t(y) * w + x] = alpha > 128;
        }
    const std::vector<int> toRendered = distanceTo(rendered, w, h), toShown = distanceTo(shown, w, h);
    // The largest pen: 8 screen pixels at full pressure, half the mark's scale.
    const int penWidth = int(std::ceil(8 * 0.5 * k)) + 1;
    long strayInk = 0, missingInk = 0, inkPixels = 0;
    for (size_t i = 0; i < rendered.size(); ++i) {
        inkPixels += rendered[i];
        strayInk += rendered[i] && toShown[i] > penWidth;
        missingInk += solid[i] && toRendered[i] > penWidth;
    }
    QVERIFY(inkPixels > 200);
    QCOMPARE(strayInk, 0L);
    QCOMPARE(missingInk, 0L);

    // Opaque ink: its body is the pen colour exactly.
    long penPixels = 0;
    for (uint32_t p : r.pixels)
        penPixels += isPen(p, 1);
    QVERIFY2(penPixels * 2 > inkPixels, qPrintable(QString("%1 of %2").arg(penPixels).arg(inkPixels)));

    // Edges: blended pixels lie within two pixels of the paper, so between paper and the pen
    // colour there are at most a couple of pixels of blending (a scaled picture blurs over more
    // as the resolution grows). Only where two strokes meet at a sharp angle may the thin
    // wedge of paper between them blend a few pixels deeper.
    std::vector<char> paper(size_t(w) * h, 0);
    for (size_t i = 0; i < paper.size(); ++i)
        paper[i] = isPaper(r.pixels[i]);
    const std::vector<int> toPaper = distanceTo(paper, w, h);
    long deep = 0;
    for (size_t i = 0; i < paper.size(); ++i)
        deep += !paper[i] && !isPen(r.pixels[i]) && toPaper[i] > 2;
    QVERIFY2(deep * 1000 <= inkPixels,
             qPrintable(QString("%1 pixels blended deep inside %2").arg(deep).arg(inkPixels)));
}

// A mark with only a signature carries no picture at all, and the copy is smaller than the
// same signature saved as its picture.
void tst_PdfViewerInk::aSignatureOnlyMarkHasNoImageAndCostsLess()
{
    writeSignature(true);
    QVERIFY(openWith(1));
    QVERIFY(viewer->setSignImage(0, signImage, evidence));
    const QString inkPath = save(QStringLiteral("vector.pdf"));
    QVERIFY(!inkPath.isEmpty());
    QVERIFY(fixtures::qpdfCheckClean(QFile::encodeName(inkPath).toStdString()));
    const fixtures::ToolResult images = fixtures::runTool("pdfimages", {"-list", inkPath});
    QCOMPARE(images.exitCode, 0);
    QCOMPARE(images.output.trimmed().split('\n').size(), 2);  // the header only

    QVERIFY(viewer->setSignImage(0, signImage, PenEvidence()));  // the picture route
    const QString picturePath = save(QStringLiteral("picture.pdf"));
    QVERIFY(!picturePath.isEmpty());
    const fixtures::ToolResult pictures = fixtures::runTool("pdfimages", {"-list", picturePath});
    QVERIFY(pictures.output.trimmed().split('\n').size() > 2);
    const qint64 vectorBytes = QFileInfo(inkPath).size() - document.size();
    const qint64 pictureBytes = QFileInfo(picturePath).size() - document.size();
    qInfo("signature as vector ink: %lld bytes, as its picture: %lld bytes", vectorBytes, pictureBytes);
    QVERIFY2(vectorBytes < pictureBytes, qPrintable(fileName(inkPath)));
}

void tst_PdfViewerInk::inkLiesOverTheFingerprint_data()
{
    QTest::addColumn<bool>("opaque");
    QTest::newRow("ink at 75 % like the fingerprint") << false;
    QTest::newRow("opaque ink") << true;
}

// Signature and fingerprint in one mark: the fingerprint stays a picture at 75 %, the ink is
// drawn over it, at 75 % or, with opaque ink, in the exact pen colour even over the print.
void tst_PdfViewerInk::inkLiesOverTheFingerprint()
{
    QFETCH(bool, opaque);
    const QColor red(200, 0, 0);
    writeSignature(true, red);
    QVERIFY(openWith(3));
    QVERIFY(viewer->setSignImage(0, signImage, evidence));
    QImage print(100, 175, QImage::Format_ARGB32);
    print.fill(QColor(0, 0, 255));
    QVERIFY(viewer->setFingerImage(0, print));
    viewer->setOpaqueInk(opaque);
    const QString path = save(QStringLiteral("both.pdf"));
    QVERIFY(!path.isEmpty());
    const fixtures::ToolResult images = fixtures::runTool("pdfimages", {"-list", path});
    QVERIFY(images.output.contains(QLatin1String(" image ")));

    const Raster r = render(Renderer::Poppler, path, 96);  // one pixel per page unit
    QVERIFY(r.valid());
    // Under the ink: the print at 75 % over paper, or paper.
    const double a = opaque ? 1.0 : 0.75;
    const auto over = [&](int under[3]) {
        return std::array<int, 3>{int(std::lround(a * red.red() + (1 - a) * under[0])),
                                  int(std::lround(a * red.green() + (1 - a) * under[1])),
                                  int(std::lround(a * red.blue() + (1 - a) * under[2]))};
    };
    int paper[3] = {255, 255, 255};
    int printed[3] = {64, 64, 255};
    const std::array<int, 3> onPaper = over(paper), onPrint = over(printed);
    // The print covers the middle of the mark at full height (100 / 175 of the stamp's height
    // wide); the ink crosses it.
    const QRect printArea(kArea.x() + (2 * kArea.width() - 200) / 4, kArea.y(), 100, kArea.height());
    long inkOnPaper = 0, inkOnPrint = 0, darkerThanInk = 0;
    for (int y = kArea.top(); y <= kArea.bottom(); ++y)
        for (int x = kArea.left(); x <= kArea.right(); ++x) {
            const uint32_t p = r.at(x, y);
            const bool onTheprint = printArea.adjusted(2, 2, -2, -2).contains(x, y);
            const std::array<int, 3>& ink = onTheprint ? onPrint : onPaper;
            if (near(p, ink[0], ink[1], ink[2], 3))
                ++(onTheprint ? inkOnPrint : inkOnPaper);
            // One coat only, where the ink crosses itself too.
            darkerThanInk += !printArea.adjusted(-2, -2, 2, 2).contains(x, y) && qGreen(p) < onPaper[1] - 3;
        }
    QVERIFY2(inkOnPaper > 200, qPrintable(QString::number(inkOnPaper)));
    QVERIFY2(inkOnPrint > 50, qPrintable(QString::number(inkOnPrint)));
    QCOMPARE(darkerThanInk, 0L);
}

void tst_PdfViewerInk::resultsWithoutReportsKeepTheirPicture_data()
{
    QTest::addColumn<bool>("brokenReports");
    QTest::newRow("restored from a picture, no reports") << false;
    QTest::newRow("reports whose mapping is broken") << true;
}

// A signature that came without its reports (restored from a picture), or whose reports
// cannot be drawn, is stamped as the picture, as before.
void tst_PdfViewerInk::resultsWithoutReportsKeepTheirPicture()
{
    QFETCH(bool, brokenReports);
    writeSignature(true);
    QVERIFY(openWith(1));
    PenEvidence broken = evidence;
    broken.deviceToImage[0] = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(viewer->setSignImage(0, signImage, brokenReports ? broken : PenEvidence()));
    const QString path = save(QStringLiteral("restored.pdf"));
    QVERIFY(!path.isEmpty());
    const fixtures::ToolResult images = fixtures::runTool("pdfimages", {"-list", path});
    QVERIFY(images.output.contains(QLatin1String(" image ")));
    const Raster r = render(Renderer::Poppler, path, 96);
    long ink = 0;
    for (int y = kArea.top(); y <= kArea.bottom(); ++y)
        for (int x = kArea.left(); x <= kArea.right(); ++x)
            ink += isPen(r.at(x, y), 40);
    QVERIFY(ink > 200);
}

QTEST_MAIN(tst_PdfViewerInk)
#include "tst_PdfViewerInk.moc"
