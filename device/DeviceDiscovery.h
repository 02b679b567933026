// Which HID interfaces are the supported tablets, and finding them at start.
#pragma once

#include "device/SSDeviceContext.h"

#include <string>
#include <vector>

// The device-interface identifiers accepted at start: vendor, product and interface 2.
const std::vector<std::string>& supportedIds();

// True when the path names a supported interface (compared in upper case).
bool isSupportedDevicePath(std::string path);

// Paths of the present HID device interfaces, in system order.
std::vector<std::string> listHidDevicePaths();

// The supported tablets present, in system order, each described from the device. Writes
// "ids size:<number of HID paths>" to standard output. Nothing is written to the devices.
// With `accessDenied`, it is set when a supported interface is present that this user may not
// open (the system's access rule for the tablets is missing).
std::vector<SSDeviceContext> enumerateTablets(bool* accessDenied = nullptr);
