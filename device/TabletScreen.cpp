// Finds the pen display among the desktop's monitors: the first active adapter whose
// monitor model is a known panel decides, and its monitor handle gives the rectangle.
#include "device/TabletScreen.h"

#include "device/platform/DisplayPlatform.h"

namespace {
constexpr uint16_t kVendorId = 0x4C9B;
constexpr uint16_t kFirstDisplayProduct = 1000;  // lower product IDs have no screen
constexpr size_t kMaxMonitorHandles = 8;
constexpr size_t kMonitorIdPrefix = 8;  // "MONITOR\"

// The model part of a monitor device identifier: after the prefix, up to the next backslash.
std::string monitorModel(const std::string& id)
{
    const size_t end = id.find('\\', kMonitorIdPrefix + 1);
    return id.substr(kMonitorIdPrefix, end == std::string::npos ? std::string::npos : end - kMonitorIdPrefix);
}
}  // namespace

const std::vector<std::string>& modelCodes()
{
    static const std::vector<std::string> codes{"QZM", "HWL", "HWR", "DXN4C", "LMP29", "GRV11"};
    return codes;
}

bool findTabletScreen(uint16_t vendorId, uint16_t productId, QRect* out)
{
    if (vendorId != kVendorId || productId < kFirstDisplayProduct)
        return false;
    const std::vector<std::intptr_t> monitors = platform::listMonitorHandles(kMaxMonitorHandles);
    platform::DisplayAdapter adapter;
    for (int i = 0; platform::displayAdapter(i, adapter); ++i) {
        if (!adapter.hasCurrentSettings || !adapter.hasMonitor)
            continue;
        const std::string& id = adapter.monitorDeviceId;
        if (id.size() < kMonitorIdPrefix)
            continue;
        const std::string model = monitorModel(id);
        bool known = false;
        for (const std::string& code : modelCodes())
            known = known || model.find(code) != std::string::npos;
        if (!known)
            continue;
        // This adapter decides: its monitor device name begins with the handle's device name.
        for (std::intptr_t handle : monitors) {
            platform::MonitorInfo info;
            if (!platform::monitorInfo(handle, info))
                continue;
            if (adapter.monitorDeviceName.compare(0, info.deviceName.size(), info.deviceName) == 0) {
                if (out)
                    *out = QRect(info.left, info.top, info.right - info.left, info.bottom - info.top);
                return true;
            }
        }
        return false;
    }
    return false;
}
