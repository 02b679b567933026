// Hot-plug service on Linux: a stand-in until the udev implementation exists. The loop
// reports nothing and only waits for its stop.
#include "device/platform/HotplugPlatform.h"

#include <condition_variable>

namespace platform {
namespace {
// Wakes waiting loops; the loop's handle is the address of its stop record.
std::mutex wakeMutex;
std::condition_variable wake;
}  // namespace

void runHotplugLoop(const HotplugHandler&, HotplugStop& stop)
{
    {
        std::lock_guard<std::mutex> lock(stop.mutex);
        if (stop.requested)
            return;
        stop.native = reinterpret_cast<std::intptr_t>(&stop);
    }
    std::unique_lock<std::mutex> lock(wakeMutex);
    wake.wait(lock, [&] { return stop.requested.load(); });
}

void stopHotplugLoop(HotplugStop& stop)
{
    {
        std::lock_guard<std::mutex> lock(stop.mutex);
        stop.requested = true;
        stop.native = 0;
    }
    std::lock_guard<std::mutex> lock(wakeMutex);
    wake.notify_all();
}

}  // namespace platform
