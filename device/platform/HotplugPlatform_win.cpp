// Hot-plug service on Windows: a hidden "SSNotifyWindow" window registered for HID
// device-interface notifications, with its message loop on the watcher thread.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dbt.h>
#include <hidsdi.h>

#include "device/platform/HotplugPlatform.h"
#include "device/platform/ServiceBackends.h"

#include <cstring>

namespace platform {
namespace {

// Runs a message loop on the calling thread and turns Windows device-change broadcasts into
// handler calls that carry a UTF-8 interface path and an arrived flag. runHotplugLoop creates the
// window, hangs a context holding the handler and the HID class GUID on it, then pumps messages
// until stopHotplugLoop, called from another thread, posts WM_DESTROY. The two sides meet in
// HotplugStop: its mutex guards the stop request and the window handle, so a stop takes effect
// whether it comes before or after the window exists.
const wchar_t kClassName[] = L"SSNotifyWindow";

// What the window procedure needs; its address is the window's user data.
struct WindowContext {
    // Borrowed from the caller of runHotplugLoop, so the handler must outlive the loop.
    const HotplugHandler* onEvent = nullptr;
    GUID hidGuid{};
};

std::string narrow(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminator, so 0 (failure) and 1 (empty text) both give an empty string;
    // "AB" gives 3 and a string of 2.
    if (size <= 1)
        return std::string();
    std::string out(size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

LRESULT CALLBACK notifyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
    } else if (message == WM_DEVICECHANGE &&
               (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        auto* context = reinterpret_cast<WindowContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lParam);
        // The user data is still null while CreateWindowExW sends its first messages. The device
        // type must be checked before the cast below, since other types carry a different
        // structure.
        if (context && context->onEvent && *context->onEvent && header &&
            header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto* iface = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            if (std::memcmp(&iface->dbcc_classguid, &context->hidGuid, sizeof(GUID)) == 0)
                (*context->onEvent)(narrow(iface->dbcc_name), wParam == DBT_DEVICEARRIVAL);
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace os {

void runHotplugLoop(const HotplugHandler& onEvent, HotplugStop& stop)
{
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = notifyWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // may already be registered by an earlier watcher

    HWND window = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, nullptr);
    if (!window) {
        UnregisterClassW(kClassName, module);
        return;
    }
    UpdateWindow(window);

    WindowContext context;
    context.onEvent = &onEvent;
    HidD_GetHidGuid(&context.hidGuid);
    // A pointer-sized slot: the 32-bit variant would cut the address on 64-bit Windows.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&context));

    bool stopped;
    {
        // A stop made before this point is seen here and the loop is skipped; a later one finds
        // the window handle and can post to it.
        std::lock_guard<std::mutex> lock(stop.mutex);
        stopped = stop.requested;
        if (!stopped)
            stop.native = reinterpret_cast<std::intptr_t>(window);
    }

    HDEVNOTIFY registration = nullptr;
    if (!stopped) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = context.hidGuid;
        registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);

        MSG message;
        // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    if (registration)
        UnregisterDeviceNotification(registration);
    {
        // The handle is withdrawn before the window is destroyed, so a late stop cannot post to a
        // dead window.
        std::lock_guard<std::mutex> lock(stop.mutex);
        stop.native = 0;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    UnregisterClassW(kClassName, module);
}

void stopHotplugLoop(HotplugStop& stop)
{
    std::lock_guard<std::mutex> lock(stop.mutex);
    stop.requested = true;
    // Only the thread that created a window may destroy it, so the message is posted, and the
    // window procedure answers it by ending the loop. Clearing the handle keeps a second stop from
    // posting again.
    if (stop.native)
        PostMessageW(reinterpret_cast<HWND>(stop.native), WM_DESTROY, 0, 0);
    stop.native = 0;
}

}  // namespace os
}  // namespace platform
