// The hot-plug watcher: a thread that hears of tablet interfaces arriving and leaving,
// probes arrivals by opening them, and hands both to a callback on that thread.
#pragma once

#include "device/SSDeviceContext.h"
#include "device/platform/HotplugPlatform.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

class SSDeviceNotifier {
public:
    // (context, arrived, unused): on arrival the probed tablet's context, on removal a
    // default context carrying the removed path.
    using Callback = std::function<void(SSDeviceContext, bool, void*)>;
    // An arriving tablet interface that this user may not open (its path); watcher thread.
    using AccessDeniedCallback = std::function<void(const QString&)>;

    SSDeviceNotifier() = default;
    ~SSDeviceNotifier() { stop(); }
    SSDeviceNotifier(const SSDeviceNotifier&) = delete;
    SSDeviceNotifier& operator=(const SSDeviceNotifier&) = delete;

    // Stops a running watcher first, then starts a new one. Always true.
    bool start(Callback callback, AccessDeniedCallback accessDenied = nullptr);
    // Ends the watcher, also when it has not got its window yet, joins it and drops the
    // callback. Safe to call more than once.
    void stop();

private:
    void onEvent(const std::string& path, bool arrived);

    std::thread m_thread;
    Callback m_callback;
    AccessDeniedCallback m_accessDenied;
    std::unique_ptr<platform::HotplugStop> m_stop;
};
