// HID service on Linux: a stand-in until the hidraw implementation exists. It finds no
// interfaces, so the program runs without a tablet.
#include "device/platform/HidPlatform.h"

namespace platform {

std::vector<std::string> listHidDevicePaths()
{
    return {};
}

bool openHidPort(const std::string&, HidPort& port)
{
    port = HidPort{};
    return false;
}

bool queryHidInfo(HidPort&, HidInfo&)
{
    return false;
}

bool hidIndexedString(HidPort&, int, uint8_t*, size_t)
{
    return false;
}

bool hidRead(HidPort&, uint8_t*, size_t, int)
{
    return false;
}

bool hidWrite(HidPort&, const uint8_t*, size_t, int)
{
    return false;
}

void closeHidPort(HidPort& port)
{
    port = HidPort{};
}

}  // namespace platform
