// The pen evidence the ink canvas keeps: the reports behind each stroke with their times and
// the device's ranges, mapped so that they land on the ink of the exported signature, and
// forgotten with the ink.
#include "signer/SignViewer.h"

#include <QtTest>

#include <memory>

namespace {
constexpr uint16_t kMaxPressure = 1023;

std::shared_ptr<SSPenDataPacket> pen(int32_t status, uint32_t x, uint32_t y, uint16_t pressure)
{
    auto p = std::make_shared<SSPenDataPacket>();
    p->status = status;
    p->x = x;
    p->y = y;
    p->pressure = pressure;
    return p;
}

QPointF toImage(const PenEvidence& e, const PenSample& s)
{
    const double* t = e.deviceToImage;
    return QPointF(t[0] * s.x + t[2] * s.y + t[4], t[1] * s.x + t[3] * s.y + t[5]);
}

// Ink within two pixels of p.
bool inkNear(const QImage& image, QPointF p)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint q(int(p.x()) + dx, int(p.y()) + dy);
            if (image.rect().contains(q) && image.pixelColor(q).alpha() > 0)
                return true;
        }
    return false;
}
}  // namespace

class tst_SignViewerEvidence : public QObject {
    Q_OBJECT

private:
    quint32 now = 5000;

    // Device position of a widget point: desktop pixels times four on a display, the canvas
    // share of the whole surface on a plain tablet.
    static QPoint device(const SignViewer& v, bool screen, QPoint widgetPos)
    {
        if (screen) {
            const QPoint g = v.mapToGlobal(widgetPos);
            return QPoint(g.x() * 4, g.y() * 4);
        }
        return QPoint(widgetPos.x() * 10000 / v.width(), widgetPos.y() * 6000 / v.height());
    }
    static SSDeviceContext context(bool screen)
    {
        SSDeviceContext c;
        c.productName = QStringLiteral("Test Pad 10");
        c.serialNumber = QStringLiteral("SN-0042");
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
    // A stroke through the widget points, one report each 8 ms, then the pen lifts.
    void stroke(SignViewer& v, bool screen, const QVector<QPoint>& points)
    {
        for (const QPoint& p : points) {
            const QPoint d = device(v, screen, p);
            QVERIFY(v.handlePenPacket(pen(SSPenDataPacket::TipDown, uint32_t(d.x()), uint32_t(d.y()), 700)));
            now += 8;
        }
        const QPoint d = device(v, screen, points.last());
        QVERIFY(v.handlePenPacket(pen(SSPenDataPacket::InRange, uint32_t(d.x()), uint32_t(d.y()), 0)));
        now += 300;
    }

private slots:
    void init()
    {
        SignViewer::resetStrokeState();
        now = 5000;
    }

    void strokesLandOnTheInk_data()
    {
        QTest::addColumn<bool>("screen");
        QTest::newRow("pen display") << true;
        QTest::newRow("plain tablet") << false;
    }
    void strokesLandOnTheInk()
    {
        QFETCH(bool, screen);
        SignViewer v(nullptr);
        v.resize(620, 350);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.setClock([this] { return now; });
        v.setDeviceContext(context(screen));
        stroke(v, screen, {{60, 60}, {120, 90}, {200, 140}, {300, 200}});
        stroke(v, screen, {{400, 80}, {420, 200}, {450, 300}});

        const PenEvidence e = v.penEvidence();
        QCOMPARE(e.strokes.size(), 2);
        QCOMPARE(e.model, QStringLiteral("Test Pad 10"));
        QCOMPARE(e.serial, QStringLiteral("SN-0042"));
        QCOMPARE(e.maxPressure, kMaxPressure);
        QCOMPARE(e.maxX, screen ? 16000u : 10000u);
        QCOMPARE(e.imageSize, QSize(620, 350));
        // Every report counts, the first contact included.
        QCOMPARE(e.strokes[0].size(), 4);
        QCOMPARE(e.strokes[1].size(), 3);
        QCOMPARE(e.strokes[0].first().timeMs, 0u);
        QCOMPARE(e.strokes[0].last().timeMs, 24u);
        QCOMPARE(e.strokes[1].first().timeMs, 332u);
        QCOMPARE(e.strokes[1].first().pressure, quint16(700));

        QImage image;
        QVERIFY(v.exportImage(image, 0, 0, true));
        for (const QVector<PenSample>& s : e.strokes)
            for (int i = 0; i < s.size(); ++i) {
                const QPointF p = toImage(e, s[i]);
                // On a display the pen-down report only places the pen; the ink starts at the
                // next report.
                if (screen && i == 0)
                    QVERIFY(QRectF(0, 0, 620, 350).contains(p));
                else
                    QVERIFY2(inkNear(image, p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
            }
        // And the endpoints are where the pen was put.
        const QPointF start = toImage(e, e.strokes[0].first());
        QVERIFY(qAbs(start.x() - 60) < 1.5 && qAbs(start.y() - 60) < 1.5);
    }

    // A stroke wholly outside the canvas (a tap on a button beside it) drew nothing and is
    // not evidence; a hidden canvas records nothing; erasing the ink forgets its evidence.
    void onlyWhatDrewTheInk()
    {
        SignViewer v(nullptr);
        v.resize(620, 350);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        v.setClock([this] { return now; });
        v.setDeviceContext(context(true));
        stroke(v, true, {{100, 100}, {200, 120}});
        stroke(v, true, {{700, 400}, {705, 402}});  // outside the widget
        QCOMPARE(v.penEvidence().strokes.size(), 1);

        v.hide();
        stroke(v, true, {{100, 300}, {200, 300}});
        v.show();
        QCOMPARE(v.penEvidence().strokes.size(), 1);

        v.clear();
        QVERIFY(v.penEvidence().isEmpty());
        stroke(v, true, {{100, 100}, {200, 120}});
        QCOMPARE(v.penEvidence().strokes.size(), 1);
        QCOMPARE(v.penEvidence().strokes[0].first().timeMs, 0u);  // times start again
        v.resize(600, 300);                                       // a resize discards the ink
        QVERIFY(v.penEvidence().isEmpty());
    }

    // The evidence document reads back as written.
    void documentRoundTrip()
    {
        PenEvidence e;
        e.model = QStringLiteral("签名屏 X");
        e.serial = QStringLiteral("A1");
        e.maxX = 16000;
        e.maxY = 12000;
        e.maxPressure = 8191;
        e.imageSize = QSize(620, 350);
        const double t[6] = {0.25, 0, 0, 0.25, -310.5, -200};
        std::copy(t, t + 6, e.deviceToImage);
        e.strokes = {{{1, 2, 3, 0}, {4000000000u, 5, 8191, 17}}, {{7, 8, 0, 400}}};
        const QByteArray json = penEvidenceDocument(e, 3, QRect(10, 20, 300, 150), "ab12");
        PenEvidence back;
        int page = 0;
        QRect area;
        QByteArray hash;
        QVERIFY(readPenEvidenceDocument(json, back, &page, &area, &hash));
        QCOMPARE(page, 3);
        QCOMPARE(area, QRect(10, 20, 300, 150));
        QCOMPARE(hash, QByteArray("ab12"));
        QCOMPARE(back.model, e.model);
        QCOMPARE(back.maxPressure, e.maxPressure);
        QCOMPARE(back.imageSize, e.imageSize);
        QCOMPARE(back.deviceToImage[4], -310.5);
        QCOMPARE(back.strokes.size(), 2);
        QCOMPARE(back.strokes[0][1].x, 4000000000u);
        QCOMPARE(back.strokes[0][1].timeMs, 17u);
        QVERIFY(!readPenEvidenceDocument("{\"format\":\"other\",\"version\":1}", back));
        QVERIFY(!readPenEvidenceDocument(json.left(json.size() / 2), back));
    }

    // The evidence names the document as opened and its field: evidence given for document A
    // and embedded in a copy of document B does not belong there; the first layout (no
    // binding) still reads, and proves no place.
    void evidenceIsBoundToItsDocument()
    {
        PenEvidence e;
        e.imageSize = QSize(10, 10);
        e.strokes = {{{1, 2, 3, 0}}};
        const QByteArray a = "%PDF-1.7 document A", b = "%PDF-1.7 document B";
        const QByteArray json =
            penEvidenceDocument(e, 1, QRect(0, 0, 5, 5), "ab", evidenceBinding(a, "Seal1"));
        PenEvidence back;
        EvidenceBinding binding;
        QVERIFY(readPenEvidenceDocument(json, back, nullptr, nullptr, nullptr, &binding));
        QCOMPARE(binding.fieldName, QStringLiteral("Seal1"));
        QCOMPARE(binding.documentLength, qint64(a.size()));
        QVERIFY(evidenceBelongsTo(binding, a + "\nan update with the seal", "Seal1"));
        QVERIFY(!evidenceBelongsTo(binding, b + "\nan update with the seal", "Seal1"));
        QVERIFY(!evidenceBelongsTo(binding, a + "\nan update", "Seal2"));
        QVERIFY(!evidenceBelongsTo(binding, a.left(5), "Seal1"));

        const QByteArray old =
            R"({"format":"penvora-pen-evidence","version":1,"page":2,"area":[1,2,3,4],)"
            R"("stampSha256":"cd","image":{"width":1,"height":1,"deviceToImage":[1,0,0,1,0,0]},)"
            R"("strokes":[[[1,2,3,4]]]})";
        int page = 0;
        QVERIFY(readPenEvidenceDocument(old, back, &page, nullptr, nullptr, &binding));
        QCOMPARE(page, 2);
        QVERIFY(binding.documentSha256Hex.isEmpty());
        QVERIFY(!evidenceBelongsTo(binding, a, QString()));
        QVERIFY(!readPenEvidenceDocument(R"({"format":"penvora-pen-evidence","version":3})", back));
    }
};

QTEST_MAIN(tst_SignViewerEvidence)
#include "tst_SignViewerEvidence.moc"
