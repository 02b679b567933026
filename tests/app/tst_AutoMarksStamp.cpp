// Marks that placed themselves are signed where they were placed: the document's signature
// fields (one on a turned page), texts that template marks are anchored to, and white tags.
// The run's results are filled with coloured ink, the copy saved and drawn by a renderer
// independent of the program: the ink lies on every mark's place and nowhere else.
#include "app/SigningRun.h"
#include "common/MarkRecord.h"
#include "tests/support/PageRaster.h"
#include "tests/viewer/MarkPdfs.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/MarkPlacement.h"
#include "viewer/MarkSources.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using Templates = QList<MarkRecord*>;

bool coloured(uint32_t p)
{
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    return qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) > 60;
}

// A template mark anchored to a text: the mark's top-left corner 6 points below the text's
// bottom-left corner, 150 x 50 points (pixels of the 144 dpi page are twice that).
MarkRecord* belowText(const QString& text, int occurrence)
{
    auto* m = new MarkRecord(1, QRect(0, 0, 300, 100), 1);
    m->anchor.text = text;
    m->anchor.textPoint = AnchorPoint::BottomLeft;
    m->anchor.markPoint = AnchorPoint::TopLeft;
    m->anchor.offset = QPointF(0, 6);
    m->anchor.occurrence = occurrence;
    return m;
}

}  // namespace

Q_DECLARE_METATYPE(std::shared_ptr<Templates>)

class tst_AutoMarksStamp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(TestPdfs::writeBytes(m_dir.filePath("fields.pdf"), MarkPdfs::signatureFields()));
        QVERIFY(MarkPdfs::writeContract(m_dir.filePath("contract.pdf")));
        QVERIFY(MarkPdfs::writeTags(m_dir.filePath("tags.pdf")));
    }

    void stampsWhereMarksPlacedThemselves_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<std::shared_ptr<Templates>>("templates");
        QTest::addColumn<int>("expected");  // marks the document should give
        QTest::addColumn<int>("pages");

        auto none = std::make_shared<Templates>();
        QTest::newRow("signature fields") << "fields.pdf" << none << 3 << 2;
        QTest::newRow("tags") << "tags.pdf" << none << 3 << 1;
        auto anchors = std::shared_ptr<Templates>(new Templates, [](Templates* t) {
            qDeleteAll(*t);
            delete t;
        });
        *anchors << belowText(QStringLiteral("Signature of the client:"), MarkAnchor::kAll)
                 << belowText(QStringLiteral("客户签字："), 1);
        QTest::newRow("anchor texts") << "contract.pdf" << anchors << 3 << 2;
    }

    void stampsWhereMarksPlacedThemselves()
    {
        QFETCH(QString, file);
        QFETCH(std::shared_ptr<Templates>, templates);
        QFETCH(int, expected);
        QFETCH(int, pages);

        const QString path = m_dir.filePath(file);
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const FoundMarks found = findMarks(in.readAll(), *templates);
        QVERIFY(found.opened);
        QCOMPARE(found.marks.size(), expected);

        QWidget host;
        host.resize(1000, 700);
        auto* viewer = new PdfViewer(&host);
        viewer->resize(980, 680);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(viewer->openFile(path, QVector<SignResult>(), 144));
        QCOMPARE(placeFoundMarks(viewer, found.marks, false), expected);

        // Red ink for signatures, blue prints for fingerprints, each filling its mark.
        QVector<SignResult> results = SigningRun::resultsFromMarks(*viewer);
        QCOMPARE(results.size(), expected);
        viewer->setResults(results);
        for (int i = 0; i < results.size(); ++i) {
            const SignResult& r = results.at(i);
            if (r.kind != 2) {
                QImage ink(r.area.size(), QImage::Format_ARGB32);
                ink.fill(QColor(230, 0, 0));
                QVERIFY(viewer->setSignImage(i, ink));
            }
            if (r.kind != 1) {
                QImage print(r.area.size(), QImage::Format_ARGB32);
                print.fill(QColor(0, 0, 230));
                QVERIFY(viewer->setFingerImage(i, print));
            }
        }
        const QString saved = m_dir.filePath(file + ".signed.pdf");
        QVERIFY(viewer->saveSigned(saved));

        for (int page = 1; page <= pages; ++page) {
            const fixtures::Raster raster = fixtures::renderFile(saved.toStdString(), page - 1, 72.0);
            QVERIFY(raster.valid());
            // Where the viewer holds the marks (found places grown to the minimum mark size), in
            // pixels of the 72 dpi rendering: half the 144 dpi page's.
            QVector<QRect> places;
            for (const STMarkArea* a : viewer->markAreas().value(page)) {
                const QRect r = viewer->markPageRect(a);
                places << QRect(r.x() / 2, r.y() / 2, r.width() / 2, r.height() / 2);
            }
            QCOMPARE(places.size(), int(std::count_if(found.marks.cbegin(), found.marks.cend(),
                                                      [page](const PlacedMark& m) { return m.page == page; })));
            // Ink in the middle of each place, and near each of its corners.
            for (const QRect& place : places) {
                const QRect inner = place.adjusted(3, 3, -3, -3);
                for (const QPoint& p : {inner.center(), inner.topLeft(), inner.bottomRight()})
                    QVERIFY2(coloured(raster.at(p.x(), p.y())),
                             qPrintable(QStringLiteral("%1 page %2: no ink at (%3, %4)")
                                            .arg(file).arg(page).arg(p.x()).arg(p.y())));
            }
            // And none outside them.
            long stray = 0;
            for (int y = 0; y < raster.height; ++y) {
                for (int x = 0; x < raster.width; ++x) {
                    if (!coloured(raster.at(x, y)))
                        continue;
                    bool inside = false;
                    for (const QRect& place : places)
                        inside = inside || place.adjusted(-2, -2, 2, 2).contains(x, y);
                    stray += inside ? 0 : 1;
                }
            }
            QVERIFY2(stray == 0, qPrintable(QStringLiteral("%1 page %2: %3 ink pixels outside the marks")
                                                 .arg(file).arg(page).arg(stray)));
        }
    }
};

QTEST_MAIN(tst_AutoMarksStamp)
#include "tst_AutoMarksStamp.moc"
