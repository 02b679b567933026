// The signing run seen from the operator's window: the results a run starts from, starting
// and refusing a run, the gate in front of the signer windows' event ids, hardware keys,
// hot-plug during a run, clearing results and saving the signed copy.
#include "app/MainWindow.h"

#include "app/RevealFile.h"
#include "app/SignedCopy.h"
#include "app/SigningRun.h"
#include "device/SSTablet.h"
#include "device/platform/SimPlatform.h"
#include "finger/FingerCaptureWindow.h"
#include "signer/PdfWindow.h"
#include "signer/SignViewer.h"
#include "signer/SignWindow.h"
#include "tests/config/ModalDialogs.h"
#include "tests/viewer/TestPdfs.h"
#include "viewer/PdfViewer.h"
#include "viewer/STMarkArea.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace {
const char* kTabletPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#1";

sim::Bytes keyReport(uint32_t mask)
{
    return sim::Bytes{0x09, 0x42, 1, 1, uint8_t(mask), 0, 0, 0};
}

// Answers a message box by pressing the button with the given text.
std::function<void(QWidget*)> press(const QString& text)
{
    return [text](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == text) {
                    b->click();
                    return;
                }
            }
        }
        ModalAnswerer::dismiss(w);
    };
}

// What the program writes on the console meanwhile: standard output (its file descriptor, so
// that the document library's lines are caught too) and every Qt log message.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        std::fflush(stdout);
        std::cout.flush();
        m_saved = ::dup(1);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 1);
        messages().clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            messages() << QStringLiteral("%1: %2").arg(QLatin1String(context.category ? context.category : ""), text);
        });
    }
    ~ConsoleCapture() { finish(); }
    // Ends the capture; the lines written to standard output.
    QStringList finish()
    {
        if (m_saved < 0)
            return m_lines;
        std::fflush(stdout);
        std::cout.flush();
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
        qInstallMessageHandler(m_previous);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, int(n));
        std::fclose(m_file);
        m_lines = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return m_lines;
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

struct Mark {
    int page;
    QRect area;  // displayed pixels on the page widget
    int kind;
};

// A main window with a three-page document open and the given marks on it.
struct Station {
    explicit Station(const QList<Mark>& marks, bool sound = false)
    {
        QVERIFY(tmp.isValid());
        documentPath = tmp.filePath(QStringLiteral("contract.final.pdf"));
        QVERIFY(TestPdfs::writeUniform(documentPath, 3, QSizeF(595, 842)));
        QFile f(documentPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        documentBytes = f.readAll();

        window = std::make_unique<MainWindow>();
        SettingConfig s = window->currentSettings();
        s.soundEnabled = sound;
        // Without the maker's pen display the run needs a system tablet to sign with.
        if (!window->devices().currentTablet())
            s.signDevice = 1;
        window->applySettings(s);
        window->resize(1400, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bool cancelled = false;
        QVERIFY(window->openDocument(documentPath, cancelled));

        viewer = window->findChild<PdfViewer*>(QStringLiteral("Viewer"));
        pdf = window->findChild<PdfWindow*>();
        sign = window->findChild<SignWindow*>();
        finger = window->findChild<FingerCaptureWindow*>();
        QVERIFY(viewer && pdf && sign && finger);

        MarkList records;
        for (const Mark& m : marks)
            records.append(new MarkRecord{m.page, m.area, m.kind});
        QVERIFY(viewer->addMarkAreas(records, false));
        clearMarkList(records);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slot_markAreaIdChanged"));
    }

    void startRun() { window->findChild<QPushButton*>(QStringLiteral("btnSign"))->click(); }
    void trigger(const char* action)
    {
        for (QToolButton* b : window->findChildren<QToolButton*>()) {
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(action)) {
                b->defaultAction()->trigger();
                return;
            }
        }
        QFAIL(action);
    }
    QString visible() const
    {
        return QString(pdf->isVisible() ? "P" : "") + (sign->isVisible() ? "S" : "") + (finger->isVisible() ? "F" : "");
    }
    // One stroke across the middle of the shown handwriting pad, handed to the canvas as the
    // main window hands it pen packets. Without a tablet the canvas gets a record of its own.
    void writeOnPad()
    {
        SignViewer* canvas = sign->viewer();
        SSDeviceContext ctx = canvas->deviceContext();
        if (ctx.maxX == 0 || ctx.maxY == 0) {
            ctx.maxX = 10000;
            ctx.maxY = 6000;
            ctx.maxPressure = 1023;
            canvas->setDeviceContext(ctx);
        }
        const QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
        auto packet = [&](int status, double fx, double fy, uint16_t pressure) {
            auto p = std::make_shared<SSPenDataPacket>();
            p->status = status;
            p->pressure = pressure;
            if (ctx.hasScreen) {
                const QRect& sr = ctx.screenRect;
                const double gx = origin.x() + fx * canvas->width() + 0.5;
                const double gy = origin.y() + fy * canvas->height() + 0.5;
                p->x = uint32_t((gx - sr.left()) * ctx.maxX / sr.width());
                p->y = uint32_t((gy - sr.top()) * ctx.maxY / sr.height());
            } else {
                p->x = uint32_t(fx * ctx.maxX);
                p->y = uint32_t(fy * ctx.maxY);
            }
            canvas->handlePenPacket(p);
        };
        packet(SSPenDataPacket::InRange, 0.2, 0.5, 0);
        for (int i = 0; i <= 10; ++i)
            packet(SSPenDataPacket::TipDown, 0.2 + 0.06 * i, 0.5, 700);
        packet(SSPenDataPacket::InRange, 0.8, 0.5, 0);
        QVERIFY(canvas->hasInk());
    }
    // The stand-in scanner delivers its print shortly after the dialog starts capturing.
    void giveFingerprint()
    {
        QImage print;
        QTRY_VERIFY_WITH_TIMEOUT(finger->capturedImage(print), 5000);
    }

    QTemporaryDir tmp;
    QString documentPath;
    QByteArray documentBytes;
    std::unique_ptr<MainWindow> window;
    PdfViewer* viewer = nullptr;
    PdfWindow* pdf = nullptr;
    SignWindow* sign = nullptr;
    FingerCaptureWindow* finger = nullptr;
};
}  // namespace

class tst_MainWindowSigning : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        sim::reset();
        PdfWindow::resetPenDrag();
        SignViewer::resetStrokeState();
    }
    void cleanup()
    {
        setSignedCopyClock(nullptr);
        setFileRevealer(nullptr);
    }

    // Pages ascending, each page's marks in order; displayed pixels back to page units
    // through the page's display scale and 1.5; kinds kept; blank images of the area's size.
    void resultsFromMarks()
    {
        Station st({{3, QRect(90, 60, 150, 75), 2}, {1, QRect(30, 40, 300, 150), 3}, {1, QRect(0, 0, 60, 30), 1}});
        // Page 1 shown at half its rendered size.
        QLabel* page1 = st.viewer->pageLabel(1);
        page1->resize(st.viewer->pageSize(1) / 2);
        st.startRun();
        QVERIFY(st.pdf->isVisible());

        const QVector<SignResult> results = st.pdf->viewer()->results();
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(0).page, 1);
        QCOMPARE(results.at(0).area, QRect(40, 53, 400, 200));
        QCOMPARE(results.at(0).kind, 3);
        QCOMPARE(results.at(1).page, 1);
        QCOMPARE(results.at(1).kind, 1);
        QCOMPARE(results.at(2).page, 3);
        QCOMPARE(results.at(2).area, QRect(60, 40, 100, 50));
        QCOMPARE(results.at(2).kind, 2);
        const SignResult& r = results.at(0);
        QCOMPARE(r.signImage.size(), QSize(400, 200));
        QCOMPARE(r.signImage.format(), QImage::Format_ARGB32);
        QCOMPARE(r.signImage.pixelColor(10, 10).alpha(), 0);
        QVERIFY(r.stampImage.isNull());

        // The signer window covers the signer's screen (the primary one without a tablet)
        // and shows exactly the operator's document.
        QCOMPARE(st.pdf->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(st.pdf->viewer()->fileData(), st.viewer->fileData());
        QCOMPARE(st.pdf->viewer()->pageImageCount(), 3);
    }

    // The signer sees the bytes that were marked, even when the file changed on disk.
    void signerSeesTheOpenedBytes()
    {
        Station st({{1, QRect(30, 40, 120, 60), 1}});
        QFile f(st.documentPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a pdf any more");
        f.close();
        st.startRun();
        QVERIFY(st.pdf->isVisible());
        QCOMPARE(st.pdf->viewer()->pageImageCount(), 3);
        QCOMPARE(st.pdf->viewer()->fileData(), st.documentBytes);
    }

    void noMarksRefusesTheRun()
    {
        Station st({});
        ModalAnswerer answerer;
        st.startRun();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("请先指定签名区域"));
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Information);
        QVERIFY(!answerer.seen.first().parent);
        QCOMPARE(st.visible(), QString());
    }

    // With results on screen the operator is asked first; "否" leaves everything as it was.
    void existingResultsAreConfirmedFirst()
    {
        Station st({{1, QRect(30, 40, 120, 60), 1}, {2, QRect(30, 40, 120, 60), 1}});
        st.startRun();
        QVERIFY(st.pdf->isVisible());
        st.pdf->close();  // the run ends on the signer side
        QVector<SignResult> old = st.pdf->viewer()->results();
        st.viewer->setResults(QVector<SignResult>{SignResult{1, QRect(20, 27, 80, 40), 1, {}, {}, {}, {}}});
        const QRect where = st.pdf->geometry();
        {
            ModalAnswerer answerer(press(QStringLiteral("否")));
            st.startRun();
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen.first().text, QStringLiteral("当前文档已存在签名，结果将不被保存，是否继续?"));
            QCOMPARE(answerer.seen.first().buttons, QStringList({QStringLiteral("是"), QStringLiteral("否")}));
            QCOMPARE(answerer.seen.first().parent, st.window.get());
        }
        QCOMPARE(st.visible(), QString());
        QCOMPARE(st.viewer->results().size(), 1);
        QCOMPARE(st.pdf->geometry(), where);
        {
            ModalAnswerer answerer(press(QStringLiteral("是")));
            st.startRun();
            QCOMPARE(answerer.seen.size(), 1);
        }
        QCOMPARE(st.visible(), QStringLiteral("P"));
        QCOMPARE(st.pdf->viewer()->results().size(), 2);
    }

    // The gate in front of the event ids: (id, windows up before, first mark's kind) → the
    // windows up after. Ids of a window behind a dialog, of a hidden dialog and of a
    // disabled step are ignored.
    void dispatchGate_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("after");
        QTest::newRow("14 opens the handwriting dialog") << 14 << "P" << 1 << "PS";
        QTest::newRow("14 on a disabled sign step does nothing") << 14 << "P" << 2 << "P";
        QTest::newRow("15 opens the fingerprint dialog") << 15 << "P" << 2 << "PF";
        QTest::newRow("15 on a disabled finger step does nothing") << 15 << "P" << 1 << "P";
        QTest::newRow("11 behind the handwriting dialog does nothing") << 11 << "PS" << 1 << "PS";
        QTest::newRow("11 behind the fingerprint dialog does nothing") << 11 << "PF" << 2 << "PF";
        QTest::newRow("11 abandons the run") << 11 << "P" << 1 << "";
        QTest::newRow("1 cancels the handwriting dialog") << 1 << "PS" << 1 << "P";
        QTest::newRow("2 keeps the handwriting dialog") << 2 << "PS" << 1 << "PS";
        QTest::newRow("3 accepts and closes the handwriting dialog") << 3 << "PSi" << 1 << "P";
        QTest::newRow("3 on an empty pad keeps the dialog") << 3 << "PS" << 1 << "PS";
        QTest::newRow("1 while the dialog is hidden does nothing") << 1 << "P" << 1 << "P";
        QTest::newRow("21 closes the fingerprint dialog") << 21 << "PF" << 2 << "P";
        QTest::newRow("21 while it is hidden does nothing") << 21 << "P" << 2 << "P";
        QTest::newRow("23 after the signer window closed: the dialog went with it") << 23 << "F" << 2 << "";
        QTest::newRow("23 accepts the print") << 23 << "PF" << 2 << "P";
        QTest::newRow("ids outside the table do nothing") << 19 << "P" << 1 << "P";
    }
    void dispatchGate()
    {
        QFETCH(int, id);
        QFETCH(QString, before);
        QFETCH(int, kind);
        QFETCH(QString, after);
        Station st({{1, QRect(30, 40, 120, 60), kind}});
        st.startRun();
        if (before.contains('S'))
            st.window->slot_windowRCEvent(14);
        if (before.contains('i'))
            st.writeOnPad();
        if (before.contains('F')) {
            st.window->slot_windowRCEvent(15);
            st.giveFingerprint();
        }
        before.remove('i');
        if (!before.contains('P')) {
            // Hiding the signer window ends the run: its dialogs go with it.
            st.pdf->hide();
            before.clear();
        }
        QCOMPARE(st.visible(), before);
        QVERIFY(!st.finger->hasCaptureThread() || before.contains('F'));

        st.window->slot_rangeClicked(id);
        QCOMPARE(st.visible(), after);
        const bool accepted = (id == 3 || id == 23) && after == QLatin1String("P");
        const QVector<SignResult> shown = st.viewer->results();
        QCOMPARE(!shown.isEmpty() && !shown.first().stampImage.isNull(), accepted);
        // An empty pad is refused with a hint, and "取消" still closes the dialog.
        QCOMPARE(st.sign->isHintShown(), id == 3 && after.contains('S'));
        if (id == 3 && after.contains('S')) {
            QCOMPARE(st.sign->hintText(), QStringLiteral("请先签名"));
            st.window->slot_windowRCEvent(1);
            QCOMPARE(st.visible(), QStringLiteral("P"));
        }
        if (id == 11 && after.isEmpty())
            QCOMPARE(st.pdf->viewer()->pageImageCount(), 0);
    }

    // Finishing: the signer window closes and the operator is told to save.
    void finishAsksToSave()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}});
        st.startRun();
        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        QVERIFY(st.window->findChild<QToolButton*>(QStringLiteral("toolBtnSave"))->isEnabled());
        ModalAnswerer answerer;
        st.window->slot_windowRCEvent(16);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("签名完成，请保存文档！"));
        QVERIFY(!answerer.seen.first().parent);
        QCOMPARE(st.visible(), QString());
        QCOMPARE(st.viewer->results().size(), 1);  // the operator's copy stays
        QVERIFY(!st.viewer->results().first().stampImage.isNull());
    }

    // Key 3 of the models with keys confirms like the dialog's own button; the same key of
    // another model, or a released key, does nothing.
    void tabletKeys_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("KT07 key 3 confirms") << "KT07" << 4u << true;
        QTest::newRow("kt06 in any case confirms") << "kt06-b" << 4u << true;
        QTest::newRow("another model does nothing") << "PT10" << 4u << false;
        QTest::newRow("KT07 key 4 does nothing") << "KT07" << 8u << false;
    }
    void tabletKeys()
    {
        QFETCH(QString, model);
        QFETCH(uint, mask);
        QFETCH(bool, confirmed);
        sim::Tablet tablet = sim::standardTablet(kTabletPath);
        tablet.strings[2] = sim::utf16(model.toStdString());
        sim::plug(tablet, false);
        Station st({{1, QRect(30, 40, 120, 60), 1}});
        QVERIFY(st.window->devices().currentTablet());
        st.startRun();
        st.window->slot_windowRCEvent(14);
        QCOMPARE(st.visible(), QStringLiteral("PS"));
        st.writeOnPad();
        sim::feed(kTabletPath, {keyReport(mask), keyReport(0)});
        if (confirmed) {
            QTRY_COMPARE_WITH_TIMEOUT(st.visible(), QStringLiteral("P"), 5000);
            QVERIFY(!st.viewer->results().first().stampImage.isNull());
        } else {
            QTest::qWait(300);
            QCOMPARE(st.visible(), QStringLiteral("PS"));
        }
    }

    // Unplugging during a run only changes the indicator; a tablet plugged in again gives
    // the ink canvas its record.
    void hotplugDuringARun()
    {
        sim::plug(sim::standardTablet(kTabletPath), false);
        Station st({{1, QRect(30, 40, 120, 60), 1}});
        QAction* state = st.window->findChild<QToolButton*>(QStringLiteral("toolBtnDevState"))->defaultAction();
        QCOMPARE(state->text(), QStringLiteral("已连接"));
        QVERIFY(sim::waitForWatcher());
        st.startRun();
        st.window->slot_windowRCEvent(14);

        sim::unplug(kTabletPath, true);
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("未连接"), 5000);
        QCOMPARE(st.visible(), QStringLiteral("PS"));

        const char* otherPath = "\\\\?\\HID#VID_4C9B&PID_1006&MI_02#2";
        sim::plug(sim::standardTablet(otherPath, 0x1006), true);
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("已连接"), 5000);
        QTRY_COMPARE(int(st.sign->viewer()->deviceContext().productId), 0x1006);
        QCOMPARE(st.visible(), QStringLiteral("PS"));
    }

    // "清除签名" drops the results and shows the marks again; the save button stays as it was.
    void clearResults()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}, {1, QRect(200, 40, 120, 60), 1}});
        st.startRun();
        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        QCOMPARE(st.viewer->results().size(), 2);
        const auto marks = st.viewer->markAreas().value(1);
        QVERIFY(!marks.at(0)->isVisible());
        st.trigger("ClearResult");
        QVERIFY(st.viewer->results().isEmpty());
        QVERIFY(st.pdf->viewer()->results().isEmpty());
        QVERIFY(marks.at(0)->isVisible() && marks.at(1)->isVisible());
        QVERIFY(st.window->findChild<QToolButton*>(QStringLiteral("toolBtnSave"))->isEnabled());
    }

    void closingTheDocumentEndsTheRun()
    {
        Station st({{1, QRect(30, 40, 120, 60), 1}});
        st.startRun();
        QVERIFY(st.pdf->isVisible());
        st.trigger("CloseDoc");
        QCOMPARE(st.visible(), QString());
        QCOMPARE(st.pdf->viewer()->pageImageCount(), 0);
    }

    // A starting run with the sound switched on goes on whether or not the machine can play.
    void promptSoundDoesNotStopTheRun()
    {
        Station st({{1, QRect(30, 40, 120, 60), 1}}, true);
        st.startRun();
        QVERIFY(st.pdf->isVisible());
    }

    // Saving into the configured folder: the name from the opened file and the time, the
    // question, revealing on "是"; the opened file stays as it was.
    void saveIntoConfiguredFolder()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}});
        QTemporaryDir out;
        SettingConfig s = st.window->currentSettings();
        s.defaultSaveDir = out.path();
        st.window->applySettings(s);
        setSignedCopyClock([] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)); });
        QStringList revealed;
        setFileRevealer([&](const QString& p) {
            revealed.append(p);
            return true;
        });

        st.startRun();
        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        {
            ModalAnswerer answerer(press(QStringLiteral("是")));
            st.trigger("SaveDoc");
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen.first().text, QStringLiteral("文档已保存，是否立即查看?"));
            QCOMPARE(answerer.seen.first().buttons, QStringList({QStringLiteral("是"), QStringLiteral("否")}));
        }
        const QString expected = out.path() + QStringLiteral("/contract.final_signed_20240307090503.pdf");
        QVERIFY(QFileInfo::exists(expected));
        QCOMPARE(revealed, QStringList{expected});
        QFile f(st.documentPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), st.documentBytes);
    }

    // Signer results no saved copy holds are not thrown away unasked: closing the document,
    // opening another, a new run and closing the window ask "保存 / 不保存 / 取消" first.
    void unsavedResultsAreNotDropped_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        for (const char* action : {"close", "open", "new run", "quit"})
            for (const char* answer : {"取消", "保存", "不保存"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(action), QString::fromUtf8(answer))))
                    << QString::fromLatin1(action) << QString::fromUtf8(answer);
    }
    void unsavedResultsAreNotDropped()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        Station st({{1, QRect(30, 40, 120, 60), 2}});
        QTemporaryDir out;
        SettingConfig s = st.window->currentSettings();
        s.defaultSaveDir = out.path();
        st.window->applySettings(s);
        st.startRun();
        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        QVERIFY(st.window->signingRun().hasUnsavedResults());
        QSignalSpy closed(st.window.get(), &MainWindow::closed);

        const QString question = QStringLiteral("签名结果尚未保存，是否保存签名文档?");
        ModalAnswerer answerer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            const QString wanted = box && box->text() == question ? answer : QStringLiteral("否");
            press(wanted)(w);
        });
        if (action == QLatin1String("close")) {
            st.trigger("CloseDoc");
        } else if (action == QLatin1String("open")) {
            bool cancelled = false;
            st.window->openDocument(st.documentPath, cancelled);
        } else if (action == QLatin1String("new run")) {
            st.startRun();
        } else {
            st.window->close();
        }
        QVERIFY(!answerer.seen.isEmpty());
        QCOMPARE(answerer.seen.first().text, question);
        // The order of the buttons is the platform's.
        QStringList buttons = answerer.seen.first().buttons;
        buttons.sort();
        QStringList expectedButtons{QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")};
        expectedButtons.sort();
        QCOMPARE(buttons, expectedButtons);
        QCOMPARE(answerer.seen.first().parent, st.window.get());
        QVERIFY(!answerer.stuck);

        const QStringList saved = QDir(out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(saved.size(), answer == QStringLiteral("保存") ? 1 : 0);
        const bool goesOn = answer != QStringLiteral("取消");
        if (!goesOn) {
            // Everything stays: the document, the result on it, the run, the window.
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(st.viewer->pageImageCount(), 3);
            QVERIFY(!st.viewer->results().value(0).stampImage.isNull());
            QVERIFY(st.window->signingRun().hasUnsavedResults());
            QVERIFY(st.window->isVisible());
            QCOMPARE(st.visible(), QStringLiteral("P"));
            QCOMPARE(closed.count(), 0);
            return;
        }
        QVERIFY(!st.window->signingRun().hasUnsavedResults());
        if (action != QLatin1String("new run"))
            QCOMPARE(st.visible(), QString());
        if (action == QLatin1String("close")) {
            QCOMPARE(st.viewer->pageImageCount(), 0);
        } else if (action == QLatin1String("open")) {
            QCOMPARE(st.viewer->pageImageCount(), 3);
            QVERIFY(st.viewer->results().isEmpty());
        } else if (action == QLatin1String("new run")) {
            QCOMPARE(st.visible(), QStringLiteral("P"));
            QVERIFY(st.pdf->viewer()->results().value(0).stampImage.isNull());
        } else {
            QVERIFY(!st.window->isVisible());
            QCOMPARE(closed.count(), 1);
        }
    }

    // Results the operator saved ask nothing more when the document is closed.
    void savedResultsAskNothing()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}});
        QTemporaryDir out;
        SettingConfig s = st.window->currentSettings();
        s.defaultSaveDir = out.path();
        st.window->applySettings(s);
        st.startRun();
        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        ModalAnswerer answerer(press(QStringLiteral("否")));
        st.trigger("SaveDoc");
        QCOMPARE(answerer.seen.size(), 1);
        st.trigger("CloseDoc");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(st.viewer->pageImageCount(), 0);
    }

    // Without a pen display, a system tablet or the simulated display, "开始签名" says so in
    // the operator's window and opens nothing on the only screen.
    void noSigningDeviceNoRun()
    {
        Station st({{1, QRect(30, 40, 120, 60), 1}});
        SettingConfig s = st.window->currentSettings();
        s.signDevice = 0;
        st.window->applySettings(s);
        ModalAnswerer answerer;
        st.startRun();
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().text, QStringLiteral("未检测到签名设备，无法开始签名。"));
        QCOMPARE(answerer.seen.first().parent, st.window.get());
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
        QCOMPARE(st.visible(), QString());
        QVERIFY(st.pdf->viewer()->pageImageCount() == 0);
    }

    // "开始签名" pressed while the document's own marks are still being looked for: the run
    // waits for them and signs them, instead of refusing ("请先指定签名区域") or getting marks
    // added under it.
    void marksStillBeingFoundJoinTheRun()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString path = tmp.filePath(QStringLiteral("long-tagged.pdf"));
        {
            // Many pages of text before the one tag, so that the search is still going.
            QPdfWriter writer(path);
            writer.setResolution(72);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
            QPainter painter(&writer);
            QFont font;
            font.setPixelSize(10);
            painter.setFont(font);
            for (int page = 1; page <= 300; ++page) {
                if (page > 1)
                    writer.newPage();
                for (int line = 0; line < 60; ++line)
                    painter.drawText(QPointF(40, 40 + line * 12), QStringLiteral("Clause %1.%2 of the terms and conditions that apply").arg(page).arg(line));
            }
            painter.setPen(Qt::white);
            painter.drawText(QPointF(100, 800), QStringLiteral("{{sign}}"));
            QVERIFY(painter.end());
        }
        MainWindow window;
        SettingConfig s = window.currentSettings();
        s.soundEnabled = false;
        if (!window.devices().currentTablet())
            s.signDevice = 1;
        window.applySettings(s);
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ModalAnswerer answerer;
        bool cancelled = false;
        QVERIFY(window.openDocument(path, cancelled));
        window.findChild<QPushButton*>(QStringLiteral("btnSign"))->click();
        auto* pdf = window.findChild<PdfWindow*>();
        QVERIFY(pdf);
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.seen.isEmpty() ? QString() : answerer.seen.first().text));
        QVERIFY(pdf->isVisible());
        const QVector<SignResult> results = pdf->viewer()->results();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().page, 300);
        window.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    }

    // The saved message keeps its question and names the file under it; when the folder
    // cannot be shown, the window says so.
    void savedMessageNamesTheFile()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}});
        QTemporaryDir out;
        SettingConfig s = st.window->currentSettings();
        s.defaultSaveDir = out.path();
        st.window->applySettings(s);
        setSignedCopyClock([] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)); });
        setFileRevealer([](const QString&) { return false; });
        st.startRun();
        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        QStringList informative;
        ModalAnswerer answerer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                informative << box->informativeText();
            press(QStringLiteral("是"))(w);
        });
        st.trigger("SaveDoc");
        QCOMPARE(answerer.seen.size(), 2);
        const QString expected =
            QDir::toNativeSeparators(out.path() + QStringLiteral("/contract.final_signed_20240307090503.pdf"));
        QCOMPARE(answerer.seen.at(0).text, QStringLiteral("文档已保存，是否立即查看?"));
        QCOMPARE(informative.at(0), expected);
        QCOMPARE(answerer.seen.at(1).text,
                 QStringLiteral("无法打开文件所在的文件夹：%1").arg(QDir::toNativeSeparators(out.path())));
        QCOMPARE(answerer.seen.at(1).parent, st.window.get());
    }

    // Saving writes on the console only the lines the program always writes: the document
    // library's stamping lines and the toolbar's "object name:"; nothing else of its own.
    void saveWritesOnlyItsFixedLines()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}, {2, QRect(100, 300, 200, 100), 2}});
        QTemporaryDir out;
        SettingConfig s = st.window->currentSettings();
        s.defaultSaveDir = out.path();
        st.window->applySettings(s);
        st.startRun();
        for (int i = 0; i < 2; ++i) {
            st.window->slot_windowRCEvent(15);
            st.giveFingerprint();
            st.window->slot_windowRCEvent(23);
        }
        ModalAnswerer answerer(press(QStringLiteral("否")));
        ConsoleCapture console;
        st.trigger("SaveDoc");
        const QStringList lines = console.finish();
        QCOMPARE(QDir(out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1);
        static const QRegularExpression fixed(QStringLiteral(
            "^(Folvex debug|begin draw image|pos->x:.* pos->y:.*|a:.* b:.* c:.* d:.* e:.* f:.*|load image fail\\.|"
            "Warning! Found transform before first q at page with wrong number of arguments!|"
            "Warning! Unrelated command at page before first q: .*)$"));
        for (const QString& line : lines)
            QVERIFY2(fixed.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines.contains(QStringLiteral("begin draw image")));
        // The test platform's own notices are Qt's, not the program's.
        QStringList messages = ConsoleCapture::messages();
        messages.erase(std::remove_if(messages.begin(), messages.end(),
                                      [](const QString& m) {
                                          return m.startsWith(QLatin1String("default: This plugin does not support"));
                                      }),
                       messages.end());
        QCOMPARE(messages.join(QLatin1Char('\n')), QStringLiteral("default: object name: SaveDoc"));
    }

    // While the signer works the operator's window shows the progress, and the controls that
    // would change the marks or results under the signer are locked; when the signer cancels
    // or finishes, the window says so and unlocks.
    void operatorFollowsTheRun_data()
    {
        QTest::addColumn<int>("endId");
        QTest::addColumn<QString>("notice");
        QTest::newRow("the signer cancels") << 11 << QString::fromUtf8("签名人已取消签名。");
        QTest::newRow("the signer finishes") << 16 << QString::fromUtf8("签名完成，请保存文档。");
    }
    void operatorFollowsTheRun()
    {
        QFETCH(int, endId);
        QFETCH(QString, notice);
        Station st({{1, QRect(30, 40, 120, 60), 2}, {2, QRect(30, 40, 120, 60), 2}});
        auto* label = st.window->findChild<QLabel*>(QStringLiteral("labelRunState"));
        QVERIFY(label);
        QVERIFY(!label->isVisible());
        const QStringList locked{"toolBtnAddMark", "toolBtnMarkTemplate", "btnMarkTemplateMenu", "toolBtnClearResult",
                                 "btnClearMark"};
        auto enabled = [&](const QString& name) { return st.window->findChild<QWidget*>(name)->isEnabled(); };
        for (const QString& name : locked)
            QVERIFY2(enabled(name), qPrintable(name));

        st.startRun();
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QString::fromUtf8("签名中：0/2"));
        for (const QString& name : locked)
            QVERIFY2(!enabled(name), qPrintable(name));
        for (STMarkArea* mark : st.viewer->findChildren<STMarkArea*>())
            QVERIFY(!mark->isEnabled());
        // Opening, closing and saving stay: they ask before anything is lost.
        QVERIFY(enabled(QStringLiteral("toolBtnOpen")) && enabled(QStringLiteral("toolBtnClose")));

        st.window->slot_windowRCEvent(15);
        st.giveFingerprint();
        st.window->slot_windowRCEvent(23);
        QCOMPARE(label->text(), QString::fromUtf8("签名中：1/2"));
        if (endId == 16) {
            st.window->slot_windowRCEvent(15);
            st.giveFingerprint();
            st.window->slot_windowRCEvent(23);
            QCOMPARE(label->text(), QString::fromUtf8("签名中：2/2"));
        }
        {
            ModalAnswerer answerer;
            st.window->slot_windowRCEvent(endId);
        }
        QCOMPARE(st.visible(), QString());
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), notice);
        for (const QString& name : locked)
            QVERIFY2(enabled(name), qPrintable(name));
        for (STMarkArea* mark : st.viewer->findChildren<STMarkArea*>())
            QVERIFY(mark->isEnabled());
        // Closing the document takes the notice with it.
        ModalAnswerer discard(press(QStringLiteral("不保存")));
        st.trigger("CloseDoc");
        QCOMPARE(discard.seen.size(), 1);
        QCOMPARE(st.viewer->pageImageCount(), 0);
        QVERIFY(!label->isVisible());
    }

    // A save that fails is reported and asks nothing more; the results stay for another try.
    void failedSaveIsReported()
    {
        Station st({{1, QRect(30, 40, 120, 60), 2}});
        QTemporaryDir out;
        SettingConfig s = st.window->currentSettings();
        s.defaultSaveDir = out.path();
        st.window->applySettings(s);
        setSignedCopyClock([] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)); });
        // A non-empty folder where the copy should go can be neither replaced nor removed.
        const QString target = out.path() + QStringLiteral("/contract.final_signed_20241231235958.pdf");
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        st.viewer->setResults(QVector<SignResult>{SignResult{1, QRect(20, 27, 80, 40), 1, {}, {}, {}, {}}});

        ModalAnswerer answerer;
        st.trigger("SaveDoc");
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Penvora"));
        QCOMPARE(answerer.seen.first().text, QStringLiteral("保存文档失败，请检查保存目录是否可写！"));
        QCOMPARE(st.viewer->results().size(), 1);
        QVERIFY(QFileInfo(target).isDir());
    }
};

QTEST_MAIN(tst_MainWindowSigning)
#include "tst_MainWindowSigning.moc"
