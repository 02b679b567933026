// The simulated platform: a scripted world of tablets, hot-plug notices and displays that
// the HID, hot-plug and display services of the platform headers act on.
#include "device/platform/DisplayPlatform.h"
#include "device/platform/HidPlatform.h"
#include "device/platform/HotplugPlatform.h"
#include "device/platform/ServiceBackends.h"
#include "device/platform/SimPlatform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps one process-wide World of present tablets, open handles, queued plug notices and displays,
// which the sim functions script and the simulated services answer from. Opening a tablet creates
// a Handle with its own copy of the scripted reports; reads drain that queue, while writes are
// recorded on the tablet. Plug and unplug notices travel through the event queue to
// runHotplugLoop, which passes them to the handler on its own thread. The World mutex guards this
// state, and changes that a blocked read or waiting test may depend on are announced through one
// condition variable.
struct TabletState {
    sim::Tablet tablet;
    int opens = 0;
    // Position in writeDelaysMs of the next write, shared by all handles of the tablet. It starts
    // again at 0 after a new plug, while opens and written carry over.
    size_t writeIndex = 0;
    std::vector<sim::Bytes> written;
};

// Refers to its tablet by path, not by pointer, because plugging and unplugging moves the entries
// of World::tablets.
struct Handle {
    std::string path;
    // Each handle has its own queue, so a report read through one handle is still delivered to the
    // others.
    std::deque<sim::Bytes> pending;
    bool gone = false;  // the tablet was pulled out
};

// Several unrelated conditions share `changed`, so a waiter must test its own condition again
// after each wake-up, and changes are announced with notify_all.
struct World {
    std::mutex mutex;
    std::condition_variable changed;   // reports, events, handles and the watcher changed
    std::vector<TabletState> tablets;  // present tablets in plug order
    std::vector<std::pair<std::string, TabletState>> history;  // records of removed tablets
    std::map<std::intptr_t, Handle> handles;
    // Counts up without reuse, so a port kept after its handle was closed cannot reach a newer
    // handle.
    std::intptr_t nextHandle = 100;
    // Path and arrived flag of each notice not yet taken by the watcher; notices are queued only
    // while a watcher runs.
    std::deque<std::pair<std::string, bool>> events;
    bool watcher = false;
    // Set while the handler runs. The notice has already left the queue by then, so an empty queue
    // alone does not mean the watcher is done.
    bool watcherBusy = false;
    int watcherDelayMs = 0;
    std::vector<sim::Monitor> monitors;
    std::vector<platform::DisplayAdapter> adapters;
    int displayQueries = 0;
};

World& world()
{
    // Built on the first call; the language makes this initialization happen once even when
    // several threads arrive together.
    static World w;
    return w;
}

// The caller must hold the World mutex and drop the pointer before releasing it, as a plug or
// unplug may move the entry. If a path was plugged twice, the earlier entry is found.
TabletState* findTablet(World& w, const std::string& path)
{
    for (auto& t : w.tablets) {
        if (t.tablet.path == path)
            return &t;
    }
    return nullptr;
}

// Needs the World mutex like findTablet; null once the handle has been closed.
Handle* findHandle(World& w, std::intptr_t native)
{
    auto it = w.handles.find(native);
    return it == w.handles.end() ? nullptr : &it->second;
}

// Copies what fits of `bytes` to buffer[0..size); an empty source or buffer copies nothing
// (an empty vector has no data pointer to hand to memcpy).
void copyBytes(uint8_t* buffer, size_t size, const sim::Bytes& bytes)
{
    const size_t n = std::min(size, bytes.size());
    if (n)
        std::memcpy(buffer, bytes.data(), n);
}

}  // namespace

// ---- the scripting side ----------------------------------------------------------------

namespace sim {

// Puts a zero byte after each character and adds no terminator: "KT07" becomes the 8 bytes 4B 00
// 54 00 30 00 37 00.
Bytes utf16(const std::string& text)
{
    Bytes out;
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

Tablet standardTablet(const std::string& path, uint16_t productId, uint8_t coordBytes)
{
    Tablet t;
    t.path = path;
    t.productId = productId;
    t.strings[2] = utf16("KT07");
    t.strings[3] = utf16("SN0001");
    Bytes coord(16, 0);
    // Byte 2 of string 22 tells the coordinate width: 1 for 3-byte coordinates, otherwise 0. Any
    // coordBytes other than 3 yields a 2-byte tablet.
    coord[2] = coordBytes == 3 ? 1 : 0;
    t.strings[22] = coord;
    const size_t n = coordBytes == 3 ? 3 : 2;
    const uint32_t maxX = n == 3 ? 100000 : 30000;
    const uint32_t maxY = n == 3 ? 60000 : 20000;
    Bytes block(32, 0);
    for (size_t i = 0; i < n; ++i) {
        // Low byte first: 100000 is 0x0186A0 and is stored as A0 86 01, and 30000 is 0x7530,
        // stored as 30 75. The Y limit follows directly after the X limit.
        block[i] = uint8_t(maxX >> (8 * i));
        block[n + i] = uint8_t(maxY >> (8 * i));
    }
    // The fields after the two limits move with the coordinate width: the pressure starts at byte
    // 6 for 3-byte coordinates and at byte 4 for 2-byte ones.
    block[2 * n] = 0xFF;  // maxPressure 8191
    block[2 * n + 1] = 0x1F;
    block[2 * n + 2] = 0x02;  // paramWord 0x0102
    block[2 * n + 3] = 0x01;
    block[2 * n + 4] = 5;  // paramByte
    block[2 * n + 5] = 1;  // feature byte A
    block[2 * n + 6] = 1;  // feature byte B
    t.strings[20] = block;
    return t;
}

void reset()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.tablets.clear();
    w.history.clear();
    // Handles are marked rather than erased, because their owners still hold ports and will close
    // them; until then their reads time out. The watcher flag also stays, since a running loop
    // clears it itself.
    for (auto& h : w.handles)
        h.second.gone = true;
    w.events.clear();
    w.watcherDelayMs = 0;
    w.monitors.clear();
    w.adapters.clear();
    w.displayQueries = 0;
    w.changed.notify_all();
}

void plug(const Tablet& tablet, bool notifyWatcher)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    TabletState state;
    state.tablet = tablet;
    // The open count and written reports survive a replug, so a test can check them across the
    // whole sequence. The new script of the tablet replaces the old one.
    for (auto it = w.history.begin(); it != w.history.end(); ++it) {
        if (it->first == tablet.path) {  // plugged in again: keep its records
            state.opens = it->second.opens;
            state.written = it->second.written;
            w.history.erase(it);
            break;
        }
    }
    w.tablets.push_back(state);
    // Without a running watcher the notice is dropped; a watcher started later does not hear of
    // tablets plugged before it.
    if (notifyWatcher && w.watcher)
        w.events.emplace_back(tablet.path, true);
    w.changed.notify_all();
}

void unplug(const std::string& path, bool notifyWatcher)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (auto it = w.tablets.begin(); it != w.tablets.end(); ++it) {
        if (it->tablet.path == path) {
            // The record is copied to the history before the erase, so written() and openCount()
            // still answer for an absent tablet.
            w.history.emplace_back(path, *it);
            w.tablets.erase(it);
            break;
        }
    }
    // Open handles stay gone even if the same path is plugged in again; the device must be opened
    // anew.
    for (auto& h : w.handles) {
        if (h.second.path == path)
            h.second.gone = true;
    }
    // The notice is queued even when no tablet had this path, as with notify().
    if (notifyWatcher && w.watcher)
        w.events.emplace_back(path, false);
    w.changed.notify_all();
}

void notify(const std::string& path, bool arrived)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.watcher)
        w.events.emplace_back(path, arrived);
    w.changed.notify_all();
}

void feed(const std::string& path, const std::vector<Bytes>& reports)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (auto& h : w.handles) {
        // Only handles open now receive these reports; a later open starts from the tablet's
        // scripted reports alone.
        if (h.second.path == path && !h.second.gone)
            h.second.pending.insert(h.second.pending.end(), reports.begin(), reports.end());
    }
    w.changed.notify_all();
}

std::vector<Bytes> written(const std::string& path)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (TabletState* t = findTablet(w, path))
        return t->written;
    for (auto& h : w.history) {
        if (h.first == path)
            return h.second.written;
    }
    return {};
}

// Handles of a pulled-out tablet still count until closeHidPort erases them, which lets a test
// find ports that were not closed.
int openHandles(const std::string& path)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return int(std::count_if(w.handles.begin(), w.handles.end(),
                             [&](const auto& h) { return h.second.path == path; }));
}

int openCount(const std::string& path)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (TabletState* t = findTablet(w, path))
        return t->opens;
    for (auto& h : w.history) {
        if (h.first == path)
            return h.second.opens;
    }
    return 0;
}

bool waitForWatcher(int timeoutMs)
{
    World& w = world();
    std::unique_lock<std::mutex> lock(w.mutex);
    // The condition is tested before the first wait, so a watcher already running returns true at
    // once, even with a time-out of 0.
    return w.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w.watcher; });
}

bool watcherRunning()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.watcher;
}

// Read once when runHotplugLoop starts, so it must be set before the watcher is launched; reset()
// puts it back to 0.
void setWatcherStartDelay(int ms)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.watcherDelayMs = ms;
}

bool waitForWatcherIdle(int timeoutMs)
{
    World& w = world();
    std::unique_lock<std::mutex> lock(w.mutex);
    // Both parts are needed: the queue is already empty while the last notice is being handled.
    // With no watcher running this is true at once.
    return w.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return w.events.empty() && !w.watcherBusy; });
}

void setMonitors(const std::vector<Monitor>& monitors)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.monitors = monitors;
}

void setAdapters(const std::vector<platform::DisplayAdapter>& adapters)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.adapters = adapters;
}

int displayQueries()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.displayQueries;
}

}  // namespace sim

// ---- HID service -----------------------------------------------------------------------

namespace platform {
namespace simulated {

std::vector<std::string> listHidDevicePaths()
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    std::vector<std::string> paths;
    for (auto& t : w.tablets)
        paths.push_back(t.tablet.path);
    return paths;
}

bool openHidPort(const std::string& path, HidPort& port)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Cleared first, so that a failed open leaves the port invalid whatever it held before.
    port = HidPort{};
    TabletState* t = findTablet(w, path);
    if (!t || t->tablet.openFails || t->tablet.accessDenied)
        return false;
    ++t->opens;
    Handle h;
    h.path = path;
    // The script is copied, so each open replays the reports from the beginning.
    h.pending.assign(t->tablet.reports.begin(), t->tablet.reports.end());
    port.native = w.nextHandle++;
    w.handles.emplace(port.native, std::move(h));
    return true;
}

bool hidAccessDenied(const std::string& path)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    TabletState* t = findTablet(w, path);
    return t && t->tablet.accessDenied;
}

bool queryHidInfo(HidPort& port, HidInfo& info)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Handle* h = findHandle(w, port.native);
    // The gone flag is checked before the path lookup, otherwise an old handle would answer for a
    // tablet plugged in again under the same path.
    TabletState* t = h && !h->gone ? findTablet(w, h->path) : nullptr;
    if (!t || t->tablet.infoFails)
        return false;
    info.vendorId = t->tablet.vendorId;
    info.productId = t->tablet.productId;
    info.inputReportLength = t->tablet.inputReportLength;
    info.outputReportLength = t->tablet.outputReportLength;
    return true;
}

bool hidIndexedString(HidPort& port, int index, uint8_t* buffer, size_t size)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Handle* h = findHandle(w, port.native);
    TabletState* t = h && !h->gone ? findTablet(w, h->path) : nullptr;
    if (!t)
        return false;
    auto it = t->tablet.strings.find(index);
    if (it == t->tablet.strings.end())
        return false;
    copyBytes(buffer, size, it->second);
    return true;
}

bool hidRead(HidPort& port, uint8_t* buffer, size_t size, int timeoutMs)
{
    World& w = world();
    std::unique_lock<std::mutex> lock(w.mutex);
    // Fixed once for the whole read, so wake-ups for other handles or events do not extend the
    // time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked up afresh on each pass, because the wait releases the mutex and another thread
        // may close the handle meanwhile.
        Handle* h = findHandle(w, port.native);
        if (!h)
            return false;
        if (!h->gone && !h->pending.empty()) {
            const sim::Bytes report = std::move(h->pending.front());
            h->pending.pop_front();
            // A short report leaves zeros behind it: 13 bytes read into a buffer of 64 are
            // followed by 51 zeros. A longer report is cut to the buffer size.
            if (size)
                std::memset(buffer, 0, size);
            copyBytes(buffer, size, report);
            return true;
        }
        // A pulled-out tablet answers nothing: the read runs into its time-out.
        if (w.changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

bool hidWrite(HidPort& port, const uint8_t* buffer, size_t size, int timeoutMs)
{
    World& w = world();
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        Handle* h = findHandle(w, port.native);
        TabletState* t = h && !h->gone ? findTablet(w, h->path) : nullptr;
        if (!t)
            return false;
        // Recorded before the delay is judged, so a write that later times out still shows up in
        // written().
        t->written.emplace_back(buffer, buffer + size);
        const size_t i = t->writeIndex++;
        // With writeDelaysMs {5, -1} and writeDelayMs 0, the first write takes 5 ms, the second
        // fails after the full time-out and the third succeeds at once.
        delay = i < t->tablet.writeDelaysMs.size() ? t->tablet.writeDelaysMs[i] : t->tablet.writeDelayMs;
    }
    // A delay equal to the time-out still succeeds. The sleep happens outside the lock so that
    // reads, feeds and other writes go on meanwhile.
    if (delay < 0 || delay > timeoutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return true;
}

void closeHidPort(HidPort& port)
{
    if (!port.valid())
        return;
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.handles.erase(port.native);
    port = HidPort{};
    // Wakes a read blocked on this handle in another thread; it no longer finds the handle and
    // returns false before its time-out.
    w.changed.notify_all();
}

// ---- hot-plug service ------------------------------------------------------------------

void runHotplugLoop(const HotplugHandler& onEvent, HotplugStop& stop)
{
    World& w = world();
    int delay;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        delay = w.watcherDelayMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));  // the window being set up
    {
        // A stop that came during the start delay ends the loop here, before it is reported as
        // running. The stop mutex is released before the World mutex is taken, so the two are not
        // held together.
        std::lock_guard<std::mutex> lock(stop.mutex);
        if (stop.requested)
            return;
        // Any non-zero value would do, as there is no real window; it only marks the loop as
        // started.
        stop.native = 1;
    }
    std::unique_lock<std::mutex> lock(w.mutex);
    w.watcher = true;
    w.changed.notify_all();
    for (;;) {
        // A stop is checked before the queue, so notices still waiting at that moment are not
        // delivered.
        w.changed.wait(lock, [&] { return stop.requested || !w.events.empty(); });
        if (stop.requested)
            break;
        // Copied, because the queue entry is removed before the handler uses it.
        const auto event = w.events.front();
        w.events.pop_front();
        w.watcherBusy = true;
        // The handler may open or query devices, and those services lock the same non-recursive
        // mutex; holding it here would deadlock.
        lock.unlock();
        onEvent(event.first, event.second);
        lock.lock();
        w.watcherBusy = false;
        w.changed.notify_all();
    }
    w.watcher = false;
    // Dropping undelivered notices lets waitForWatcherIdle succeed after a stop and keeps them
    // from reaching the next watcher.
    w.events.clear();
    w.changed.notify_all();
}

void stopHotplugLoop(HotplugStop& stop)
{
    {
        std::lock_guard<std::mutex> lock(stop.mutex);
        stop.requested = true;
        stop.native = 0;
    }
    World& w = world();
    // Taking the mutex between setting the flag and notifying closes a gap: the loop could
    // otherwise test the flag, miss the change, and start waiting just after the notification.
    std::lock_guard<std::mutex> lock(w.mutex);
    w.changed.notify_all();
}

// ---- display service -------------------------------------------------------------------

std::vector<std::intptr_t> listMonitorHandles(size_t atMost)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    ++w.displayQueries;
    std::vector<std::intptr_t> handles;
    // Handles are positions counted from 1, so 0 is never a valid one; atMost cuts the list, and 0
    // gives an empty one.
    for (size_t i = 0; i < w.monitors.size() && handles.size() < atMost; ++i)
        handles.push_back(std::intptr_t(i + 1));
    return handles;
}

bool monitorInfo(std::intptr_t handle, MonitorInfo& info)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Counted before the checks, so failed queries are included.
    ++w.displayQueries;
    if (handle < 1 || size_t(handle) > w.monitors.size())
        return false;
    const sim::Monitor& m = w.monitors[size_t(handle - 1)];
    if (m.infoFails)
        return false;
    info.deviceName = m.deviceName;
    info.left = m.left;
    info.top = m.top;
    // The script gives a size but the service reports edges: left 1920 with width 1280 gives right
    // 3200.
    info.right = m.left + m.width;
    info.bottom = m.top + m.height;
    return true;
}

bool displayAdapter(int index, DisplayAdapter& adapter)
{
    World& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    ++w.displayQueries;
    // Unlike monitor handles, adapter indices start at 0; the first index past the end returns
    // false, which lets a caller enumerate until failure.
    if (index < 0 || size_t(index) >= w.adapters.size())
        return false;
    adapter = w.adapters[size_t(index)];
    return true;
}

}  // namespace simulated
}  // namespace platform
