// The hidraw devices as udev knows them, shared by the listing and the hot-plug watcher so
// that both hand up the same path for the same device.
#pragma once

#include <libudev.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace hidraw {

// The device path (node and identity, see HidrawParsers_linux.h) of a hidraw device, read
// from its HID and USB interface parents; empty when the device has no node.
std::string devicePathOf(udev_device* device);

// (sysfs path, device path) of every present hidraw device, sorted by sysfs path.
std::vector<std::pair<std::string, std::string>> presentDevices(udev* context);

}  // namespace hidraw
}  // namespace platform
