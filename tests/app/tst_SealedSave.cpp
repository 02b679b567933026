// Saving the signed copy sealed: a signature drawn on the ink canvas goes into the viewer
// with its pen evidence, the copy is written and sealed in one step, and what comes out is
// judged from outside: pdfsig and "penvora --verify" call it valid, the evidence decrypts
// with the archive's key to the strokes that are in the rendered stamp, and every failure
// leaves no file under the copy's name. Also the password dialog and the verify report.
#include "app/SealPasswordDlg.h"
#include "app/SealedSave.h"
#include "app/Verify.h"
#include "common/MarkKind.h"
#include "folvex.h"
#include "signer/SignViewer.h"
#include "viewer/PdfViewer.h"

#include "tests/support/PageRaster.h"
#include "tests/support/PdfFixtures.h"
#include "tests/support/SealKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>

namespace {

constexpr uint32_t kMaxX = 10000;
constexpr uint32_t kMaxY = 6000;

std::shared_ptr<SSPenDataPacket> pen(int32_t status, uint32_t x, uint32_t y, uint16_t pressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->status = status;
    p->x = x;
    p->y = y;
    p->pressure = pressure;
    return p;
}

QString entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(QLatin1Char(' '));
}

}  // namespace

class tst_SealedSave : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    fixtures::SealKeys keys;
    QString source;
    const QRect area = QRect(96, 192, 300, 150);  // page units on page 1
    int prompts = 0;
    QString answer;  // the password the stand-in dialog gives; null cancels

    QString path(const QString& name) const { return dir.filePath(name); }

    SettingConfig sealing() const
    {
        SettingConfig s;
        s.sealEnabled = true;
        s.stationCertificate = QString::fromStdString(keys.stationP12);
        s.evidenceCertificate = QString::fromStdString(keys.evidenceCert);
        return s;
    }

    // A signature drawn on the ink canvas as two strokes: its image and its pen evidence.
    static bool drawSignature(QImage& ink, PenEvidence& evidence)
    {
        SignViewer canvas;
        canvas.resize(620, 350);
        canvas.show();
        SignViewer::resetStrokeState();
        quint32 now = 1000;
        canvas.setClock([&now] { return now; });
        SSDeviceContext device;
        device.productName = QStringLiteral("Sim Pad");
        device.serialNumber = QStringLiteral("SIM-1");
        device.maxX = kMaxX;
        device.maxY = kMaxY;
        device.maxPressure = 1023;
        canvas.setDeviceContext(device);
        canvas.setPenWidthRange(1, 8);
        const auto stroke = [&](QPoint from, QPoint to) {
            for (int i = 0; i <= 20; ++i) {
                const QPointF p = from + (to - from) * (i / 20.0);
                canvas.handlePenPacket(pen(SSPenDataPacket::TipDown, uint32_t(p.x() * kMaxX / 620),
                                           uint32_t(p.y() * kMaxY / 350), 900));
                now += 5;
            }
            canvas.handlePenPacket(pen(SSPenDataPacket::InRange, 0, 0, 0));
            now += 250;
        };
        stroke({60, 80}, {300, 250});
        stroke({350, 60}, {560, 120});
        if (!canvas.exportImage(ink, 0, 0, true))
            return false;
        evidence = canvas.penEvidence();
        return true;
    }

    // A viewer on the source with one signature, drawn on the ink canvas as two strokes.
    std::unique_ptr<PdfViewer> signedViewer(QString document = QString())
    {
        if (document.isEmpty())
            document = source;
        auto viewer = std::make_unique<PdfViewer>();
        SignResult r;
        r.page = 1;
        r.area = area;
        r.kind = 1;
        if (!viewer->openFile(document, QVector<SignResult>{r}, 144))
            return nullptr;
        QImage ink;
        PenEvidence evidence;
        if (!drawSignature(ink, evidence) || !viewer->setSignImage(0, ink, evidence))
            return nullptr;
        return viewer;
    }

    int verifyExit(const QString& file, QString* text = nullptr)
    {
        QString out, err;
        QTextStream o(&out), e(&err);
        // The test CA is the anchor of the station certificate.
        const int status = verifySignedFile(file, {QString::fromStdString(keys.caCert)}, QString(), o, e);
        if (text)
            *text = out + err;
        return status;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        QVERIFY(fixtures::makeSealKeys(dir.path().toStdString(), keys));
        source = path("contract.pdf");
        QVERIFY(fixtures::writeFile(source.toStdString(), fixtures::a4Filled(1, 1, 1)));
        setSealPasswordPrompt([this](QWidget*, const QString&, QString& password) {
            ++prompts;
            if (answer.isNull())
                return false;
            password = answer;
            return true;
        });
    }

    void init()
    {
        forgetSealPassword();
        prompts = 0;
        answer = QString::fromStdString(keys.password);
        QFile::remove(path("out.pdf"));
    }

    // The whole way: the sealed copy is valid, and its evidence is the signer's strokes.
    void sealedCopyCarriesTheStrokes()
    {
        auto viewer = signedViewer();
        QVERIFY(viewer);
        const QString out = path("out.pdf");
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, sealing(), out), SignedCopyOutcome::Saved);
        QCOMPARE(entriesOf(dir.path()).count(QStringLiteral(".pdf")), 2);  // source and copy only
        QString report;
        QCOMPARE(verifyExit(out, &report), 0);
        QVERIFY2(report.contains("Signature 1 (ETSI.CAdES.detached): valid"), qPrintable(report));
        QVERIFY2(report.contains("Covers: the whole file"), qPrintable(report));
        QVERIFY2(report.contains("Pen evidence: 1 file"), qPrintable(report));
        std::string pdfsig;
        fixtures::runTool({"pdfsig", "-nocert", out.toStdString()}, &pdfsig);
        QVERIFY2(pdfsig.find("Signature is Valid") != std::string::npos, pdfsig.c_str());
        QVERIFY2(pdfsig.find("Total document signed") != std::string::npos, pdfsig.c_str());

        // The archive's key opens the evidence.
        const std::string p7m = path("e.p7m").toStdString(), json = path("e.json").toStdString();
        QCOMPARE(fixtures::runTool(
                     {"pdfdetach", "-savefile", "penvora-evidence-1.p7m", "-o", p7m, out.toStdString()}),
                 0);
        std::string output;
        QVERIFY2(fixtures::runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", p7m, "-recip",
                                    keys.evidenceCert, "-inkey", keys.evidenceKey, "-out", json},
                                   &output) == 0,
                 output.c_str());
        PenEvidence evidence;
        int page = 0;
        QRect where;
        QByteArray hash;
        const std::string plain = fixtures::readFile(json);
        EvidenceBinding binding;
        QVERIFY(readPenEvidenceDocument(QByteArray(plain.data(), int(plain.size())), evidence, &page, &where,
                                        &hash, &binding));
        QCOMPARE(page, 1);
        // Bound to this copy's seal and to the document as it was opened, and to nothing else.
        const QByteArray copy = QByteArray::fromStdString(fixtures::readFile(out.toStdString()));
        // The signature is the visible field over its mark.
        const QString field = QStringLiteral("Signature 1 (page 1)");
        QCOMPARE(binding.fieldName, field);
        QCOMPARE(binding.documentLength, qint64(viewer->fileData().size()));
        QVERIFY(evidenceBelongsTo(binding, copy, field));
        QVERIFY(!evidenceBelongsTo(binding, copy, QStringLiteral("Signature 2 (page 1)")));
        QVERIFY(!evidenceBelongsTo(binding, QByteArray::fromStdString(fixtures::a4Page()), field));
        QCOMPARE(where, area);
        QCOMPARE(evidence.model, QStringLiteral("Sim Pad"));
        QCOMPARE(evidence.serial, QStringLiteral("SIM-1"));
        QCOMPARE(evidence.maxX, kMaxX);
        QCOMPARE(evidence.strokes.size(), 2);
        QCOMPARE(evidence.strokes[0].size(), 21);
        QCOMPARE(evidence.strokes[1].first().timeMs, 355u);
        // The hash names the stamp that was put on the page.
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && viewer->results().at(0).stampImage.save(&buffer, "PNG"));
        QCOMPARE(hash, QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());

        // Redrawn on the rendered page (96 dpi: one pixel per page unit), every report of
        // both strokes is on the stamp's ink and inside the signature's area.
        const fixtures::Raster page1 = fixtures::renderFile(out.toStdString(), 0, 96.0);
        QVERIFY(page1.valid());
        const double* t = evidence.deviceToImage;
        for (const QVector<PenSample>& stroke : evidence.strokes) {
            for (const PenSample& s : stroke) {
                const double ix = t[0] * s.x + t[2] * s.y + t[4], iy = t[1] * s.x + t[3] * s.y + t[5];
                const QPointF p(where.x() + ix * where.width() / evidence.imageSize.width(),
                                where.y() + iy * where.height() / evidence.imageSize.height());
                QVERIFY(QRectF(where).contains(p));
                bool dark = false;
                for (int dy = -2; dy <= 2 && !dark; ++dy)
                    for (int dx = -2; dx <= 2 && !dark; ++dx)
                        dark = fixtures::near(page1.at(int(p.x()) + dx, int(p.y()) + dy), 0, 0, 0, 120);
                QVERIFY2(dark, qPrintable(QStringLiteral("no ink at %1, %2").arg(p.x()).arg(p.y())));
            }
        }
        // The password was asked once and is remembered for the next save.
        QCOMPARE(prompts, 1);
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, sealing(), path("again.pdf")),
                 SignedCopyOutcome::Saved);
        QCOMPARE(prompts, 1);
        QFile::remove(path("again.pdf"));
    }

    // A run's marks as the seal writes them: each handwritten signature a signature field of its
    // own over its mark (the document's empty field where a mark lies on one, keeping its
    // name), each with its own evidence; a fingerprint stays a stamp on the page, also beside a
    // signature. The verifier trusts every signature, pdfsig calls each valid.
    void signaturesBecomeFieldsAndFingerprintsStayStamps()
    {
        // A white A4 page with the empty signature field "client" at [100 100 300 160]: on
        // the displayed page (133, 909) and 267 x 80 page units.
        const std::string fieldDocument = [] {
            std::string pdf = "%PDF-1.4\n";
            const std::vector<std::string> bodies = {
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T (client) /Rect [100 100 300 160] /F 4 /P 3 0 R "
                ">>"};
            std::vector<size_t> offsets;
            for (size_t i = 0; i < bodies.size(); ++i) {
                offsets.push_back(pdf.size());
                pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
            }
            const size_t xref = pdf.size();
            pdf += "xref\n0 5\n0000000000 65535 f \n";
            for (size_t offset : offsets)
                pdf += QByteArray::number(qulonglong(offset)).rightJustified(10, '0').toStdString() +
                       " 00000 n \n";
            pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
            return pdf;
        }();
        const QString document = path("with-field.pdf");
        QVERIFY(fixtures::writeFile(document.toStdString(), fieldDocument));
        struct Mark {
            QRect area;
            int kind;
        };
        const QVector<Mark> marks = {{QRect(133, 909, 267, 80), 1},   // over the field
                                     {QRect(96, 192, 300, 150), 1},   // a signature
                                     {QRect(500, 192, 150, 150), 2},  // a fingerprint
                                     {QRect(96, 500, 300, 150), 3}};  // both
        QVector<SignResult> results;
        for (const Mark& m : marks) {
            SignResult r;
            r.page = 1;
            r.area = m.area;
            r.kind = m.kind;
            results.append(r);
        }
        PdfViewer viewer;
        QVERIFY(viewer.openFile(document, results, 144));
        QImage ink;
        PenEvidence evidence;
        QVERIFY(drawSignature(ink, evidence));
        QImage finger(200, 200, QImage::Format_ARGB32);
        finger.fill(QColor(0, 0, 255));
        QVERIFY(viewer.setSignImage(0, ink, evidence));
        QVERIFY(viewer.setSignImage(1, ink, evidence));
        QVERIFY(viewer.setFingerImage(2, finger));
        QVERIFY(viewer.setSignImage(3, ink, evidence));
        QVERIFY(viewer.setFingerImage(3, finger));

        const QString out = path("run.pdf");
        QCOMPARE(saveSignedCopyFile(nullptr, viewer, sealing(), out), SignedCopyOutcome::Saved);

        // The fields: the document's own, signed under its name, and one new one per further
        // signature, each over its mark; none for the fingerprint.
        PdfHandle* handle = OpenPdfFromFile(QFile::encodeName(out).constData());
        QVERIFY(handle);
        FolvexSignatureField fields[8];
        const int count = GetSignatureFields(handle, fields, 8);
        ClosePdf(handle);
        QCOMPARE(count, 3);
        const QStringList expected = {"client", "Signature 1 (page 1)", "Signature 2 (page 1)"};
        const QVector<int> markOf = {0, 1, 3};
        for (int i = 0; i < count; ++i) {
            QCOMPARE(QString::fromUtf8(fields[i].name), expected[i]);
            QVERIFY(fields[i].isSigned);
            const QRectF area = marks[markOf[i]].area;
            const QRectF widget(fields[i].x / 0.75, fields[i].y / 0.75, fields[i].width / 0.75,
                                fields[i].height / 0.75);
            QVERIFY2(std::abs(widget.x() - area.x()) < 1.5 && std::abs(widget.y() - area.y()) < 1.5 &&
                         std::abs(widget.width() - area.width()) < 1.5,
                     qPrintable(expected[i]));
        }
        QString report;
        QCOMPARE(verifyExit(out, &report), 0);
        QVERIFY2(report.contains("All 3 signatures are valid."), qPrintable(report));
        std::string pdfsig;
        fixtures::runTool({"pdfsig", "-nocert", out.toStdString()}, &pdfsig);
        int valid = 0;
        for (size_t at = pdfsig.find("Signature is Valid"); at != std::string::npos;
             at = pdfsig.find("Signature is Valid", at + 1))
            ++valid;
        QVERIFY2(valid == 3, pdfsig.c_str());

        // Each evidence is bound to its own signature's field.
        for (int i = 1; i <= 3; ++i) {
            const std::string p7m = path("run-e.p7m").toStdString(), json = path("run-e.json").toStdString();
            const std::string name = "penvora-evidence-" + std::to_string(i) + ".p7m";
            QCOMPARE(fixtures::runTool({"pdfdetach", "-savefile", name, "-o", p7m, out.toStdString()}), 0);
            QCOMPARE(fixtures::runTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", p7m, "-recip",
                                        keys.evidenceCert, "-inkey", keys.evidenceKey, "-out", json}),
                     0);
            const std::string plain = fixtures::readFile(json);
            PenEvidence read;
            EvidenceBinding binding;
            QVERIFY(readPenEvidenceDocument(QByteArray(plain.data(), int(plain.size())), read, nullptr,
                                            nullptr, nullptr, &binding));
            QCOMPARE(binding.fieldName, expected[i - 1]);
        }

        // Without its annotations the page shows the fingerprints and no ink: the ink is drawn
        // by the widgets alone. With them, the ink is in every signature's mark.
        QTemporaryDir plain;
        QProcess render;
        render.start("pdftoppm",
                     {"-hide-annotations", "-r", "96", "-singlefile", out, plain.filePath("bare")});
        QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
        QImage bare(plain.filePath("bare.ppm"));
        QVERIFY(!bare.isNull());
        const fixtures::Raster shown = fixtures::renderFile(out.toStdString(), 0, 96.0);
        QVERIFY(shown.valid());
        const auto count_ = [](const QRect& area, const std::function<bool(int, int)>& match) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += match(x, y) ? 1 : 0;
            return n;
        };
        for (const Mark& m : marks) {
            const int bareInk = count_(m.area, [&](int x, int y) {
                const QRgb p = bare.pixel(x, y);
                return qRed(p) < 120 && qGreen(p) < 120 && qBlue(p) < 120;
            });
            const int bareBlue = count_(m.area, [&](int x, int y) {
                const QRgb p = bare.pixel(x, y);
                return qBlue(p) > 200 && qRed(p) < 150;
            });
            const int shownInk =
                count_(m.area, [&](int x, int y) { return fixtures::near(shown.at(x, y), 0, 0, 0, 120); });
            QCOMPARE(bareInk, 0);
            QCOMPARE(bareBlue > 100, MarkKind::wantsFingerprint(m.kind));
            QCOMPARE(shownInk > 100, MarkKind::wantsSignature(m.kind));
        }
    }

    // Without an evidence certificate no pen data leaves memory; without sealing the copy is
    // the plain stamped copy.
    void whatIsWrittenFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("seal");
        QTest::addColumn<bool>("evidence");
        QTest::addColumn<int>("signatures");
        QTest::addColumn<int>("evidenceFiles");
        QTest::newRow("sealed without an evidence certificate: no pen data") << true << false << 1 << 0;
        QTest::newRow("not sealed: no signature, no pen data") << false << true << 0 << 0;
    }
    void whatIsWrittenFollowsTheSettings()
    {
        QFETCH(bool, seal);
        QFETCH(bool, evidence);
        QFETCH(int, signatures);
        QFETCH(int, evidenceFiles);
        auto viewer = signedViewer();
        QVERIFY(viewer);
        SettingConfig settings = sealing();
        settings.sealEnabled = seal;
        if (!evidence)
            settings.evidenceCertificate.clear();
        const QString out = path("out.pdf");
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, settings, out), SignedCopyOutcome::Saved);
        const QByteArray name = QFile::encodeName(out);
        QCOMPARE(VerifyPdfSignatures(name.constData(), nullptr, 0), signatures);
        std::string list;
        fixtures::runTool({"pdfdetach", "-list", out.toStdString()}, &list);
        QCOMPARE(int(list.find("penvora-evidence") != std::string::npos), evidenceFiles);
        QCOMPARE(prompts, seal ? 1 : 0);
        // The stamp is there either way.
        const fixtures::Raster page1 = fixtures::renderFile(out.toStdString(), 0, 96.0);
        QVERIFY(fixtures::countOf(page1, [](uint32_t p) { return fixtures::near(p, 0, 0, 0, 120); }) > 100);
    }

    // Every failure leaves nothing under the copy's name and no unsealed copy beside it.
    void failuresLeaveNoCopy_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<int>("outcome");
        QTest::newRow("the operator cancels the password") << "cancel" << int(SignedCopyOutcome::Cancelled);
        QTest::newRow("a wrong password") << "password" << int(SignedCopyOutcome::SealFailed);
        QTest::newRow("no station certificate configured")
            << "no station" << int(SignedCopyOutcome::SealFailed);
        QTest::newRow("the station certificate is missing")
            << "missing station" << int(SignedCopyOutcome::SealFailed);
        QTest::newRow("the evidence certificate is unusable")
            << "bad evidence" << int(SignedCopyOutcome::SealFailed);
        QTest::newRow("the folder cannot be written") << "folder" << int(SignedCopyOutcome::WriteFailed);
        QTest::newRow("the time-stamp server rejects the query")
            << "timestamp" << int(SignedCopyOutcome::SealFailed);
    }
    void failuresLeaveNoCopy()
    {
        QFETCH(QString, breakage);
        QFETCH(int, outcome);
        auto viewer = signedViewer();
        QVERIFY(viewer);
        SettingConfig settings = sealing();
        QString out = path("out.pdf");
        if (breakage == "cancel")
            answer = QString();
        if (breakage == "password")
            answer = QStringLiteral("wrong");
        if (breakage == "no station")
            settings.stationCertificate.clear();
        if (breakage == "missing station")
            settings.stationCertificate = path("nothing.p12");
        if (breakage == "bad evidence") {
            QVERIFY(fixtures::writeFile(path("bad.pem").toStdString(), "not a certificate"));
            settings.evidenceCertificate = path("bad.pem");
        }
        if (breakage == "folder")
            out = path("no-such-folder/out.pdf");
        std::unique_ptr<fixtures::TimestampServer> server;
        if (breakage == "timestamp") {
            server =
                std::make_unique<fixtures::TimestampServer>(keys, fixtures::TimestampServer::Mode::Reject);
            settings.timestampServer = QString::fromStdString(server->url());
        }
        const QString before = entriesOf(dir.path());
        QCOMPARE(int(saveSignedCopyFile(nullptr, *viewer, settings, out)), outcome);
        QVERIFY(!QFile::exists(out));
        QCOMPARE(entriesOf(dir.path()), before);
        if (breakage == "password") {
            // A password that failed is not kept: the next save asks again.
            answer = QString::fromStdString(keys.password);
            QCOMPARE(saveSignedCopyFile(nullptr, *viewer, settings, out), SignedCopyOutcome::Saved);
            QCOMPARE(prompts, 2);
        }
    }

    // A document that was already signed keeps its signature valid through sealing: the copy
    // is the signed bytes with the new signature's revision appended, and since the ink is the
    // new field's appearance, not page content, nothing the first signature covers changed.
    void earlierSignatureSurvives()
    {
        const QString signedSource = path("already-signed.pdf");
        QVERIFY(SealPdfFile(QFile::encodeName(source).constData(),
                            QFile::encodeName(signedSource).constData(), keys.stationP12.c_str(),
                            keys.password.c_str(), "first"));
        auto viewer = signedViewer(signedSource);
        QVERIFY(viewer);
        const QString out = path("out.pdf");
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, sealing(), out), SignedCopyOutcome::Saved);
        const std::string first = fixtures::readFile(signedSource.toStdString());
        const std::string copy = fixtures::readFile(out.toStdString());
        QVERIFY(copy.compare(0, first.size(), first) == 0);
        std::string pdfsig;
        fixtures::runTool({"pdfsig", "-nocert", out.toStdString()}, &pdfsig);
        int valid = 0;
        for (size_t at = pdfsig.find("Signature is Valid"); at != std::string::npos;
             at = pdfsig.find("Signature is Valid", at + 1))
            ++valid;
        QVERIFY2(valid == 2, pdfsig.c_str());
        QString report;
        QCOMPARE(verifyExit(out, &report), 0);
        QVERIFY2(report.contains("Signature 1 (ETSI.CAdES.detached): valid\n  Covers: revision 2 of 3"),
                 qPrintable(report));
        QVERIFY2(report.contains("only further signatures, time stamps or validation data were added"),
                 qPrintable(report));
        QVERIFY2(report.contains("Signature 2 (ETSI.CAdES.detached): valid\n  Covers: the whole file"),
                 qPrintable(report));
        // The ink is there.
        const fixtures::Raster page1 = fixtures::renderFile(out.toStdString(), 0, 96.0);
        QVERIFY(fixtures::countOf(page1, [](uint32_t p) { return fixtures::near(p, 0, 0, 0, 120); }) > 100);
    }

    // A configured time-stamp server stamps the seal; the report shows its time.
    void timestampedCopy()
    {
        auto viewer = signedViewer();
        QVERIFY(viewer);
        fixtures::TimestampServer server(keys);
        QVERIFY(server.listening());
        SettingConfig settings = sealing();
        settings.timestampServer = QStringLiteral("  %1 ").arg(QString::fromStdString(server.url()));
        const QString out = path("out.pdf");
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, settings, out), SignedCopyOutcome::Saved);
        QCOMPARE(server.answered(), 1);
        QString report;
        QCOMPARE(verifyExit(out, &report), 0);
        QVERIFY2(
            report.contains(QRegularExpression("Time stamp: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC")),
            qPrintable(report));
        QVERIFY2(report.contains("Pen evidence: 1 file"), qPrintable(report));
    }

    // A long-term level: with the responder answering the copy is B-LT; without revocation
    // data it is still saved, at B-T, and the outcome says so (the window tells the operator).
    void longTermLevelAndItsFallback()
    {
        fixtures::ValidationServer validation;
        QVERIFY(validation.listening());
        QTemporaryDir ltDir;
        fixtures::LongTermKeys pki;
        QVERIFY(fixtures::makeLongTermKeys(ltDir.path().toStdString(), validation.baseUrl(), pki));
        validation.serve(pki);
        fixtures::TimestampServer server(pki.keys);
        auto viewer = signedViewer();
        QVERIFY(viewer);
        SettingConfig settings = sealing();
        settings.stationCertificate = QString::fromStdString(pki.keys.stationP12);
        settings.timestampServer = QString::fromStdString(server.url());
        settings.sealLevel = QStringLiteral("B-LT");
        answer = QString::fromStdString(pki.keys.password);
        const QString out = path("out.pdf");
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, settings, out), SignedCopyOutcome::Saved);
        QVERIFY(fixtures::readFile(out.toStdString()).find("/DSS") != std::string::npos);
        QFile::remove(out);
        validation.refuse();
        QCOMPARE(saveSignedCopyFile(nullptr, *viewer, settings, out),
                 SignedCopyOutcome::SavedWithoutValidationData);
        const std::string bytes = fixtures::readFile(out.toStdString());
        QVERIFY(bytes.find("/DSS") == std::string::npos);
        QString out2, err2;
        QTextStream o(&out2), e(&err2);
        QCOMPARE(verifySignedFile(out, {QString::fromStdString(pki.rootCert)}, QString(), o, e), 0);
    }

    // The dialog checks the password against the key and keeps asking until it fits.
    void passwordDialogChecksTheKey()
    {
        SealPasswordDlg dialog(QString::fromStdString(keys.stationP12));
        dialog.show();
        auto* edit = dialog.findChild<QLineEdit*>("editPassword");
        auto* ok = dialog.findChild<QPushButton*>("btnOk");
        auto* error = dialog.findChild<QLabel*>("labelError");
        QVERIFY(edit && ok && error);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, "wrong");
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QVERIFY(error->isVisible());
        // What the operator sees: the red message under the empty field.
        const QImage shot = dialog.grab().toImage();
        QDir().mkpath(QStringLiteral(PENVORA_BINARY_DIR "/screenshots"));
        shot.save(QStringLiteral(PENVORA_BINARY_DIR "/screenshots/seal-password-wrong.png"));
        const QRect errorArea(error->mapTo(&dialog, QPoint(0, 0)), error->size());
        int red = 0;
        for (int y = errorArea.top(); y <= errorArea.bottom(); ++y)
            for (int x = errorArea.left(); x <= errorArea.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            }
        QVERIFY2(red > 20, qPrintable(QString::number(red)));
        QVERIFY(edit->text().isEmpty());
        QVERIFY(dialog.password().isEmpty());
        QTest::keyClicks(edit, QString::fromStdString(keys.password));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.password(), QString::fromStdString(keys.password));
    }

    // The verify report and its exit status.
    void verifyReport_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("a sealed copy") << "sealed" << 0 << "The signature is valid.";
        QTest::newRow("a sealed copy changed after sealing") << "changed" << 1 << "NOT VALID";
        QTest::newRow("a copy with another revision after the seal") << "appended" << 0 << "revision 2 of 3";
        QTest::newRow("an unsigned file") << "plain" << 1 << "No signatures.";
        QTest::newRow("a file that is no PDF") << "garbage" << 1 << "as a PDF document";
    }
    void verifyReport()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QString, says);
        const std::string sealed = path("v-sealed.pdf").toStdString();
        QVERIFY(SealPdfFile(source.toLocal8Bit().constData(), sealed.c_str(), keys.stationP12.c_str(),
                            keys.password.c_str(), nullptr));
        std::string target = sealed;
        if (file == "changed") {
            std::string bytes = fixtures::readFile(sealed);
            const size_t at = bytes.find("/MediaBox");
            QVERIFY(at != std::string::npos);
            bytes[at + 12] = bytes[at + 12] == '1' ? '2' : '1';
            target = path("v-changed.pdf").toStdString();
            QVERIFY(fixtures::writeFile(target, bytes));
        } else if (file == "appended") {
            // Sealed again by itself: the first seal now covers its revision only.
            target = path("v-appended.pdf").toStdString();
            QVERIFY(SealPdfFile(sealed.c_str(), target.c_str(), keys.stationP12.c_str(),
                                keys.password.c_str(), nullptr));
        } else if (file == "plain") {
            target = source.toStdString();
        } else if (file == "garbage") {
            target = path("v-garbage.pdf").toStdString();
            QVERIFY(fixtures::writeFile(target, fixtures::garbageBytes()));
        }
        QString report;
        QCOMPARE(verifyExit(QString::fromStdString(target), &report), status);
        QVERIFY2(report.contains(says), qPrintable(report));
    }
};

QTEST_MAIN(tst_SealedSave)
#include "tst_SealedSave.moc"
