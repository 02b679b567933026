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

#include "device/platform/ServiceForwarding.inc"

#undef PENVORA_FORWARD

}  // namespace platform
