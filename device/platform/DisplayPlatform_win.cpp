// Display service on Windows: monitor handles with their information, display adapters with
// their current settings and first monitor device.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "device/platform/DisplayPlatform.h"
#include "device/platform/ServiceBackends.h"

namespace platform {
namespace {

// Travels to the callback as an LPARAM. It only points at the caller's vector, which works because
// EnumDisplayMonitors returns after its last callback.
struct Collect {
    std::vector<std::intptr_t>* handles;
    size_t atMost;
};

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto* collect = reinterpret_cast<Collect*>(data);
    collect->handles->push_back(reinterpret_cast<std::intptr_t>(monitor));
    // FALSE ends the enumeration. The limit is checked after the push, so one handle gets in even
    // for a limit of 0; listMonitorHandles therefore returns early in that case.
    return collect->handles->size() < collect->atMost ? TRUE : FALSE;
}

std::string narrow(const wchar_t* text)
{
    // Length -1 makes the count include the terminating null: "ABC" gives 4, empty text 1, a
    // failure 0.
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(size_t(size - 1), '\0');
    // Writes size bytes, one more than out.size(); the last is the null that lands on the string's
    // own terminator.
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

}  // namespace

namespace os {

std::vector<std::intptr_t> listMonitorHandles(size_t atMost)
{
    std::vector<std::intptr_t> handles;
    if (atMost == 0)
        return handles;
    Collect collect{&handles, atMost};
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&collect));
    return handles;
}

bool monitorInfo(std::intptr_t handle, MonitorInfo& info)
{
    MONITORINFOEXW monitor{};
    // The size must be set before the call: it tells Windows that this is the extended structure,
    // with room for szDevice.
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(handle), &monitor))
        return false;
    info.deviceName = narrow(monitor.szDevice);
    info.left = monitor.rcMonitor.left;
    info.top = monitor.rcMonitor.top;
    info.right = monitor.rcMonitor.right;
    info.bottom = monitor.rcMonitor.bottom;
    return true;
}

bool displayAdapter(int index, DisplayAdapter& adapter)
{
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    // A negative index would turn into a huge DWORD, so it is refused first. Failure past the last
    // adapter is what ends the caller's loop.
    if (index < 0 || !EnumDisplayDevicesW(nullptr, DWORD(index), &device, 0))
        return false;
    adapter = DisplayAdapter{};
    adapter.deviceName = narrow(device.DeviceName);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    adapter.hasCurrentSettings =
        EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode) != FALSE;
    DISPLAY_DEVICEW monitor{};
    monitor.cb = sizeof(monitor);
    // Given an adapter name, the same function lists that adapter's monitors, and 0 is the first.
    // Without one the monitor fields stay empty and the adapter still counts as found.
    if (EnumDisplayDevicesW(device.DeviceName, 0, &monitor, 0)) {
        adapter.hasMonitor = true;
        adapter.monitorDeviceName = narrow(monitor.DeviceName);
        adapter.monitorDeviceId = narrow(monitor.DeviceID);
    }
    return true;
}

}  // namespace os
}  // namespace platform
