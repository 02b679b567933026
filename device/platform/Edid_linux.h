// A monitor's identity from its EDID block, and the monitor identifier the tablet-screen
// lookup reads: "MONITOR\<manufacturer><product>\<rest>", e.g. "MONITOR\QZM1005\HDMI-1".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace edid {

struct Identity {
    bool ok = false;
    std::string error;         // why the block was refused
    std::string manufacturer;  // three upper-case letters
    uint16_t productCode = 0;
};

// Reads the base block (the first 128 bytes): header, checksum, manufacturer letters and
// product code.
Identity parse(const uint8_t* data, size_t size);

// The identifier of the monitor on output `outputName`: the manufacturer and the product code
// as four upper-case hex digits, or "Default_Monitor" when the EDID was not usable.
std::string monitorDeviceId(const Identity& identity, const std::string& outputName);

}  // namespace edid
}  // namespace platform
