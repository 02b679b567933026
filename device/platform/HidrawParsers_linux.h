// Pure pieces of the Linux HID layer, kept apart from udev and the device nodes so that they
// can be checked without hardware: the device path form, the report descriptor lengths and
// the decoding of USB string descriptor replies.
//
// Device path form. A path handed up by the listing and by hot-plug events is the hidraw
// node followed by the interface's identity:
//
//     /dev/hidraw3?VID_4C9B&PID_1005&MI_02
//
// VID_ and PID_ carry the vendor and product ID (the parent HID device's HID_ID), MI_ the USB
// interface number (bInterfaceNumber), each as upper-case hexadecimal with four, four and
// two digits. MI_ is left out for HID devices that are not on a USB interface (Bluetooth,
// I2C, virtual devices); such paths are never taken for tablets. The same device gives the
// same path in the listing, in its arrival and in its removal. Opening takes the node before
// the '?' and refuses a node whose device no longer carries that identity (the node number
// was reused by another device). A bare node ("/dev/hidraw3") opens without that check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace hidraw {

constexpr int kNoInterface = -1;

// "/dev/hidraw3" + identity, as above. `interfaceNumber` kNoInterface leaves out MI_.
std::string devicePathFor(const std::string& node, uint16_t vendorId, uint16_t productId,
                          int interfaceNumber);

struct PathParts {
    std::string node;
    bool hasIdentity = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = kNoInterface;
};

// Splits a path of the form above. False for an empty or relative node or a malformed
// identity.
bool parseDevicePath(const std::string& path, PathParts& parts);

// udev's HID_ID property of a HID device, "bus:vendor:product" in hexadecimal
// ("0003:00004C9B:00001005").
bool parseHidId(const std::string& hidId, uint16_t& vendorId, uint16_t& productId);

// A USB interface's bInterfaceNumber attribute ("02", hexadecimal); kNoInterface when it is
// not a number of 0..255.
int parseInterfaceNumber(const std::string& text);

// The identity of a hidraw device from its sysfs device path alone, for removals whose
// device is already gone from sysfs:
//   /devices/.../1-2/1-2:1.2/0003:4C9B:1005.0007/hidraw/hidraw3
// The HID device's name gives vendor and product, the USB interface above it (config.number,
// decimal) the interface number. False when the path holds no HID device name.
bool identityFromSysPath(const std::string& devpath, uint16_t& vendorId, uint16_t& productId,
                         int& interfaceNumber);

// Report sizes from a HID report descriptor, report ID byte included, as the system reports
// them for an interface: the lengths of report `reportId` when the descriptor has it, else
// the longest report of each kind. A descriptor without report IDs still counts one byte for
// the (zero) report ID, as on other systems.
struct ReportLengths {
    bool ok = false;
    std::string error;  // why the descriptor was refused
    uint16_t input = 0;
    uint16_t output = 0;
};
ReportLengths reportLengths(const uint8_t* descriptor, size_t size, uint8_t reportId = 0x09);

// The bytes of a GET_DESCRIPTOR(STRING) reply after its two-byte header, copied into
// out[0..size) and the rest of `out` zeroed. `received` is what the transfer returned. False
// (and `out` untouched) when the reply is shorter than its header, is not a string
// descriptor or gives a length below two.
bool stringDescriptorPayload(const uint8_t* reply, size_t received, uint8_t* out, size_t size);

// The first language ID of string descriptor 0, or US English when it lists none.
uint16_t firstLanguageId(const uint8_t* reply, size_t received);

}  // namespace hidraw
}  // namespace platform
