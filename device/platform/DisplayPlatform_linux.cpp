// Display service on Linux through XRandR (the X11 session). Every output of the screen is a
// display adapter; a connected output driven by a CRTC is in use and is also a monitor
// handle (the output's XID), with the CRTC's rectangle. The monitor on an output is
// identified from its EDID in the system's monitor identifier shape, so the panel lookup
// works as elsewhere. Without an X display (a Wayland session without XWayland) there are no
// monitors and no adapters, and callers fall back to the primary screen.
//
// Device names: an output's adapter is named after the output ("HDMI-1"), its monitor device
// "HDMI-1\Monitor0", and the monitor handle "HDMI-1\" with the separator, so that one
// output's name never is a prefix of another's ("DP-1" of "DP-1-1").
#include "device/platform/DisplayPlatform.h"
#include "device/platform/ServiceBackends.h"

#include "device/platform/Edid_linux.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Xlib is used here from the GUI and the watcher thread; each call has its own connection,
// and this lock keeps Xlib's process-wide state out of reach of two calls at once.
std::mutex xlibMutex;

// The connection open here (one at a time, under the lock). Its protocol errors (an output
// that went away between two requests) are noted instead of ending the program, which is
// what Xlib does by default; errors on other connections go to the handler that was there.
// Xlib reports an error on the thread that waits for the reply, so `protocolError` is only
// touched under the lock.
std::atomic<Display*> ourDisplay{nullptr};
bool protocolError = false;
std::atomic<XErrorHandler> previousHandler{nullptr};

int onXError(Display* display, XErrorEvent* event)
{
    if (display && display == ourDisplay.load()) {
        protocolError = true;
        return 0;
    }
    const XErrorHandler previous = previousHandler.load();
    return previous ? previous(display, event) : 0;
}

struct Connection {
    Display* display = nullptr;
    XRRScreenResources* resources = nullptr;

    Connection()
    {
        static std::once_flag installed;
        std::call_once(installed, [] { previousHandler = XSetErrorHandler(onXError); });
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        ourDisplay = display;
        int eventBase, errorBase, major = 0, minor = 0;
        if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
            !XRRQueryVersion(display, &major, &minor) || (major < 1 || (major == 1 && minor < 2)))
            return;  // outputs and CRTCs need RandR 1.2
        resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    }
    ~Connection()
    {
        if (resources)
            XRRFreeScreenResources(resources);
        if (display) {
            XSync(display, False);
            ourDisplay = nullptr;
            XCloseDisplay(display);
        }
    }
    bool ok() const { return resources != nullptr; }
};

struct Output {
    std::string name;
    bool connected = false;
    bool active = false;  // driven by a CRTC with a mode
    int left = 0, top = 0, width = 0, height = 0;
};

bool readOutput(Connection& c, RROutput id, Output& out)
{
    protocolError = false;
    XRROutputInfo* info = XRRGetOutputInfo(c.display, c.resources, id);
    if (!info || protocolError) {
        if (info)
            XRRFreeOutputInfo(info);
        return false;
    }
    out = Output{};
    out.name.assign(info->name, size_t(info->nameLen));
    out.connected = info->connection == RR_Connected;
    if (out.connected && info->crtc) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(c.display, c.resources, info->crtc);
        if (crtc && !protocolError && crtc->mode != None && crtc->width && crtc->height) {
            out.active = true;
            out.left = crtc->x;
            out.top = crtc->y;
            out.width = int(crtc->width);
            out.height = int(crtc->height);
        }
        if (crtc)
            XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(info);
    return true;
}

// The output's EDID property, empty when it has none.
std::vector<uint8_t> readEdid(Connection& c, RROutput id)
{
    std::vector<uint8_t> edid;
    const Atom property = XInternAtom(c.display, RR_PROPERTY_RANDR_EDID, True);
    if (property == None)
        return edid;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    protocolError = false;
    const int status = XRRGetOutputProperty(c.display, id, property, 0, 256, False, False, AnyPropertyType,
                                            &type, &format, &items, &remaining, &data);
    if (status == Success && !protocolError && type == XA_INTEGER && format == 8 && data)
        edid.assign(data, data + items);
    if (data)
        XFree(data);
    return edid;
}

}  // namespace

namespace os {

std::vector<std::intptr_t> listMonitorHandles(size_t atMost)
{
    std::vector<std::intptr_t> handles;
    std::lock_guard<std::mutex> lock(xlibMutex);
    Connection c;
    if (!c.ok())
        return handles;
    for (int i = 0; i < c.resources->noutput && handles.size() < atMost; ++i) {
        Output output;
        if (readOutput(c, c.resources->outputs[i], output) && output.active)
            handles.push_back(std::intptr_t(c.resources->outputs[i]));
    }
    return handles;
}

bool monitorInfo(std::intptr_t handle, MonitorInfo& info)
{
    std::lock_guard<std::mutex> lock(xlibMutex);
    Connection c;
    if (!c.ok() || handle <= 0)
        return false;
    // Only outputs of this screen: a stale handle must not reach the server as a bad XID.
    bool listed = false;
    for (int i = 0; i < c.resources->noutput; ++i)
        listed = listed || std::intptr_t(c.resources->outputs[i]) == handle;
    Output output;
    if (!listed || !readOutput(c, RROutput(handle), output) || !output.active)
        return false;
    info.deviceName = output.name + "\\";
    info.left = output.left;
    info.top = output.top;
    info.right = output.left + output.width;
    info.bottom = output.top + output.height;
    return true;
}

bool displayAdapter(int index, DisplayAdapter& adapter)
{
    std::lock_guard<std::mutex> lock(xlibMutex);
    Connection c;
    if (!c.ok() || index < 0 || index >= c.resources->noutput)
        return false;
    const RROutput id = c.resources->outputs[index];
    Output output;
    adapter = DisplayAdapter{};
    if (!readOutput(c, id, output))
        return true;  // the output went away meanwhile: an adapter with nothing on it
    adapter.deviceName = output.name;
    adapter.hasCurrentSettings = output.active;
    if (output.connected) {
        adapter.hasMonitor = true;
        adapter.monitorDeviceName = output.name + "\\Monitor0";
        const std::vector<uint8_t> edid = readEdid(c, id);
        adapter.monitorDeviceId = edid::monitorDeviceId(edid::parse(edid.data(), edid.size()), output.name);
    }
    return true;
}

}  // namespace os
}  // namespace platform
