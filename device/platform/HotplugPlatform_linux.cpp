// Hot-plug service on Linux: a udev monitor on the hidraw subsystem, read on the watcher
// thread, with an eventfd that a stop writes to wake the loop. Events are taken after udev
// has processed them, so the node's access rights are in place before the device layer
// opens it.
#include "device/platform/HotplugPlatform.h"
#include "device/platform/ServiceBackends.h"

#include "device/platform/HidrawParsers_linux.h"
#include "device/platform/UdevDevices_linux.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace platform {
namespace {

// The path to hand up for an event: arrivals are read from the device's parents; removals
// find the path the device had while present, or read it from the sysfs names, because the
// parents are gone by then.
std::string eventPath(udev_device* device, bool arrived, std::map<std::string, std::string>& known)
{
    const char* syspathText = udev_device_get_syspath(device);
    const std::string syspath = syspathText ? syspathText : "";
    if (arrived) {
        const std::string path = hidraw::devicePathOf(device);
        if (!path.empty())
            known[syspath] = path;
        return path;
    }
    const auto found = known.find(syspath);
    if (found != known.end()) {
        const std::string path = found->second;
        known.erase(found);
        return path;
    }
    const char* node = udev_device_get_devnode(device);
    const char* devpath = udev_device_get_devpath(device);
    if (!node)
        return std::string();
    uint16_t vendorId = 0, productId = 0;
    int interfaceNumber = hidraw::kNoInterface;
    if (!devpath || !hidraw::identityFromSysPath(devpath, vendorId, productId, interfaceNumber))
        return node;
    return hidraw::devicePathFor(node, vendorId, productId, interfaceNumber);
}

struct Monitor {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    ~Monitor()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
    // False leaves the loop without events; it still waits for its stop.
    bool start()
    {
        context = udev_new();
        if (!context)
            return false;
        monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!monitor)
            return false;
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0) {
            udev_monitor_unref(monitor);
            monitor = nullptr;
            return false;
        }
        return true;
    }
};

}  // namespace

namespace os {

void runHotplugLoop(const HotplugHandler& onEvent, HotplugStop& stop)
{
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return;  // without a way to be woken the loop must not start
    {
        std::lock_guard<std::mutex> lock(stop.mutex);
        if (stop.requested) {
            ::close(wake);
            return;
        }
        stop.native = wake;
    }

    Monitor monitor;
    monitor.start();
    // Devices present now, so that their later removal hands up the path they were listed with.
    std::map<std::string, std::string> known;
    for (const auto& device : hidraw::presentDevices(monitor.context))
        known.insert(device);

    pollfd fds[2] = {{wake, POLLIN, 0},
                     {monitor.monitor ? udev_monitor_get_fd(monitor.monitor) : -1, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[0].revents)
            break;  // stopped (or polling itself failed)
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fds[1].fd = -1;  // the monitor is gone; keep waiting for the stop
            continue;
        }
        if (!(fds[1].revents & POLLIN))
            continue;
        udev_device* device = udev_monitor_receive_device(monitor.monitor);
        if (!device)
            continue;
        const char* action = udev_device_get_action(device);
        const bool arrived = action && std::strcmp(action, "add") == 0;
        const bool removed = action && std::strcmp(action, "remove") == 0;
        if (arrived || removed) {
            const std::string path = eventPath(device, arrived, known);
            if (!path.empty() && onEvent)
                onEvent(path, arrived);
        }
        udev_device_unref(device);
        std::lock_guard<std::mutex> lock(stop.mutex);
        if (stop.requested)
            break;
    }

    std::lock_guard<std::mutex> lock(stop.mutex);
    stop.native = 0;
    ::close(wake);
}

void stopHotplugLoop(HotplugStop& stop)
{
    std::lock_guard<std::mutex> lock(stop.mutex);
    stop.requested = true;
    if (stop.native) {
        const uint64_t one = 1;
        ssize_t written;
        do {
            written = ::write(int(stop.native), &one, sizeof(one));
        } while (written < 0 && errno == EINTR);
    }
    stop.native = 0;
}

}  // namespace os
}  // namespace platform
