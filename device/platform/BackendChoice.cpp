// The program's device services: the operating system's unless the simulated ones were chosen
// at start-up. The choice is made once, before any device thread exists, so every later call
// sees the same backend.
#include "device/platform/PlatformBackend.h"
#include "device/platform/ServiceBackends.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> simulatedChosen{false};
}  // namespace

void useSimulatedDevices()
{
    simulatedChosen.store(true);
}

bool simulatedDevices()
{
    return simulatedChosen.load(std::memory_order_relaxed);
}

#define PENVORA_FORWARD(call) return simulatedDevices() ? simulated::call : os::call

#include "device/platform/ServiceForwarding.inc"

#undef PENVORA_FORWARD

}  // namespace platform
