// A whole signing run through the main window on the simulated pen display, with two signature
// marks and sealing at the archive's level (validation data and a document time stamp) against
// a PKI, time-stamp server, OCSP responder and CRL made in the test on the loopback address.
// The copy is judged from outside once the responder is gone: two visible signatures at the
// ink in both renderers, a DSS and a document time stamp that openssl accepts, pdfsig and the
// program's own "--verify --trust" call everything valid.
#include "app/MainWindow.h"
#include "app/SealedSave.h"
#include "app/SignedCopy.h"
#include "config/DataDir.h"
#include "device/platform/SimPlatform.h"
#include "folvex.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/document/ToolRaster.h"
#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"
#include "viewer/PdfViewer.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {
// The slot first builds a small PKI with its servers, then signs two marks in a loop, saves once,
// stops the validation server and examines only the file that was written. Control runs through
// MainWindow by events and actions, while the checks use the program's PDF library, outside tools
// and finally the program itself as a separate process. The viewer's results, kept from before the
// save, supply the areas against which fields and ink are measured. The order matters:
// certificates need the server's address, and the server may stop only after the save.
const char* kTabletPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#7";

// Builds 13 bytes with the position in bytes 3 to 8 and the pressure in bytes 9 and 10, counted
// from zero. A pressure of 5500 is 0x157C and goes out as 7C 15.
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

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa". The texts searched for here cannot overlap themselves.
int countOf(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Tolerance 120 around black takes in the core of a stroke but not the faint edge pixels. It is
// also handed to fixtures::countOf as the test for each pixel, so both ink checks use one
// threshold.
bool dark(uint32_t p)
{
    return fixtures::near(p, 0, 0, 0, 120);
}
}  // namespace

class tst_MainWindowSealLongTerm : public QObject {
    Q_OBJECT

private slots:
    void twoSignaturesSealedForTheArchive()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("home")));
        qputenv("HOME", dir.filePath("home").toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(dataDir() + QStringLiteral("/setting.xml"));

        // Has to listen before the keys are made, because its address is passed into their making;
        // only afterwards can it be given the PKI to answer for.
        fixtures::ValidationServer validation;
        QVERIFY(validation.listening());
        fixtures::LongTermKeys pki;
        QVERIFY(QDir().mkpath(dir.filePath("pki")) && QDir().mkpath(dir.filePath("archive")));
        QVERIFY(fixtures::makeLongTermKeys(dir.filePath("pki").toStdString(), validation.baseUrl(), pki));
        validation.serve(pki);
        // Answers with the keys of the same PKI, so its stamps chain to the root that is trusted
        // at the end.
        fixtures::TimestampServer tsa(pki.keys);
        QVERIFY(tsa.listening());
        fixtures::SealKeys archive;  // only its evidence certificate is used
        QVERIFY(fixtures::makeSealKeys(dir.filePath("archive").toStdString(), archive));

        const QString document = dir.filePath("contract.pdf");
        QVERIFY(fixtures::writeFile(document.toStdString(), fixtures::a4Filled(1, 1, 1)));
        const QString saveDir = dir.filePath("signed");
        QVERIFY(QDir().mkpath(saveDir));
        setSignedCopyClock([] { return QDateTime(QDate(2026, 12, 31), QTime(10, 0, 0)); });
        // Refers to pki, which lives to the end of the function; the hook is cleared once the copy
        // has been written.
        setSealPasswordPrompt([&](QWidget*, const QString&, QString& password) {
            password = QString::fromStdString(pki.keys.password);
            return true;
        });

        sim::reset();
        sim::plug(sim::standardTablet(kTabletPath), false);
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SettingConfig s = window.currentSettings();
        s.defaultSaveDir = saveDir;
        s.soundEnabled = false;
        s.sealEnabled = true;
        s.stationCertificate = QString::fromStdString(pki.keys.stationP12);
        s.evidenceCertificate = QString::fromStdString(archive.evidenceCert);
        s.timestampServer = QString::fromStdString(tsa.url());
        // B-LTA is the PAdES level with embedded validation data and an archive time stamp, so it
        // needs the time-stamp server set just above.
        s.sealLevel = QStringLiteral("B-LTA");
        window.applySettings(s);
        QTRY_VERIFY(window.devices().currentTablet());

        bool cancelled = false;
        QVERIFY(window.openDocument(document, cancelled));
        auto* viewer = window.findChild<PdfViewer*>(QStringLiteral("Viewer"));
        auto* pdfWindow = window.findChild<PdfWindow*>();
        auto* signWindow = window.findChild<SignWindow*>();
        QVERIFY(viewer && pdfWindow && signWindow);
        SignViewer* canvas = signWindow->findChild<SignViewer*>();
        QVERIFY(canvas);
        // Two signature marks (viewer pixels at 144 dpi; 2/3 of that in page units).
        MarkList marks;
        // In page units this is (100, 300) with size 320 by 160, and the next mark is about (467,
        // 800) with size 280 by 140. They do not overlap, which the ink count relies on: a pixel
        // in both would be counted for each.
        marks.append(new MarkRecord{1, QRect(150, 450, 480, 240), 1});
        marks.append(new MarkRecord{1, QRect(700, 1200, 420, 210), 1});
        QVERIFY(viewer->addMarkAreas(marks, false));
        clearMarkList(marks);
        QVERIFY(QMetaObject::invokeMethod(&window, "slot_markAreaIdChanged"));

        window.findChild<QPushButton*>(QStringLiteral("btnSign"))->click();
        QTRY_VERIFY(pdfWindow->isVisible());

        // Each mark: the signature dialog, two strokes of pen reports, confirm.
        const SSDeviceContext device = window.devices().currentTablet()->context();
        for (int mark = 0; mark < 2; ++mark) {
            // The comma expression sends the event again on every poll, so an event that arrives
            // before the window is ready for the next mark does not stall the run.
            QTRY_VERIFY((window.slot_windowRCEvent(14), signWindow->isVisible()));
            // Reports and count start afresh for each mark. With 31 samples a stroke, the canvas
            // must reach exactly 62 again for the second mark, so strokes left over from the first
            // would fail the comparison.
            std::vector<sim::Bytes> reports;
            int sent = 0;
            auto stroke = [&](double x0, double y0, double x1, double y1) {
                const int steps = 30;
                for (int i = 0; i <= steps; ++i) {
                    const double t = double(i) / steps;
                    const uint32_t x = uint32_t((x0 + (x1 - x0) * t) * device.maxX);
                    const uint32_t y =
                        uint32_t((y0 + (y1 - y0) * t + 0.08 * std::sin(t * 2 * M_PI)) * device.maxY);
                    reports.push_back(penReport(0xA1, x, y, uint16_t(1500 + 4000 * std::sin(t * M_PI))));
                    ++sent;
                }
                // Ends the stroke; without it the next stroke's first sample would follow on from
                // this one with the pen still down.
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
            QTRY_COMPARE(samples(), sent);
            window.slot_windowRCEvent(3);  // confirm
            // Both results are expected from the first round on, so the size alone says nothing
            // about progress; the stamp image of this mark shows that it has been signed.
            QTRY_VERIFY(viewer->results().size() == 2 && !viewer->results().at(mark).stampImage.isNull());
            // The next round waits for the dialog to be visible, and one still open from this mark
            // would satisfy that too early.
            QTRY_VERIFY(!signWindow->isVisible());
        }
        // Taken before saving, so the later checks compare the file with the areas as they were
        // signed.
        const QVector<SignResult> results = viewer->results();
        {
            // Installed only for this block, so it answers the dialogs of the save and no others.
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
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen.first().text, QStringLiteral("文档已保存，是否立即查看?"));
        }
        const QString copy = saveDir + QStringLiteral("/contract_signed_20261231100000.pdf");
        QVERIFY(QFileInfo::exists(copy));
        // Shows that the responder was really asked during sealing; otherwise stopping it would
        // prove nothing.
        QVERIFY(validation.ocspAnswered() > 0);
        // From here on the issuing CA's responder and CRL are gone: the copy must speak for itself.
        validation.stop();
        setSealPasswordPrompt(nullptr);
        setSignedCopyClock(nullptr);
        const std::string file = copy.toStdString();
        const std::string bytes = fixtures::readFile(file);

        // Two visible signature fields, their widgets on the marks.
        PdfHandle* handle = OpenPdfFromFile(file.c_str());
        QVERIFY(handle);
        FolvexSignatureField fields[8];
        const int count = GetSignatureFields(handle, fields, 8);
        ClosePdf(handle);
        QCOMPARE(count, 3);  // the two signatures and the document time stamp
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(QString::fromUtf8(fields[i].name), QStringLiteral("Signature %1 (page 1)").arg(i + 1));
            const QRect area = results.at(i).area;
            // Fields are in points and areas in page units of 1/96 inch, so 0.75 converts: a mark
            // 320 units wide is a field of 240 points. No flip is applied to y, so both are
            // measured from the top. The tolerance of 1.5 units absorbs rounding.
            QVERIFY(std::abs(fields[i].x / 0.75 - area.x()) < 1.5 &&
                    std::abs(fields[i].y / 0.75 - area.y()) < 1.5 &&
                    std::abs(fields[i].width / 0.75 - area.width()) < 1.5);
        }
        // The ink at both marks in both renderers, nowhere else; none in the page itself.
        for (fixtures::Renderer renderer : {fixtures::Renderer::Poppler, fixtures::Renderer::Mupdf}) {
            // At 96 dpi one pixel is one page unit, so pixel coordinates can be tested against the
            // areas directly.
            const fixtures::Raster page = fixtures::renderWith(renderer, file, 0, 96);
            QVERIFY(page.valid());
            long outside = 0;
            QVector<long> inside(2, 0);
            for (int y = 0; y < page.height; ++y)
                for (int x = 0; x < page.width; ++x) {
                    if (!dark(page.at(x, y)))
                        continue;
                    bool in = false;
                    // The area is widened by one pixel on each side, since smoothing may spill a
                    // stroke's edge just over the border.
                    for (int i = 0; i < 2; ++i)
                        if (results.at(i).area.adjusted(-1, -1, 1, 1).contains(x, y)) {
                            ++inside[i];
                            in = true;
                        }
                    outside += in ? 0 : 1;
                }
            // The lower bound only shows that a real drawing is present; its exact size depends on
            // the renderer.
            QVERIFY2(inside[0] > 200 && inside[1] > 200, fixtures::rendererName(renderer));
            QCOMPARE(outside, 0L);
        }
        {
            QTemporaryDir bare;
            QProcess render;
            // Hiding annotations removes the signature widgets, so no dark pixel may remain if the
            // ink lives only in them. With -singlefile the output is p.ppm, without a page number.
            render.start("pdftoppm",
                         {"-hide-annotations", "-r", "96", "-singlefile", copy, bare.filePath("p")});
            QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
            QFile ppm(bare.filePath("p.ppm"));
            QVERIFY(ppm.open(QIODevice::ReadOnly));
            QCOMPARE(fixtures::countOf(fixtures::readPpm(ppm.readAll()), dark), 0L);
        }

        // Validation data and a document time stamp over the whole file, which openssl accepts.
        QVERIFY(bytes.find("/DSS") != std::string::npos);
        // Counted in the raw bytes. The signatures' own time stamps sit inside their signature
        // data and do not carry this subfilter name, so exactly one is expected.
        QCOMPARE(countOf(bytes, "/ETSI.RFC3161"), 1);
        std::string signedBytes, token;
        QVERIFY(fixtures::lastSignature(bytes, signedBytes, token));
        // The token is stored as hex between angle brackets, two characters a byte: 5000 bytes
        // take 10002. Together with the signed bytes this must fit in the file; it may be less, as
        // the space reserved for the token can be padded.
        QCOMPARE(signedBytes.size() + 2 * token.size() + 2 <= bytes.size(), true);
        const std::string data = dir.filePath("lta.data").toStdString(),
                          tokenFile = dir.filePath("lta.token").toStdString(),
                          chain = dir.filePath("tsa-chain.pem").toStdString();
        QVERIFY(fixtures::writeFile(data, signedBytes) && fixtures::writeFile(tokenFile, token));
        // PEM files can simply be joined. These two certificates are passed as untrusted helpers
        // for building the chain, so trust still rests on the root alone.
        QVERIFY(fixtures::writeFile(
            chain, fixtures::readFile(pki.issuingCert) + fixtures::readFile(pki.keys.tsaCert)));
        std::string said;
        // -token_in tells openssl that the input is the bare token and not a whole time-stamp
        // response.
        QVERIFY2(fixtures::runTool({"openssl", "ts", "-verify", "-data", data, "-in", tokenFile, "-token_in",
                                    "-CAfile", pki.rootCert, "-untrusted", chain},
                                   &said) == 0,
                 said.c_str());

        // Both marks hold signatures only: no picture anywhere, the ink is the widgets' vector
        // drawing (no blank fingerprint layer under it).
        std::string images;
        // The type column is matched with spaces around it, so that part of another word is not
        // counted.
        fixtures::runTool({"pdfimages", "-list", file}, &images);
        QVERIFY2(countOf(images, " image ") == 0 && countOf(images, " smask ") == 0, images.c_str());

        // pdfsig: both signatures valid (it lists the document time stamp without judging it).
        std::string pdfsig;
        fixtures::runTool({"pdfsig", "-nocert", file}, &pdfsig);
        QVERIFY2(countOf(pdfsig, "Signature is Valid") == 2 && pdfsig.find("Invalid") == std::string::npos &&
                     countOf(pdfsig, "Signature Type: ETSI.CAdES.detached") == 2,
                 pdfsig.c_str());
        QVERIFY2(pdfsig.find("Signature Field Name: Signature 1 (page 1)") != std::string::npos &&
                     pdfsig.find("Signature Field Name: Signature 2 (page 1)") != std::string::npos,
                 pdfsig.c_str());

        // The program itself, trusting the test's root only, with the responder stopped.
        QProcess program;
        // Built from the system environment so that the search path and the test's home stay.
        // Without the display variables the program has to do its checking with no screen, and it
        // does not inherit the platform plugin chosen for the test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        // Error output joins the report, so a failure message shows everything the program said.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PENVORA_BINARY_DIR "/penvora"),
                      {"--verify", copy, "--trust", QString::fromStdString(pki.rootCert)});
        QVERIFY(program.waitForFinished(60000));
        const QString report = QString::fromLocal8Bit(program.readAll());
        // The exit status is looked at first, as the exit code means nothing after a crash.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(report));
        QVERIFY2(report.count(QStringLiteral("(ETSI.CAdES.detached): valid")) == 2, qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("(ETSI.RFC3161): valid")), qPrintable(report));
        QVERIFY2(report.count(QStringLiteral("Pen evidence: 1 file")) == 2, qPrintable(report));
        // Each signature has a time stamp of its own from the trusted authority.
        QVERIFY2(report.count(QRegularExpression(QStringLiteral("  Time stamp: .* \\(trusted\\)\n"))) == 2,
                 qPrintable(report));
    }
};

QTEST_MAIN(tst_MainWindowSealLongTerm)
#include "tst_MainWindowSealLongTerm.moc"
