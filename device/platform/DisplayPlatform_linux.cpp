// Display service on Linux: a stand-in until the XRandR implementation exists. It lists no
// monitors and no adapters, so no tablet screen is found and windows use the primary screen.
#include "device/platform/DisplayPlatform.h"

namespace platform {

std::vector<std::intptr_t> listMonitorHandles(size_t)
{
    return {};
}

bool monitorInfo(std::intptr_t, MonitorInfo&)
{
    return false;
}

bool displayAdapter(int, DisplayAdapter&)
{
    return false;
}

}  // namespace platform
