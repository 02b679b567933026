// Which device services the program talks to: the operating system's (the default) or the
// scripted simulated world of SimPlatform.h. Chosen once at start-up, before any device code
// runs; the choice holds for the rest of the process. Builds that carry only the simulated
// services (the tests) always use them.
#pragma once

namespace platform {

// From now on the HID, hot-plug and display services are the simulated ones.
void useSimulatedDevices();
// True when the services in use are the simulated ones.
bool simulatedDevices();

}  // namespace platform
