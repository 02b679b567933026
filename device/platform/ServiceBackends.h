// The two sets of device services behind the platform headers: the operating system's
// (*_linux.cpp / *_win.cpp) and the simulated one (*_sim.cpp). The public entry points in
// namespace platform forward to one of them (Backend*.cpp); device code never names these.
#pragma once

#include "device/platform/DisplayPlatform.h"
#include "device/platform/HidPlatform.h"
#include "device/platform/HotplugPlatform.h"

#define PENVORA_DEVICE_SERVICES                                                      \
    std::vector<std::string> listHidDevicePaths();                                   \
    bool openHidPort(const std::string& path, HidPort& port);                        \
    bool hidAccessDenied(const std::string& path);                                   \
    bool queryHidInfo(HidPort& port, HidInfo& info);                                 \
    bool hidIndexedString(HidPort& port, int index, uint8_t* buffer, size_t size);   \
    bool hidRead(HidPort& port, uint8_t* buffer, size_t size, int timeoutMs);        \
    bool hidWrite(HidPort& port, const uint8_t* buffer, size_t size, int timeoutMs); \
    void closeHidPort(HidPort& port);                                                \
    void runHotplugLoop(const HotplugHandler& onEvent, HotplugStop& stop);           \
    void stopHotplugLoop(HotplugStop& stop);                                         \
    std::vector<std::intptr_t> listMonitorHandles(size_t atMost);                    \
    bool monitorInfo(std::intptr_t handle, MonitorInfo& info);                       \
    bool displayAdapter(int index, DisplayAdapter& adapter);

namespace platform {
namespace os {
PENVORA_DEVICE_SERVICES
}  // namespace os
namespace simulated {
PENVORA_DEVICE_SERVICES
}  // namespace simulated
}  // namespace platform

#undef PENVORA_DEVICE_SERVICES
