// A simulated pen display of the maker's make, for trying the whole signing run on a machine
// without the hardware. It lives in the simulated device world, so its pen samples travel as
// the device's own input reports through discovery, reading, decoding, the queues and the
// dispatch, exactly like those of a real display.
#pragma once

#include <QPointF>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

namespace SimulatedPenDisplay {

// The product it presents itself as, and its pen ranges.
constexpr uint16_t kProductId = 0x1005;
constexpr uint32_t kMaxX = 100000;
constexpr uint32_t kMaxY = 60000;
constexpr uint16_t kMaxPressure = 8191;

// Once, on the GUI thread, before SSApplicationManager::startDevices() and before any other
// device code runs: switches the program's device services to the simulated ones and plugs
// the display, whose screen is screenArea() (global desktop coordinates); the tablet's screen
// lookup answers that area. screenArea is called only on the GUI thread: here, in
// updateScreenArea() and in penInput().
void enable(std::function<QRect()> screenArea);
bool isEnabled();

// Asks screenArea() again, after the display's window moved or was resized.
void updateScreenArea();
// The area the tablet's screen lookup currently answers; null while not enabled.
QRect screenArea();

// One pen sample at a global desktop position (GUI thread): pressure 0..1, tip touching,
// pen in range. Positions outside the screen are held at its edge, as a real sensor does.
void penInput(const QPointF& globalPos, double pressure, bool touching, bool inRange);

// The display's interface path in the simulated device world.
std::string devicePath();

}  // namespace SimulatedPenDisplay
