// Opening a tablet and its reader thread.
#include "device/SSTablet.h"

#include "device/TabletScreen.h"

#include <chrono>

namespace {
// Brings a tablet from path to running reader: open the device, read its description, send the
// start-up commands, look up its screen, then start the thread. The context and device are
// complete before the reader exists, so it uses them without a lock. From then on only the
// callback, under its mutex, and the stop flag change while it runs.
constexpr int kCommandPauseMs = 100;
constexpr int kCommandTimeoutMs = 500;
constexpr int kReadTimeoutMs = 200;
constexpr uint16_t kDefaultReportLength = 13;

void pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
}
}  // namespace

SSTablet::~SSTablet()
{
    close();
}

bool SSTablet::open(const QString& path)
{
    close();  // opening again starts from a closed device
    m_context = SSDeviceContext{};
    if (!m_device.open(path.toUtf8().toStdString()))
        return false;
    if (!readDeviceInfo(m_device, m_context))
        return false;
    // The commands are output reports of at least report ID, command and argument; a device
    // with shorter output reports cannot be started.
    if (m_device.outputReportLength < 3) {
        m_device.close();
        return false;
    }
    pause();
    if (!sendCommand(1, 4)) {
        m_device.close();
        return false;
    }
    // Unlike the first command, these optional ones may fail without failing the open.
    if (m_context.featureA || m_context.featureD) {
        pause();
        sendCommand(2, 2);
    }
    if (m_context.featureB) {
        pause();
        sendCommand(3, 2);
    }
    m_context.devicePath = path;
    m_context.hasScreen = findTabletScreen(m_context.vendorId, m_context.productId, &m_context.screenRect);
    // close() above left the flag at 1, so it is cleared before the thread starts or the reader
    // would end at once.
    m_stop = 0;
    m_reader = std::thread(&SSTablet::readLoop, this);
    return true;
}

void SSTablet::close()
{
    m_stop = 1;
    // The reader uses the device until it is joined, so the device is closed afterwards. Calling
    // this from the report callback would make the reader join itself.
    if (m_reader.joinable())
        m_reader.join();
    m_device.close();
}

bool SSTablet::setReportCallback(ReportCallback callback)
{
    if (!callback)
        return false;
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = std::move(callback);
    return true;
}

bool SSTablet::sendCommand(uint8_t command, uint8_t argument)
{
    std::vector<uint8_t> report(m_device.outputReportLength, 0);
    report[0] = kReportId;
    report[1] = command;
    report[2] = argument;
    return m_device.write(report, kCommandTimeoutMs);
}

void SSTablet::readLoop()
{
    const size_t size = m_device.inputReportLength ? m_device.inputReportLength : kDefaultReportLength;
    while (!m_stop) {
        std::vector<uint8_t> report(size, 0);
        // A timeout or failed read just tries again, which lets the loop check the stop flag
        // between reads.
        if (!m_device.read(report.data(), report.size(), kReadTimeoutMs))
            continue;
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        if (m_callback)
            m_callback(report);
    }
}
