// The signing run on its own, without the operator's window: an owner widget, a page viewer
// with marks and an idle device manager. Starting, the signer's steps, how a run ends, the
// results that no saved copy holds yet, and whether there is anything to sign with.
#include "app/SigningRun.h"

#include "config/SettingConfig.h"
#include "device/SSApplicationManager.h"
#include "device/SimulatedPenDisplay.h"
#include "device/platform/SimPlatform.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(SigningRun::EndReason)

namespace {
// An owner with a viewer holding a two-page document and the given marks (viewer pixels).
struct Bench {
    explicit Bench(const QList<MarkRecord>& marks)
    {
        QVERIFY(tmp.isValid());
        path = tmp.filePath(QStringLiteral("doc.pdf"));
        QVERIFY(TestPdfs::writeUniform(path, 2, QSizeF(595, 842)));
        owner.resize(1000, 800);
        viewer = new PdfViewer(&owner);
        viewer->resize(900, 700);
        owner.show();
        QVERIFY(viewer->openFile(path, {}, 144));
        MarkList records;
        for (const MarkRecord& m : marks)
            records.append(new MarkRecord(m));
        QVERIFY(viewer->addMarkAreas(records, false));
        clearMarkList(records);
        settings.soundEnabled = false;
        settings.signDevice = 1;  // a system tablet: the primary screen, no hardware
        SigningRun::Station station;
        station.settings = [this]() -> const SettingConfig& { return settings; };
        station.penColor = [] { return QColor(0, 0, 200); };
        station.penWidth = [] { return 8; };
        run = std::make_unique<SigningRun>(&owner, viewer, devices, station);
    }
    ~Bench() { run.reset(); }

    // One stroke across the shown pad, as the device manager would hand it pen packets.
    void writeOnPad()
    {
        SignViewer* canvas = run->signDialog()->viewer();
        SSDeviceContext ctx;
        ctx.maxX = 10000;
        ctx.maxY = 6000;
        ctx.maxPressure = 1023;
        canvas->setDeviceContext(ctx);
        for (int i = 0; i <= 10; ++i) {
            auto p = std::make_shared<SSPenDataPacket>();
            p->status = SSPenDataPacket::TipDown;
            p->pressure = 700;
            p->x = uint32_t((0.2 + 0.06 * i) * ctx.maxX);
            p->y = uint32_t(0.5 * ctx.maxY);
            canvas->handlePenPacket(p);
        }
        auto up = std::make_shared<SSPenDataPacket>();
        up->status = SSPenDataPacket::InRange;
        up->x = uint32_t(0.8 * ctx.maxX);
        up->y = uint32_t(0.5 * ctx.maxY);
        canvas->handlePenPacket(up);
        QVERIFY(canvas->hasInk());
    }
    void sign()
    {
        run->dispatchEvent(PdfWindow::EventBeginSign);
        QVERIFY(run->signDialog()->isVisible());
        writeOnPad();
        run->dispatchEvent(SignWindow::EventConfirm);
        QVERIFY(!run->signDialog()->isVisible());
    }

    QTemporaryDir tmp;
    QString path;
    QWidget owner;
    PdfViewer* viewer = nullptr;
    SSApplicationManager devices;
    SettingConfig settings;
    std::unique_ptr<SigningRun> run;
};

const QList<MarkRecord> kTwoSignatures = {{1, QRect(60, 80, 240, 120), 1}, {2, QRect(60, 80, 240, 120), 1}};
}  // namespace

class tst_SigningRunStates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qRegisterMetaType<SigningRun::EndReason>();
    }
    void init()
    {
        sim::reset();
        PdfWindow::resetPenDrag();
        SignViewer::resetStrokeState();
    }

    // A run needs marks and a document; it then shows the document with one result per mark.
    void startingNeedsMarksAndADocument()
    {
        {
            Bench b({});
            QSignalSpy started(b.run.get(), &SigningRun::started);
            QVERIFY(!b.run->start(b.path));
            QVERIFY(!b.run->isRunning());
            QCOMPARE(started.count(), 0);
        }
        Bench b(kTwoSignatures);
        QVERIFY(!b.run->start(QString()));
        QVERIFY(!b.run->isRunning());
        QSignalSpy progress(b.run.get(), &SigningRun::progressChanged);
        QVERIFY(b.run->start(b.path));
        QVERIFY(b.run->isRunning());
        QCOMPARE(b.run->markCount(), 2);
        QCOMPARE(b.run->marksDone(), 0);
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.first(), QVariantList({0, 2}));
        QCOMPARE(b.run->documentWindow()->viewer()->fileData(), b.viewer->fileData());
    }

    // Each accepted signature reaches the operator's viewer, counts as progress and is held
    // as unsaved until a saved copy takes it; a new run starts with nothing unsaved.
    void resultsAreUnsavedUntilSaved()
    {
        Bench b(kTwoSignatures);
        QSignalSpy taken(b.run.get(), &SigningRun::resultsTaken);
        QSignalSpy progress(b.run.get(), &SigningRun::progressChanged);
        QVERIFY(b.run->start(b.path));
        QVERIFY(!b.run->hasUnsavedResults());
        b.sign();
        QCOMPARE(taken.count(), 1);
        QCOMPARE(progress.last(), QVariantList({1, 2}));
        QVERIFY(!b.viewer->results().value(0).stampImage.isNull());
        QVERIFY(b.viewer->results().value(1).stampImage.isNull());
        QVERIFY(b.run->hasUnsavedResults());
        b.run->resultsSaved();
        QVERIFY(!b.run->hasUnsavedResults());
        b.sign();
        QCOMPARE(progress.last(), QVariantList({2, 2}));
        QVERIFY(b.run->hasUnsavedResults());
        // "清除签名" is the operator's own choice to drop them.
        b.run->clearResults();
        QVERIFY(!b.run->hasUnsavedResults());
        QVERIFY(b.viewer->results().isEmpty());
    }

    // However the signer's window goes, the run says how it ended, once.
    void endReasons_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<SigningRun::EndReason>("reason");
        QTest::newRow("the signer's 取消") << "11" << SigningRun::EndReason::SignerCancelled;
        QTest::newRow("the signer's finish") << "16" << SigningRun::EndReason::Finished;
        QTest::newRow("the operator's 取消") << "operator" << SigningRun::EndReason::OperatorCancelled;
        QTest::newRow("the document closing") << "document" << SigningRun::EndReason::DocumentClosed;
        QTest::newRow("Escape on the signer's window") << "escape" << SigningRun::EndReason::Other;
    }
    void endReasons()
    {
        QFETCH(QString, how);
        QFETCH(SigningRun::EndReason, reason);
        Bench b({{1, QRect(60, 80, 240, 120), 1}});
        QSignalSpy ended(b.run.get(), &SigningRun::ended);
        QVERIFY(b.run->start(b.path));
        if (how == QLatin1String("16")) {
            b.sign();
            ModalAnswerer answerer;  // "签名完成，请保存文档！"
            b.run->dispatchEvent(PdfWindow::EventConfirm);
            QCOMPARE(answerer.seen.size(), 1);
        } else if (how == QLatin1String("11")) {
            b.run->dispatchEvent(PdfWindow::EventCancel);
        } else if (how == QLatin1String("operator")) {
            b.run->cancelByOperator();
        } else if (how == QLatin1String("document")) {
            b.run->endWithDocument();
        } else {
            QTest::keyClick(b.run->documentWindow(), Qt::Key_Escape);
        }
        QVERIFY(!b.run->isRunning());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().first().value<SigningRun::EndReason>(), reason);
        // Nothing more ends: the window is gone already.
        b.run->cancelByOperator();
        b.run->endWithDocument();
        QCOMPARE(ended.count(), 1);
    }

    // Something to sign with: the maker's pen display, its simulation, or a system tablet
    // chosen in the settings.
    void signingDevice()
    {
        Bench b({});
        b.settings.signDevice = 0;
        QVERIFY(!b.run->hasSigningDevice());
        b.settings.signDevice = 1;
        QVERIFY(b.run->hasSigningDevice());
        b.settings.signDevice = 0;
        sim::plug(sim::standardTablet("\\\\?\\HID#VID_4C9B&PID_1005&MI_02#1"), false);
        QVERIFY(b.devices.startDevices());
        QVERIFY(b.devices.currentTablet());
        QVERIFY(b.run->hasSigningDevice());
    }
};

QTEST_MAIN(tst_SigningRunStates)
#include "tst_SigningRunStates.moc"
