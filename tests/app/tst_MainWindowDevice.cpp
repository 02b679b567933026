// The main window's tablet indicator and the "DevState" box, with a simulated tablet
// plugged in and out while the window runs.
#include "app/MainWindow.h"

#include "device/SSTablet.h"
#include "device/platform/SimPlatform.h"
#include "tests/config/ModalDialogs.h"

#include <QAction>
#include <QToolButton>
#include <QtTest>

namespace {
// The tests plug, feed and unplug under this one path, which ties a later call to the tablet
// plugged earlier.
const char* kTabletPath = "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#1";
}

// Each test builds its own window after the simulator is reset, so the order of sim::plug and the
// window decides whether start-up or a running window is tested.
class tst_MainWindowDevice : public QObject {
    Q_OBJECT

    static QAction* devState(MainWindow& window)
    {
        auto* button = window.findChild<QToolButton*>(QStringLiteral("toolBtnDevState"));
        return button ? button->defaultAction() : nullptr;
    }
    static QString devStateMessage(MainWindow& window)
    {
        // The answerer must exist before the action fires, because its record is read as soon as
        // trigger() returns. An empty result means no box appeared.
        ModalAnswerer answerer;
        devState(window)->trigger();
        return answerer.seen.isEmpty() ? QString() : answerer.seen.first().text;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test function, so a tablet left plugged in by one test is not there when
    // the next begins.
    void init() { sim::reset(); }

    void noTabletAtStart()
    {
        MainWindow window;
        QVERIFY(sim::waitForWatcher());
        QCOMPARE(devState(window)->text(), QStringLiteral("未连接"));
        QVERIFY(!window.devices().currentTablet());
        QCOMPARE(devStateMessage(window), QStringLiteral("设备未连接"));
    }

    void tabletPresentAtStart()
    {
        // Plugged before the window exists, so nothing is awaited: the tablet has to be current
        // once the constructor returns. The second argument is false in such cases and true while
        // a window is running.
        sim::plug(sim::standardTablet(kTabletPath), false);
        MainWindow window;
        QVERIFY(window.devices().currentTablet());
        QCOMPARE(devState(window)->text(), QStringLiteral("已连接"));
        QCOMPARE(devStateMessage(window), QStringLiteral("设备已连接"));
    }

    void plugAndUnplugFollowTheIndicator()
    {
        MainWindow window;
        QVERIFY(sim::waitForWatcher());
        sim::plug(sim::standardTablet(kTabletPath), true);
        // The change arrives while events are processed, so the text is polled for up to five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(devState(window)->text(), QStringLiteral("已连接"), 5000);
        QCOMPARE(devStateMessage(window), QStringLiteral("设备已连接"));

        sim::unplug(kTabletPath, true);
        QTRY_COMPARE_WITH_TIMEOUT(devState(window)->text(), QStringLiteral("未连接"), 5000);
        QCOMPARE(devStateMessage(window), QStringLiteral("设备未连接"));

        sim::plug(sim::standardTablet(kTabletPath), true);
        QTRY_COMPARE_WITH_TIMEOUT(devState(window)->text(), QStringLiteral("已连接"), 5000);
    }

    // A display this user may not open is named once, with the commands that grant access;
    // replugging it does not repeat the advice.
    void displayWithoutAccessRuleIsExplainedOnce()
    {
        sim::Tablet tablet = sim::standardTablet(kTabletPath);
        tablet.accessDenied = true;
        sim::plug(tablet, false);
        // Created before the window, so that a box raised during start-up is caught too.
        ModalAnswerer answerer;
        MainWindow window;
        QVERIFY(sim::waitForWatcher());
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 5000);
        QVERIFY(answerer.seen.first().text.contains(QStringLiteral("udev")));
        QVERIFY(answerer.seen.first().text.contains(QStringLiteral("sudo udevadm control --reload-rules")));
        QCOMPARE(answerer.seen.first().buttons, QStringList{QStringLiteral("确定")});
        QCOMPARE(devState(window)->text(), QStringLiteral("未连接"));

        sim::unplug(kTabletPath, true);
        sim::plug(tablet, true);
        // The absence of a box cannot be polled for, so a fixed time passes; the first box stays
        // in the list, hence still 1.
        QTest::qWait(300);
        QCOMPARE(answerer.seen.size(), 1);
    }

    void closingWithReportsStreamingEndsPromptly()
    {
        sim::plug(sim::standardTablet(kTabletPath), false);
        {
            MainWindow window;
            QVERIFY(window.devices().currentTablet());
            // The block ends right after 2000 reports are queued, so the window can be destroyed
            // with input still pending.
            std::vector<sim::Bytes> reports(2000, sim::Bytes{0x09, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            sim::feed(kTabletPath, reports);
        }
        // Reaching here means the window's destructor stopped every thread it started.
    }
};

QTEST_MAIN(tst_MainWindowDevice)
#include "tst_MainWindowDevice.moc"
