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

    SSDeviceNotifier() = default;
    ~SSDeviceNotifier() { stop(); }
    SSDeviceNotifier(const SSDeviceNotifier&) = delete;
    SSDeviceNotifier& operator=(const SSDeviceNotifier&) = delete;

    // Stops a running watcher first, then starts a new one. Always true.
    bool start(Callback callback);
    // Ends the watcher, also when it has not got its window yet, joins it and drops the
    // callback. Safe to call more than once.
    void stop();

private:
    void onEvent(const std::string& path, bool arrived);

    std::thread m_thread;
    Callback m_callback;
    std::unique_ptr<platform::HotplugStop> m_stop;
};
