// What the tablet layer needs of the system's HID service: list interfaces, open one,
// read its identity and report sizes and its indexed strings, timed reads and writes.
// The same header for every platform; one implementation file per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open HID interface. `native` is the system handle (a file handle or descriptor);
// -1 while nothing is open.
struct HidPort {
    std::intptr_t native = -1;
    bool valid() const { return native != -1; }
};

struct HidInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t inputReportLength = 0;   // report ID byte included
    uint16_t outputReportLength = 0;  // report ID byte included
};

// Paths of the present HID interfaces, in system order (UTF-8).
std::vector<std::string> listHidDevicePaths();

// Opens the interface for overlapped reading and writing, shared with other openers.
// False leaves `port` invalid.
bool openHidPort(const std::string& path, HidPort& port);

// True when the interface is present but this user may not open it (or the USB device above
// it, whose string descriptors the tablet layer reads) for reading and writing: the system's
// access rules for the device are missing. False when it opens or fails for another reason.
bool hidAccessDenied(const std::string& path);

// Vendor and product ID and the report sizes of an open interface.
bool queryHidInfo(HidPort& port, HidInfo& info);

// Indexed string descriptor `index` into buffer[0..size).
bool hidIndexedString(HidPort& port, int index, uint8_t* buffer, size_t size);

// One input report of `size` bytes; true only when it arrived within the time. A read that
// times out is cancelled and completed before returning, so `buffer` is free again.
bool hidRead(HidPort& port, uint8_t* buffer, size_t size, int timeoutMs);

// One output report; true only when the device took it within the time.
bool hidWrite(HidPort& port, const uint8_t* buffer, size_t size, int timeoutMs);

// Closes an open port and marks it invalid; an invalid port is left alone.
void closeHidPort(HidPort& port);

}  // namespace platform
