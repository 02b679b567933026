// Device services of builds that carry only the simulated world (tests, benchmarks): every
// call goes to it, whatever was chosen.
#include "device/platform/PlatformBackend.h"
#include "device/platform/ServiceBackends.h"

namespace platform {

void useSimulatedDevices()
{
    // nothing to switch: the simulated services are the only ones
}

bool simulatedDevices()
{
    return true;
}

#define PENVORA_FORWARD(call) return simulated::call

std::vector<std::string> listHidDevicePaths()
{
    PENVORA_FORWARD(listHidDevicePaths());
}
bool openHidPort(const std::string& path, HidPort& port)
{
    PENVORA_FORWARD(openHidPort(path, port));
}
bool hidAccessDenied(const std::string& path)
{
    PENVORA_FORWARD(hidAccessDenied(path));
}
bool queryHidInfo(HidPort& port, HidInfo& info)
{
    PENVORA_FORWARD(queryHidInfo(port, info));
}
bool hidIndexedString(HidPort& port, int index, uint8_t* buffer, size_t size)
{
    PENVORA_FORWARD(hidIndexedString(port, index, buffer, size));
}
bool hidRead(HidPort& port, uint8_t* buffer, size_t size, int timeoutMs)
{
    PENVORA_FORWARD(hidRead(port, buffer, size, timeoutMs));
}
bool hidWrite(HidPort& port, const uint8_t* buffer, size_t size, int timeoutMs)
{
    PENVORA_FORWARD(hidWrite(port, buffer, size, timeoutMs));
}
void closeHidPort(HidPort& port)
{
    PENVORA_FORWARD(closeHidPort(port));
}
void runHotplugLoop(const HotplugHandler& onEvent, HotplugStop& stop)
{
    PENVORA_FORWARD(runHotplugLoop(onEvent, stop));
}
void stopHotplugLoop(HotplugStop& stop)
{
    PENVORA_FORWARD(stopHotplugLoop(stop));
}
std::vector<std::intptr_t> listMonitorHandles(size_t atMost)
{
    PENVORA_FORWARD(listMonitorHandles(atMost));
}
bool monitorInfo(std::intptr_t handle, MonitorInfo& info)
{
    PENVORA_FORWARD(monitorInfo(handle, info));
}
bool displayAdapter(int index, DisplayAdapter& adapter)
{
    PENVORA_FORWARD(displayAdapter(index, adapter));
}

#undef PENVORA_FORWARD

}  // namespace platform
