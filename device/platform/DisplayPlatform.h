// What the tablet-screen lookup walks: the desktop's monitors and the display adapters
// with their first monitor device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MonitorInfo {
    std::string deviceName;                        // name of the adapter output that drives the monitor
    int left = 0, top = 0, right = 0, bottom = 0;  // monitor rectangle, desktop coordinates
};

struct DisplayAdapter {
    std::string deviceName;
    bool hasCurrentSettings = false;  // the adapter is in use
    bool hasMonitor = false;          // a first monitor device is attached
    std::string monitorDeviceName;    // adapter name plus a monitor suffix
    std::string monitorDeviceId;      // e.g. MONITOR\<model>\{...}
};

// Monitor handles in system order; the enumeration stops after `atMost`.
std::vector<std::intptr_t> listMonitorHandles(size_t atMost);

// Device name and rectangle of a monitor handle; false when the system does not answer.
bool monitorInfo(std::intptr_t handle, MonitorInfo& info);

// Display adapter `index` (0, 1, ...); false after the last.
bool displayAdapter(int index, DisplayAdapter& adapter);

}  // namespace platform
