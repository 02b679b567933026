// Arrival and removal of HID interfaces, delivered on the thread that runs the loop.
// Which interfaces matter, and probing them, is the device layer's business.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

// Shared between the watcher thread and whoever stops it. The loop publishes its wake-up
// handle (the hidden notification window on Windows) under `mutex`; a stop takes the same
// mutex, so a stop that comes before the handle exists is still seen by the loop.
struct HotplugStop {
    std::mutex mutex;
    std::atomic<bool> requested{false};  // written under `mutex`
    std::intptr_t native = 0;            // the running loop's wake-up handle; 0 while none
};

using HotplugHandler = std::function<void(const std::string& path, bool arrived)>;

// Runs on the calling thread until stopHotplugLoop(stop): calls onEvent for every HID
// interface that arrives or is removed, with its path (UTF-8). Returns at once when a stop
// was requested before the loop got going.
void runHotplugLoop(const HotplugHandler& onEvent, HotplugStop& stop);

// Ends the loop (now, or as soon as it starts) and forgets its handle. Any thread.
void stopHotplugLoop(HotplugStop& stop);

}  // namespace platform
