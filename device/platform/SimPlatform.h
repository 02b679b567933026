// The scripted device world behind the simulated platform (*_sim.cpp), driven by tests and
// benchmarks: tablets with their identity, descriptors, report stream and write behaviour;
// plug and unplug events for the watcher; monitors and display adapters.
#pragma once

#include "device/platform/DisplayPlatform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

struct Tablet {
    std::string path;
    uint16_t vendorId = 0x4C9B;
    uint16_t productId = 0x1005;
    uint16_t inputReportLength = 13;
    uint16_t outputReportLength = 13;
    bool openFails = false;        // the interface cannot be opened
    bool accessDenied = false;     // present, but this user may not open it (no access rule)
    bool infoFails = false;        // attributes or capabilities cannot be read
    std::map<int, Bytes> strings;  // indexed string descriptors; a missing index fails
    std::vector<Bytes> reports;    // delivered to every handle, in order, once it is open
    // Time the device takes to acknowledge each write, in order; a negative entry is never
    // acknowledged. Writes beyond the list use `writeDelayMs`.
    std::vector<int> writeDelaysMs;
    int writeDelayMs = 0;
};

// A UTF-16LE descriptor buffer holding text (ASCII).
Bytes utf16(const std::string& text);

// A tablet that opens and describes itself fully: product name, serial, coordinate width
// and parameter block.
Tablet standardTablet(const std::string& path, uint16_t productId = 0x1005, uint8_t coordBytes = 3);

// Forgets every tablet, event, record, monitor and adapter.
void reset();

// Makes the tablet present; with `notify` the running watcher also hears of its arrival.
void plug(const Tablet& tablet, bool notify = true);
// Removes the tablet (its open handles stop answering); with `notify` the watcher hears of it.
void unplug(const std::string& path, bool notify = true);
// A removal or arrival notice for a path, without changing what is present.
void notify(const std::string& path, bool arrived);

// Appends reports to every open handle of the tablet.
void feed(const std::string& path, const std::vector<Bytes>& reports);

// Every output report written to the tablet, over all its handles, in order.
std::vector<Bytes> written(const std::string& path);
// Handles of the tablet currently open, and the number of opens so far.
int openHandles(const std::string& path);
int openCount(const std::string& path);

// Blocks until a watcher loop runs (or the time is up); true when one does.
bool waitForWatcher(int timeoutMs = 5000);
// True while a watcher loop runs.
bool watcherRunning();
// Makes the watcher take this long to get its window up (for early-stop tests).
void setWatcherStartDelay(int ms);
// True once the watcher has handed every queued notice to the device layer and returned.
bool waitForWatcherIdle(int timeoutMs = 5000);

struct Monitor {
    std::string deviceName;
    int left = 0, top = 0, width = 0, height = 0;
    bool infoFails = false;
};
void setMonitors(const std::vector<Monitor>& monitors);
void setAdapters(const std::vector<platform::DisplayAdapter>& adapters);
// Number of display queries (monitor list, monitor info, adapter) so far.
int displayQueries();

}  // namespace sim
