// Start-up discovery of the supported tablets.
#include "device/DeviceDiscovery.h"

#include "device/SSHidDevice.h"
#include "device/platform/HidPlatform.h"

#include <iostream>

// The list is built on the first call and shared afterwards. isSupportedDevicePath compares a path
// with these entries, so they must stay in upper case.
const std::vector<std::string>& supportedIds()
{
    static const std::vector<std::string> ids{
        "VID_4C9B&PID_0001&MI_02", "VID_4C9B&PID_0002&MI_02", "VID_4C9B&PID_0003&MI_02",
        "VID_4C9B&PID_0004&MI_02", "VID_4C9B&PID_0005&MI_02", "VID_4C9B&PID_0006&MI_02",
        "VID_4C9B&PID_0007&MI_02", "VID_4C9B&PID_0008&MI_02", "VID_4C9B&PID_0009&MI_02",
        "VID_4C9B&PID_1001&MI_02", "VID_4C9B&PID_1002&MI_02", "VID_4C9B&PID_1004&MI_02",
        "VID_4C9B&PID_1005&MI_02", "VID_4C9B&PID_1006&MI_02",
    };
    return ids;
}

bool isSupportedDevicePath(std::string path)
{
    // The path is a copy, so the caller's string keeps its case. Only ASCII letters change,
    // whatever the locale.
    for (char& c : path) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    const size_t vid = path.find("VID_");
    const size_t pid = path.find("PID_");
    const size_t mi = path.find("MI_");
    if (vid == std::string::npos || pid == std::string::npos || mi == std::string::npos)
        return false;
    // The lengths cover the prefix and its digits: "VID_4C9B" and "PID_0001" have 8 characters,
    // "MI_02" has 5.
    const std::string vidPiece = path.substr(vid, 8);
    const std::string pidPiece = path.substr(pid, 8);
    const std::string miPiece = path.substr(mi, 5);
    // All three pieces must occur in the same entry. A path with PID_1003 fails although its
    // vendor and interface are known, because no entry lists that product.
    for (const std::string& id : supportedIds()) {
        if (id.find(vidPiece) != std::string::npos && id.find(pidPiece) != std::string::npos &&
            id.find(miPiece) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> listHidDevicePaths()
{
    return platform::listHidDevicePaths();
}

std::vector<SSDeviceContext> enumerateTablets(bool* accessDenied)
{
    // Reset first, so the answer concerns this run alone.
    if (accessDenied)
        *accessDenied = false;
    const std::vector<std::string> paths = listHidDevicePaths();
    std::cout << "ids size:" << paths.size() << std::endl;
    std::vector<SSDeviceContext> tablets;
    for (const std::string& path : paths) {
        if (!isSupportedDevicePath(path))
            continue;
        SSHidDevice device;
        SSDeviceContext context;
        // A tablet is listed only if it opens and describes itself. After a failure the access
        // question is asked until one path answers yes; later paths cannot take that back.
        if (device.open(path) && readDeviceInfo(device, context))
            tablets.push_back(context);
        else if (accessDenied && !*accessDenied)
            *accessDenied = platform::hidAccessDenied(path);
    }  // the probing handle closes with `device`
    return tablets;
}
