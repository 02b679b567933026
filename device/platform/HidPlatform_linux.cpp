// HID service on Linux: hidraw nodes listed through udev, report sizes from the report
// descriptor, indexed strings as the USB device's string descriptors (usbfs), and timed
// reads with poll, and writes bounded by a writer thread. The port's native handle is the
// hidraw file descriptor; all else is looked up from it when needed.
#include "device/platform/HidPlatform.h"
#include "device/platform/ServiceBackends.h"

#include "device/platform/HidrawParsers_linux.h"
#include "device/platform/UdevDevices_linux.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

int fdOf(const HidPort& port)
{
    return int(port.native);
}

// The udev record of the hidraw device behind an open descriptor; null unless it is one.
UdevDevicePtr hidrawDeviceOf(udev* context, int fd)
{
    struct stat info;
    if (!context || fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return nullptr;
    UdevDevicePtr device(udev_device_new_from_devnum(context, 'c', info.st_rdev));
    if (!device)
        return nullptr;
    const char* subsystem = udev_device_get_subsystem(device.get());
    if (!subsystem || std::string(subsystem) != "hidraw")
        return nullptr;
    return device;
}

// Waits for `events` on fd until the deadline; true when they came. EINTR does not end the
// wait early.
bool waitFor(int fd, short events, Clock::time_point deadline, short& revents)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, left > 0 ? int(left) : 0);
        if (r < 0 && errno == EINTR)
            continue;
        revents = r > 0 ? p.revents : 0;
        return r > 0;
    }
}

void sleepUntil(Clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline);
}

// The usbfs node of the USB device above a hidraw device ("/dev/bus/usb/001/005").
std::string usbNodeOf(udev_device* hidrawDevice)
{
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidrawDevice, "usb", "usb_device");
    if (!usb)
        return std::string();
    if (const char* node = udev_device_get_devnode(usb))
        return node;
    const char* bus = udev_device_get_sysattr_value(usb, "busnum");
    const char* dev = udev_device_get_sysattr_value(usb, "devnum");
    if (!bus || !dev)
        return std::string();
    char node[64];
    std::snprintf(node, sizeof(node), "/dev/bus/usb/%03d/%03d", std::atoi(bus), std::atoi(dev));
    return node;
}

// GET_DESCRIPTOR(STRING, index, language) on the USB device; the reply's length or -1.
int getStringDescriptor(int usbFd, int index, uint16_t language, uint8_t* reply, uint16_t size)
{
    constexpr uint8_t kDeviceToHost = 0x80;
    constexpr uint8_t kGetDescriptor = 6;
    constexpr uint16_t kStringDescriptor = 3;
    constexpr unsigned kTimeoutMs = 1000;
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = kDeviceToHost;
    transfer.bRequest = kGetDescriptor;
    transfer.wValue = uint16_t((kStringDescriptor << 8) | unsigned(index));
    transfer.wIndex = language;
    transfer.wLength = size;
    transfer.timeout = kTimeoutMs;
    transfer.data = reply;
    int r;
    do {
        r = ioctl(usbFd, USBDEVFS_CONTROL, &transfer);
    } while (r < 0 && errno == EINTR);
    return r;
}

// An open file, whatever descriptor refers to it.
using FileKey = std::pair<dev_t, ino_t>;

// Files with a write that outlived its caller's time-out and is still inside the kernel.
struct StuckWrites {
    std::mutex mutex;
    std::set<FileKey> files;
};

StuckWrites& stuckWrites()
{
    static StuckWrites stuck;
    return stuck;
}

// One output report handed to a writer thread. A hidraw write blocks in the kernel until the
// device takes the report or the kernel gives up (seconds), although poll always reports the
// node writable; so the caller waits for the writer with its own time-out instead.
struct WriteJob {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> data;
    bool done = false;
    bool written = false;
    bool abandoned = false;  // the caller's time-out passed first
};

void runWrite(WriteJob& job, int fd, FileKey key, Clock::time_point deadline)
{
    bool written = false;
    for (;;) {
        short revents = 0;
        if (!waitFor(fd, POLLOUT, deadline, revents) || !(revents & POLLOUT))
            break;
        const ssize_t n = ::write(fd, job.data.data(), job.data.size());
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        written = n == ssize_t(job.data.size());
        break;
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(job.mutex);
    job.done = true;
    job.written = written;
    if (job.abandoned) {
        StuckWrites& stuck = stuckWrites();
        std::lock_guard<std::mutex> stuckLock(stuck.mutex);
        stuck.files.erase(key);
    }
    job.changed.notify_all();
}

// True when opening the node for reading and writing is refused for lack of rights.
bool openRefusedForRights(const std::string& node)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

}  // namespace

namespace os {

std::vector<std::string> listHidDevicePaths()
{
    std::vector<std::string> paths;
    UdevPtr context(udev_new());
    for (const auto& device : hidraw::presentDevices(context.get()))
        paths.push_back(device.second);
    return paths;
}

bool openHidPort(const std::string& path, HidPort& port)
{
    port = HidPort{};
    hidraw::PathParts parts;
    if (!hidraw::parseDevicePath(path, parts))
        return false;
    const int fd = ::open(parts.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // Only hidraw nodes, and only the device the path names: a node number freed by an
    // unplugged tablet may already belong to another device.
    UdevPtr context(udev_new());
    UdevDevicePtr device = hidrawDeviceOf(context.get(), fd);
    bool ok = device != nullptr;
    if (ok && parts.hasIdentity) {
        hidraw::PathParts actual;
        ok = hidraw::parseDevicePath(hidraw::devicePathOf(device.get()), actual) && actual.hasIdentity &&
             actual.vendorId == parts.vendorId && actual.productId == parts.productId &&
             actual.interfaceNumber == parts.interfaceNumber;
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    port.native = fd;
    return true;
}

bool hidAccessDenied(const std::string& path)
{
    hidraw::PathParts parts;
    if (!hidraw::parseDevicePath(path, parts))
        return false;
    if (openRefusedForRights(parts.node))
        return true;
    // The hidraw node may open while the USB device node (string descriptors) does not.
    struct stat info;
    if (::stat(parts.node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    UdevPtr context(udev_new());
    if (!context)
        return false;
    UdevDevicePtr device(udev_device_new_from_devnum(context.get(), 'c', info.st_rdev));
    if (!device)
        return false;
    const std::string usbNode = usbNodeOf(device.get());
    return !usbNode.empty() && openRefusedForRights(usbNode);
}

bool queryHidInfo(HidPort& port, HidInfo& info)
{
    if (!port.valid())
        return false;
    const int fd = fdOf(port);
    hidraw_devinfo device{};
    if (ioctl(fd, HIDIOCGRAWINFO, &device) < 0)
        return false;
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return false;
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    descriptor->size = unsigned(size);
    if (ioctl(fd, HIDIOCGRDESC, descriptor.get()) < 0)
        return false;
    const hidraw::ReportLengths lengths = hidraw::reportLengths(descriptor->value, descriptor->size);
    if (!lengths.ok)
        return false;
    info.vendorId = uint16_t(device.vendor);
    info.productId = uint16_t(device.product);
    info.inputReportLength = lengths.input;
    info.outputReportLength = lengths.output;
    return true;
}

bool hidIndexedString(HidPort& port, int index, uint8_t* buffer, size_t size)
{
    if (!port.valid() || index < 0 || index > 255 || (!buffer && size))
        return false;
    UdevPtr context(udev_new());
    UdevDevicePtr device = hidrawDeviceOf(context.get(), fdOf(port));
    if (!device)
        return false;
    const std::string usbNode = usbNodeOf(device.get());
    if (usbNode.empty())
        return false;
    // The kernel takes control transfers only on a node opened for writing.
    const int usbFd = ::open(usbNode.c_str(), O_RDWR | O_CLOEXEC);
    if (usbFd < 0)
        return false;
    constexpr uint16_t kMaxDescriptor = 255;
    uint8_t reply[kMaxDescriptor];
    const int languages = getStringDescriptor(usbFd, 0, 0, reply, kMaxDescriptor);
    const uint16_t language = hidraw::firstLanguageId(reply, languages > 0 ? size_t(languages) : 0);
    const int received = getStringDescriptor(usbFd, index, language, reply, kMaxDescriptor);
    ::close(usbFd);
    return received > 0 && hidraw::stringDescriptorPayload(reply, size_t(received), buffer, size);
}

bool hidRead(HidPort& port, uint8_t* buffer, size_t size, int timeoutMs)
{
    if (!port.valid())
        return false;
    const int fd = fdOf(port);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        short revents = 0;
        if (!waitFor(fd, POLLIN, deadline, revents))
            return false;  // timed out
        if (!(revents & POLLIN))
            break;  // hung up or failed: the device is gone
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0)
            return true;  // one report; the rest of the buffer stays as the caller filled it
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        break;
    }
    // A pulled-out device fails at once; waiting out the time-out keeps the reader from
    // spinning until the removal notice closes it.
    sleepUntil(deadline);
    return false;
}

bool hidWrite(HidPort& port, const uint8_t* buffer, size_t size, int timeoutMs)
{
    if (!port.valid() || size == 0 || !buffer)
        return false;
    const int fd = fdOf(port);
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    const FileKey key{info.st_dev, info.st_ino};
    StuckWrites& stuck = stuckWrites();
    {
        std::lock_guard<std::mutex> lock(stuck.mutex);
        if (stuck.files.count(key))
            return false;  // the device has not taken the last report yet: it stopped answering
    }
    // The writer gets its own descriptor, so closing the port while it still waits in the
    // kernel cannot hand its write to another file that reuses the number.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    auto job = std::make_shared<WriteJob>();
    job->data.assign(buffer, buffer + size);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    try {
        std::thread([job, own, key, deadline] { runWrite(*job, own, key, deadline); }).detach();
    } catch (...) {
        ::close(own);
        return false;
    }
    std::unique_lock<std::mutex> lock(job->mutex);
    if (job->changed.wait_until(lock, deadline, [&] { return job->done; }))
        return job->written;
    // Still inside the kernel: the write counts as not taken, and the device as not answering
    // until the kernel gives the write up.
    job->abandoned = true;
    std::lock_guard<std::mutex> stuckLock(stuck.mutex);
    stuck.files.insert(key);
    return false;
}

void closeHidPort(HidPort& port)
{
    if (port.valid())
        ::close(fdOf(port));
    port = HidPort{};
}

}  // namespace os
}  // namespace platform
