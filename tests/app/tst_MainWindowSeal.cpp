// A whole signing run through the main window with sealing and pen evidence configured: the
// simulated tablet's pen reports draw a signature in the handwriting dialog, "保存文档" writes
// the sealed copy, and the copy is judged from outside: pdfsig and the verify report call it
// valid, and the evidence, decrypted with the archive's key, holds every report the tablet
// sent, at the places where the rendered stamp shows the ink.
#include "app/MainWindow.h"
#include "app/SealedSave.h"
#include "app/SignedCopy.h"
#include "app/Verify.h"
#include "config/DataDir.h"
#include "device/platform/SimPlatform.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {
// One slot plays the whole run in order: make keys and a document in a temporary folder, install a
// fixed clock and a password prompt, plug in the tablet, sign, save, then judge the saved file.
// The pen reports built here are counted while they are sent, and that count is compared with what
// the canvas holds and later with what comes out of the decrypted evidence. The settings location
// has to be redirected before the window exists, and the clock and prompt have to be in place
// before the save. Both hooks are cleared at the end.
const char* kTabletPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#7";

// Coordinates go out as three bytes and pressure as two, lowest byte first: x = 0x012345 becomes
// 45 23 01. Bits of a coordinate above the 24th are dropped, so callers stay below that. The
// strokes below use status 0xA1 while drawing and 0xA0 with zero pressure for the closing report.
sim::Bytes penReport(uint8_t status, uint32_t x, uint32_t y, uint16_t pressure)
{
    return sim::Bytes{0x09,
                      0x41,
                      status,
                      uint8_t(x),
                      uint8_t(x >> 8),
                      uint8_t(x >> 16),
                      uint8_t(y),
                      uint8_t(y >> 8),
                      uint8_t(y >> 16),
                      uint8_t(pressure),
                      uint8_t(pressure >> 8),
                      0,
                      0};
}
}  // namespace

class tst_MainWindowSeal : public QObject {
    Q_OBJECT

private slots:
    void sealedRun()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("home")));
        // Home and test mode are switched before dataDir() is first asked, so the settings file
        // removed below, and the one the window works with, are the test's and not the user's.
        qputenv("HOME", dir.filePath("home").toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(dataDir() + QStringLiteral("/setting.xml"));
        fixtures::SealKeys keys;
        QVERIFY(fixtures::makeSealKeys(dir.path().toStdString(), keys));
        const QString document = dir.filePath("contract.pdf");
        QVERIFY(fixtures::writeFile(document.toStdString(), fixtures::a4Filled(1, 1, 1)));
        const QString saveDir = dir.filePath("signed");
        QVERIFY(QDir().mkpath(saveDir));
        // A fixed time makes the name of the copy predictable: 10:00:00 on 31 December 2026
        // becomes the suffix 20261231100000 expected below.
        setSignedCopyClock([] { return QDateTime(QDate(2026, 12, 31), QTime(10, 0, 0)); });
        int prompts = 0;
        // The lambda holds references to keys and prompts, so both must outlive it; the hook is
        // reset before the function ends. Counting the calls lets the test show that one save asks
        // for the password once.
        setSealPasswordPrompt([&](QWidget*, const QString&, QString& password) {
            ++prompts;
            password = QString::fromStdString(keys.password);
            return true;
        });

        sim::reset();
        sim::plug(sim::standardTablet(kTabletPath), false);
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Starts from the window's current settings, so only the fields named here differ from
        // what it already uses.
        SettingConfig s = window.currentSettings();
        s.defaultSaveDir = saveDir;
        s.soundEnabled = false;
        s.sealEnabled = true;
        s.stationCertificate = QString::fromStdString(keys.stationP12);
        s.evidenceCertificate = QString::fromStdString(keys.evidenceCert);
        window.applySettings(s);
        // The tablet turns up through the event loop, and its context is read through this pointer
        // later, so the test waits for it here.
        QTRY_VERIFY(window.devices().currentTablet());

        bool cancelled = false;
        QVERIFY(window.openDocument(document, cancelled));
        auto* viewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
        auto* pdfWindow = window.findChild<PdfWindow*>();
        auto* signWindow = window.findChild<SignWindow*>();
        QVERIFY(viewer && pdfWindow && signWindow);
        SignViewer* canvas = signWindow->findChild<SignViewer*>();
        QVERIFY(canvas);
        MarkList marks;
        marks.append(new MarkRecord{1, QRect(400, 600, 480, 240), 1});  // viewer pixels
        QVERIFY(viewer->addMarkAreas(marks, false));
        clearMarkList(marks);
        // Called by name through the meta-object system; invokeMethod returns false if no such
        // slot exists, so a renamed slot fails here and not as a puzzling timeout later.
        QVERIFY(QMetaObject::invokeMethod(&window, "slot_markAreaIdChanged"));

        window.findChild<QPushButton*>(QStringLiteral("btnSign"))->click();
        QTRY_VERIFY(pdfWindow->isVisible());
        window.slot_windowRCEvent(14);
        QTRY_VERIFY(signWindow->isVisible());

        // Two strokes over the tablet's surface (no screen of its own here: the whole surface
        // is the canvas), pressure rising and falling.
        const SSDeviceContext device = window.devices().currentTablet()->context();
        std::vector<sim::Bytes> reports;
        int sent = 0;
        // Start and end are fractions of the tablet's surface, so the shape does not depend on its
        // resolution. The loop includes both ends, giving 41 samples a stroke and 82 for the two.
        // Pressure is 1500 at the ends and 5500 in the middle.
        auto stroke = [&](double x0, double y0, double x1, double y1) {
            const int steps = 40;
            for (int i = 0; i <= steps; ++i) {
                const double t = double(i) / steps;
                const uint32_t x = uint32_t((x0 + (x1 - x0) * t) * device.maxX);
                // One full sine period bends the line without moving its ends. A quarter of the
                // way along the first stroke, y is 0.4 + 0.05 + 0.08 = 0.53 of the height.
                const uint32_t y =
                    uint32_t((y0 + (y1 - y0) * t + 0.08 * std::sin(t * 2 * M_PI)) * device.maxY);
                reports.push_back(penReport(0xA1, x, y, uint16_t(1500 + 4000 * std::sin(t * M_PI))));
                ++sent;
            }
            // The lift repeats the end point with no pressure and separates the strokes. It is
            // left out of the count because the canvas is expected to keep no sample for it.
            reports.push_back(penReport(0xA0, uint32_t(x1 * device.maxX), uint32_t(y1 * device.maxY), 0));
        };
        stroke(0.15, 0.4, 0.55, 0.6);
        stroke(0.6, 0.3, 0.85, 0.5);
        sim::feed(kTabletPath, reports);
        auto samples = [&] {
            int n = 0;
            for (const auto& st : canvas->penEvidence().strokes)
                n += st.size();
            return n;
        };
        // Equality catches lost and doubled reports alike. Confirming before this holds could
        // leave the last reports out of the signature.
        QTRY_COMPARE(samples(), sent);

        window.slot_windowRCEvent(3);  // confirm
        // The emptiness test comes first because first() must not be called on an empty list; the
        // image is awaited as well, since a result can be there before its stamp.
        QTRY_VERIFY(!viewer->results().isEmpty() && !viewer->results().first().stampImage.isNull());
        QCOMPARE(viewer->results().first().penEvidence.strokes.size(), 2);
        {
            // Must exist before the save is triggered, because the message box blocks inside
            // trigger() until something answers it. Answering "否" declines to open the copy; a box
            // without that button is dismissed.
            ModalAnswerer answerer([](QWidget* m) {
                if (auto* box = qobject_cast<QMessageBox*>(m))
                    for (QAbstractButton* b : box->buttons())
                        if (b->text() == QStringLiteral("否")) {
                            b->click();
                            return;
                        }
                ModalAnswerer::dismiss(m);
            });
            for (QToolButton* b : window.findChildren<QToolButton*>())
                if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("SaveDoc"))
                    b->defaultAction()->trigger();
            // One box seen also shows that the loop found the save action: with no match the list
            // would be empty.
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen.first().text, QStringLiteral("文档已保存，是否立即查看?"));
        }
        QCOMPARE(prompts, 1);
        const QString copy = saveDir + QStringLiteral("/contract_signed_20261231100000.pdf");
        // Hidden files are listed too, so a leftover temporary file beside the copy would fail the
        // comparison.
        QCOMPARE(QDir(saveDir).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(copy).fileName()});

        QString report, errors;
        QTextStream out(&report), err(&errors);
        QCOMPARE(verifySignedFile(copy, {QString::fromStdString(keys.caCert)}, QString(), out, err), 0);
        QVERIFY2(report.contains("Covers: the whole file") && report.contains("Pen evidence: 1 file"),
                 qPrintable(report));
        std::string pdfsig;
        // With -nocert pdfsig skips the certificate check, which the test's own CA could not pass,
        // and judges the signature itself.
        fixtures::runTool({"pdfsig", "-nocert", copy.toStdString()}, &pdfsig);
        QVERIFY2(pdfsig.find("Signature is Valid") != std::string::npos &&
                     pdfsig.find("Total document signed") != std::string::npos &&
                     pdfsig.find("ETSI.CAdES.detached") != std::string::npos,
                 pdfsig.c_str());

        const std::string p7m = dir.filePath("e.p7m").toStdString(),
                          json = dir.filePath("e.json").toStdString();
        // The attachment is fetched by name, so this also checks the name it was stored under.
        QCOMPARE(fixtures::runTool(
                     {"pdfdetach", "-savefile", "penvora-evidence-1.p7m", "-o", p7m, copy.toStdString()}),
                 0);
        QCOMPARE(fixtures::runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", p7m, "-recip",
                                    keys.evidenceCert, "-inkey", keys.evidenceKey, "-out", json}),
                 0);
        const std::string plain = fixtures::readFile(json);
        PenEvidence evidence;
        QRect area;
        QVERIFY(
            readPenEvidenceDocument(QByteArray(plain.data(), int(plain.size())), evidence, nullptr, &area));
        QCOMPARE(evidence.model, QStringLiteral("KT07"));
        QCOMPARE(evidence.maxX, device.maxX);
        QCOMPARE(evidence.strokes.size(), 2);
        QCOMPARE(evidence.strokes[0].size() + evidence.strokes[1].size(), sent);
        // The mapping below starts from this area, so it has to be the one the viewer signed.
        QCOMPARE(area, viewer->results().first().area);

        // Redrawn onto the rendered page (96 dpi, a pixel per page unit), each stroke's
        // reports are on the stamp's ink, and its endpoints inside the signature's area.
        const fixtures::Raster page = fixtures::renderFile(copy.toStdString(), 0, 96.0);
        QVERIFY(page.valid());
        const double* t = evidence.deviceToImage;
        int onInk = 0, total = 0;
        for (const QVector<PenSample>& st : evidence.strokes) {
            for (const PenSample& p : st) {
                // deviceToImage is an affine matrix of six numbers stored column by column, the
                // last two being the shift. It takes tablet units to pixels of the signature
                // image.
                const double ix = t[0] * p.x + t[2] * p.y + t[4], iy = t[1] * p.x + t[3] * p.y + t[5];
                // Scales from image pixels to the area on the page: in an image twice as wide as
                // the area, ix = 100 lies 50 units right of its left edge.
                const QPointF q(area.x() + ix * area.width() / evidence.imageSize.width(),
                                area.y() + iy * area.height() / evidence.imageSize.height());
                QVERIFY(QRectF(area).contains(q));
                // A sample counts as on ink if any pixel in the 5 by 5 block around it is dark.
                // This allows for rounding to whole pixels and for the soft edges of thin lines,
                // hence the wide tolerance of 160.
                bool ink = false;
                for (int dy = -2; dy <= 2 && !ink; ++dy)
                    for (int dx = -2; dx <= 2 && !ink; ++dx)
                        ink = fixtures::near(page.at(int(q.x()) + dx, int(q.y()) + dy), 0, 0, 0, 160);
                onInk += ink;
                ++total;
            }
        }
        QVERIFY2(onInk == total, qPrintable(QStringLiteral("%1 of %2 reports on ink").arg(onInk).arg(total)));
        // The prompt refers to local variables that end with this function, so it must not stay
        // installed.
        setSealPasswordPrompt(nullptr);
        setSignedCopyClock(nullptr);
    }
};

QTEST_MAIN(tst_MainWindowSeal)
#include "tst_MainWindowSeal.moc"
