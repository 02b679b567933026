// The Linux display layer against a real X server with RandR: the test starts its own Xvfb
// (or, without one, uses the session's display), lists the server's output with its
// geometry, gives the output an EDID property and lets the tablet-screen lookup find it.
#include "device/TabletScreen.h"
#include "device/platform/DisplayPlatform.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

namespace {
// An EDID base block with the manufacturer letters and product code, checksum fixed.
std::vector<uint8_t> edidBlock(const char* letters, uint16_t product)
{
    std::vector<uint8_t> e(128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, e.begin());
    const unsigned packed = (unsigned(letters[0] - 'A' + 1) << 10) | (unsigned(letters[1] - 'A' + 1) << 5) |
                            unsigned(letters[2] - 'A' + 1);
    e[8] = uint8_t(packed >> 8);
    e[9] = uint8_t(packed);
    e[10] = uint8_t(product);
    e[11] = uint8_t(product >> 8);
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = uint8_t(sum + e[i]);
    e[127] = uint8_t(0x100 - sum);
    return e;
}
}  // namespace

class tst_LinuxDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsTheOutputWithItsGeometry();
    void edidMakesItTheTabletScreen();
    void withoutXNothingIsFound();

private:
    // The first output of the server's screen and its name.
    bool firstOutput(RROutput& output, std::string& name);
    bool setEdid(const std::vector<uint8_t>& edid);

    QProcess m_server;
    QByteArray m_display;
    QByteArray m_savedDisplay;
    Display* m_x = nullptr;
};

void tst_LinuxDisplay::initTestCase()
{
    m_savedDisplay = qgetenv("DISPLAY");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (!xvfb.isEmpty()) {
        // A display number of our own; a number in use makes the server exit at once.
        // It ends by itself when the test's last connection goes, also if the test dies.
        for (int n = 80 + int(getpid() % 40), tries = 0; tries < 20 && !m_x; ++n, ++tries) {
            if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
                continue;  // someone else's server
            m_display = ":" + QByteArray::number(n);
            m_server.start(xvfb, {QString::fromLatin1(m_display), "-screen", "0", "1920x1080x24", "-nolisten",
                                  "tcp", "-terminate"});
            if (!m_server.waitForStarted(5000))
                break;
            for (int wait = 0; wait < 100 && !m_x && m_server.state() == QProcess::Running; ++wait) {
                m_x = XOpenDisplay(m_display.constData());
                if (!m_x)
                    QTest::qWait(50);
            }
            if (m_x && m_server.state() != QProcess::Running) {  // reached another server
                XCloseDisplay(m_x);
                m_x = nullptr;
            }
            if (!m_x) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }
    if (!m_x && !m_savedDisplay.isEmpty()) {
        m_display = m_savedDisplay;
        m_x = XOpenDisplay(m_display.constData());
    }
    if (!m_x)
        QSKIP("no X server: Xvfb could not be started and DISPLAY names no server");
    // Deleting an EDID that is not there is an error the test does not care about.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int eventBase, errorBase, major = 0, minor = 0;
    if (!XRRQueryExtension(m_x, &eventBase, &errorBase) || !XRRQueryVersion(m_x, &major, &minor) ||
        (major == 1 && minor < 2))
        QSKIP("the X server has no RandR 1.2");
    qputenv("DISPLAY", m_display);
}

void tst_LinuxDisplay::cleanupTestCase()
{
    if (m_x) {
        setEdid({});
        XCloseDisplay(m_x);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    if (m_savedDisplay.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_savedDisplay);
}

bool tst_LinuxDisplay::firstOutput(RROutput& output, std::string& name)
{
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_x, DefaultRootWindow(m_x));
    if (!resources)
        return false;
    bool found = false;
    if (resources->noutput > 0) {
        output = resources->outputs[0];
        if (XRROutputInfo* info = XRRGetOutputInfo(m_x, resources, output)) {
            name.assign(info->name, size_t(info->nameLen));
            XRRFreeOutputInfo(info);
            found = true;
        }
    }
    XRRFreeScreenResources(resources);
    return found;
}

// Sets (or with no bytes, deletes) the output's EDID property, as a monitor's driver would.
bool tst_LinuxDisplay::setEdid(const std::vector<uint8_t>& edid)
{
    RROutput output;
    std::string name;
    if (!firstOutput(output, name))
        return false;
    const Atom property = XInternAtom(m_x, RR_PROPERTY_RANDR_EDID, False);
    if (edid.empty())
        XRRDeleteOutputProperty(m_x, output, property);
    else
        XRRChangeOutputProperty(m_x, output, property, XA_INTEGER, 8, PropModeReplace, edid.data(),
                                int(edid.size()));
    XSync(m_x, False);
    return true;
}

void tst_LinuxDisplay::listsTheOutputWithItsGeometry()
{
    RROutput output;
    std::string name;
    QVERIFY(firstOutput(output, name));
    int width = DisplayWidth(m_x, DefaultScreen(m_x)), height = DisplayHeight(m_x, DefaultScreen(m_x));

    const std::vector<std::intptr_t> handles = platform::listMonitorHandles(8);
    QCOMPARE(handles.size(), size_t(1));
    QCOMPARE(handles[0], std::intptr_t(output));
    QVERIFY(platform::listMonitorHandles(0).empty());
    platform::MonitorInfo info;
    QVERIFY(platform::monitorInfo(handles[0], info));
    QCOMPARE(QString::fromStdString(info.deviceName), QString::fromStdString(name + "\\"));
    QCOMPARE(QRect(info.left, info.top, info.right - info.left, info.bottom - info.top),
             QRect(0, 0, width, height));
    if (!m_server.arguments().isEmpty())
        QCOMPARE(QSize(width, height), QSize(1920, 1080));             // our own server's screen
    QVERIFY(!platform::monitorInfo(std::intptr_t(0x7FFFFFF0), info));  // not an output of this screen

    QVERIFY(setEdid({}));
    platform::DisplayAdapter adapter;
    QVERIFY(platform::displayAdapter(0, adapter));
    QCOMPARE(QString::fromStdString(adapter.deviceName), QString::fromStdString(name));
    QVERIFY(adapter.hasCurrentSettings);
    QVERIFY(adapter.hasMonitor);
    QCOMPARE(QString::fromStdString(adapter.monitorDeviceName), QString::fromStdString(name + "\\Monitor0"));
    QCOMPARE(QString::fromStdString(adapter.monitorDeviceId),
             QString::fromStdString("MONITOR\\Default_Monitor\\" + name));
    QVERIFY(!platform::displayAdapter(-1, adapter));
    int count = 1;
    while (platform::displayAdapter(count, adapter))
        ++count;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_x, DefaultRootWindow(m_x));
    QVERIFY(resources);
    QCOMPARE(count, resources->noutput);
    XRRFreeScreenResources(resources);
}

void tst_LinuxDisplay::edidMakesItTheTabletScreen()
{
    if (m_server.arguments().isEmpty())
        QSKIP("changes the output's EDID: only on the test's own X server");
    RROutput output;
    std::string name;
    QVERIFY(firstOutput(output, name));
    QVERIFY(setEdid(edidBlock("QZM", 0x1005)));
    platform::DisplayAdapter adapter;
    QVERIFY(platform::displayAdapter(0, adapter));
    QCOMPARE(QString::fromStdString(adapter.monitorDeviceId),
             QString::fromStdString("MONITOR\\QZM1005\\" + name));

    QRect rect;
    QVERIFY(findTabletScreen(0x4C9B, 0x1005, &rect));
    QCOMPARE(rect, QRect(0, 0, 1920, 1080));
    rect = QRect(1, 2, 3, 4);
    QVERIFY(!findTabletScreen(0x4C9B, 0x0003, &rect));  // a tablet without a screen
    QCOMPARE(rect, QRect(1, 2, 3, 4));

    QVERIFY(setEdid(edidBlock("DEL", 0x40B6)));  // an office monitor
    QVERIFY(!findTabletScreen(0x4C9B, 0x1005, &rect));
    std::vector<uint8_t> broken = edidBlock("QZM", 0x1005);
    broken[60] ^= 0x04;  // checksum no longer holds
    QVERIFY(setEdid(broken));
    QVERIFY(!findTabletScreen(0x4C9B, 0x1005, &rect));
    QCOMPARE(rect, QRect(1, 2, 3, 4));
}

void tst_LinuxDisplay::withoutXNothingIsFound()
{
    if (!m_server.arguments().isEmpty())
        QVERIFY(setEdid(edidBlock("QZM", 0x1005)));  // a tablet screen that only X could show
    qunsetenv("DISPLAY");
    QVERIFY(platform::listMonitorHandles(8).empty());
    platform::DisplayAdapter adapter;
    QVERIFY(!platform::displayAdapter(0, adapter));
    QRect rect(1, 2, 3, 4);
    QVERIFY(!findTabletScreen(0x4C9B, 0x1005, &rect));
    QCOMPARE(rect, QRect(1, 2, 3, 4));
    qputenv("DISPLAY", m_display);
}

QTEST_GUILESS_MAIN(tst_LinuxDisplay)
#include "tst_LinuxDisplay.moc"
