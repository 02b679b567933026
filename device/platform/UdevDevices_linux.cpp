// Identity of hidraw devices through their udev parents.
#include "device/platform/UdevDevices_linux.h"

#include "device/platform/HidrawParsers_linux.h"

namespace platform {
namespace hidraw {

// Builds a device path from a hidraw node and the identity found above it in the udev tree, and
// lists the present devices by applying the same function to each scan result. The HID parent
// supplies vendor and product, the USB interface parent the interface number, and the sysfs path
// fills in what these lack. Without an identity the bare node is returned.
std::string devicePathOf(udev_device* device)
{
    const char* node = device ? udev_device_get_devnode(device) : nullptr;
    if (!node)
        return std::string();
    uint16_t vendorId = 0, productId = 0;
    int interfaceNumber = kNoInterface;
    bool known = false;
    // The parents are owned by the child; they are not unreferenced here.
    if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr)) {
        const char* hidId = udev_device_get_property_value(hid, "HID_ID");
        known = hidId && parseHidId(hidId, vendorId, productId);
    }
    if (udev_device* iface = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface")) {
        if (const char* number = udev_device_get_sysattr_value(iface, "bInterfaceNumber"))
            interfaceNumber = parseInterfaceNumber(number);
    }
    if (!known) {
        // Without the HID parent's property the sysfs names still tell the identity.
        const char* devpath = udev_device_get_devpath(device);
        int fromPath = kNoInterface;
        if (!devpath || !identityFromSysPath(devpath, vendorId, productId, fromPath))
            return node;
        // A number read from the USB parent takes precedence; the one from the path only fills a
        // gap.
        if (interfaceNumber == kNoInterface)
            interfaceNumber = fromPath;
    }
    return devicePathFor(node, vendorId, productId, interfaceNumber);
}

std::vector<std::pair<std::string, std::string>> presentDevices(udev* context)
{
    std::vector<std::pair<std::string, std::string>> devices;
    // A missing context or a failed scan gives an empty list, the same result as having no
    // devices.
    if (!context)
        return devices;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (!enumerate)
        return devices;
    if (udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            const char* syspath = udev_list_entry_get_name(entry);
            udev_device* device = udev_device_new_from_syspath(context, syspath);
            // A device can disappear between the scan and this lookup; it is skipped and the rest
            // are still listed.
            if (!device)
                continue;
            const std::string path = devicePathOf(device);
            if (!path.empty())
                devices.emplace_back(syspath, path);
            // Each device made from a syspath carries a reference of its own, so it is released
            // also when it yielded no path.
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(enumerate);
    return devices;
}

}  // namespace hidraw
}  // namespace platform
