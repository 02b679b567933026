// The simulated pen display: a tablet of the simulated device world with a screen of its own,
// whose pen samples become the device's pen reports.
#include "device/SimulatedPenDisplay.h"

#include "device/platform/PlatformBackend.h"
#include "device/platform/SimPlatform.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace SimulatedPenDisplay {
namespace {

constexpr uint8_t kReportId = 0x09;
constexpr uint8_t kPenReport = 0x41;
constexpr uint8_t kInRange = 0xA0;
constexpr uint8_t kTipDown = 0xA1;
constexpr uint8_t kOutOfRange = 0xC0;
constexpr size_t kReportLength = 13;
// The display's output as the screen lookup sees it: an active adapter whose monitor is one
// of the maker's panels.
const char* const kOutputName = "\\\\.\\DISPLAY99";
const char* const kMonitorName = "\\\\.\\DISPLAY99\\Monitor0";
const char* const kMonitorId = "MONITOR\\QZM1005\\{simulated-pen-display}";

std::atomic<bool> enabled{false};
// GUI thread only.
std::function<QRect()> areaSource;
QRect currentArea;

sim::Tablet displayTablet()
{
    sim::Tablet tablet = sim::standardTablet(devicePath(), kProductId, 3);
    tablet.strings[3] = sim::utf16("SIMPD0001");
    sim::Bytes block(32, 0);
    const auto put = [&block](size_t offset, uint32_t value, size_t size) {
        for (size_t i = 0; i < size; ++i)
            block[offset + i] = uint8_t(value >> (8 * i));
    };
    put(0, kMaxX, 3);
    put(3, kMaxY, 3);
    put(6, kMaxPressure, 2);
    block[11] = 1;  // feature bytes A and B: the display takes all three start-up commands
    block[12] = 1;
    tablet.strings[20] = block;
    return tablet;
}

void publishArea(const QRect& area)
{
    currentArea = area;
    sim::setMonitors({sim::Monitor{kOutputName, area.x(), area.y(), area.width(), area.height(), false}});
    platform::DisplayAdapter adapter;
    adapter.deviceName = kOutputName;
    adapter.hasCurrentSettings = true;
    adapter.hasMonitor = true;
    adapter.monitorDeviceName = kMonitorName;
    adapter.monitorDeviceId = kMonitorId;
    sim::setAdapters({adapter});
}

uint32_t toDevice(double offset, int extent, uint32_t max)
{
    if (extent <= 0)
        return 0;
    // The smallest device value that maps back into the same screen pixel: the canvas maps a
    // device value to left + value * extent / max and truncates.
    const double value = std::ceil(offset * double(max) / double(extent) - 1e-9);
    return uint32_t(std::clamp(value, 0.0, double(max)));
}

}  // namespace

std::string devicePath()
{
    return "\\\\?\\HID#VID_4C9B&PID_1005&MI_02#simulated-pen-display";
}

void enable(std::function<QRect()> screenArea)
{
    // Calling it again (tests, after the simulated world was reset) plugs the display anew.
    platform::useSimulatedDevices();
    areaSource = std::move(screenArea);
    publishArea(areaSource ? areaSource() : QRect());
    if (enabled.exchange(true))
        sim::unplug(devicePath(), false);
    sim::plug(displayTablet(), false);
}

bool isEnabled()
{
    return enabled.load();
}

void updateScreenArea()
{
    if (!enabled || !areaSource)
        return;
    const QRect area = areaSource();
    if (area != currentArea)
        publishArea(area);
}

QRect screenArea()
{
    return enabled ? currentArea : QRect();
}

void penInput(const QPointF& globalPos, double pressure, bool touching, bool inRange)
{
    if (!enabled)
        return;
    updateScreenArea();
    const QRect area = currentArea;
    if (area.isEmpty())
        return;
    const uint32_t x = toDevice(globalPos.x() - area.x(), area.width(), kMaxX);
    const uint32_t y = toDevice(globalPos.y() - area.y(), area.height(), kMaxY);
    const double level = touching ? std::clamp(pressure, 0.0, 1.0) : 0.0;
    const uint16_t p = uint16_t(std::lround(level * kMaxPressure));
    sim::Bytes report(kReportLength, 0);
    report[0] = kReportId;
    report[1] = kPenReport;
    report[2] = !inRange ? kOutOfRange : touching ? kTipDown : kInRange;
    for (size_t i = 0; i < 3; ++i) {
        report[3 + i] = uint8_t(x >> (8 * i));
        report[6 + i] = uint8_t(y >> (8 * i));
    }
    report[9] = uint8_t(p);
    report[10] = uint8_t(p >> 8);
    sim::feed(devicePath(), {report});
}

}  // namespace SimulatedPenDisplay
