// The program's single entry to the pen tablets: finds and opens one at start, follows
// plugging and unplugging, and turns the current tablet's reports into packets for the GUI.
//
// Threads: public operations are called on the GUI thread. Reports arrive on the tablet's
// reader thread, are decoded on the decoding thread, and hot-plug notices are handled on
// the watcher thread. usbHotplug() and dataPacketRecv() are emitted on those threads; the
// GUI connects them with automatic (queued) connections.
#pragma once

#include "device/SSDataPacket.h"
#include "device/SSDeviceContext.h"
#include "device/SSDeviceNotifier.h"
#include "device/SSTablet.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SSApplicationManager : public QObject {
    Q_OBJECT

public:
    using PacketList = std::list<std::shared_ptr<SSDataPacket>>;

    explicit SSApplicationManager(QObject* parent = nullptr);
    // Stops decoding, then the watcher, then closes the current tablet.
    ~SSApplicationManager() override;

    // Starts the watcher and opens the first supported tablet present. No signal is emitted.
    // A removal heard while a tablet is being opened wins: that tablet is not made current.
    // Always true.
    bool startDevices();
    void startDecoding();
    // Stops and joins the decoding thread; call first when tearing down.
    void stopDecoding();

    // The current tablet (empty when none). Holding the copy keeps the object alive but does
    // not keep it connected.
    std::shared_ptr<SSTablet> currentTablet() const;

    // Every queued packet, oldest first; the queue is left empty. May be empty. The next
    // packet queued after this call is announced by a new dataPacketRecv().
    PacketList takePackets();

    // True when a supported tablet is present that this user may not open (the system's
    // access rule for the tablets is missing); found at start-up or when one is plugged in,
    // cleared when a tablet becomes current.
    bool tabletAccessDenied() const { return m_accessDenied.load(); }

    // The report intake, installed as the current tablet's report callback.
    void onReport(std::vector<uint8_t>& report);

    // A packet from a source other than the current tablet (a system pen tablet), on the GUI
    // thread: queued like a decoded packet; dataPacketRecv() follows from the event loop.
    void postPacket(std::shared_ptr<SSDataPacket> packet);

    // Plain observers (for code that does not run a Qt event loop), set before starting: the
    // packet observer is called for every queued packet on the decoding thread, the hot-plug
    // observer right after usbHotplug() on the watcher thread.
    void setPacketObserver(std::function<void()> observer) { m_packetObserver = std::move(observer); }
    void setHotplugObserver(std::function<void(bool)> observer) { m_hotplugObserver = std::move(observer); }

    // Raw reports waiting to be decoded.
    size_t pendingReports() const;

    // Each queue keeps at most this many entries.
    static constexpr size_t kQueueLimit = 4097;

signals:
    // true: a newly plugged tablet was opened and is current; false: a supported tablet
    // interface was removed and there is no current tablet any more.
    void usbHotplug(bool state);
    // Packets are waiting; takePackets() fetches them. One notification stands for every
    // packet queued until the next takePackets(), so a receiver that falls behind (a modal
    // dialog, a slow page) costs no memory beyond the packet queue.
    void dataPacketRecv();
    // A supported tablet was plugged in that this user may not open (no access rule);
    // emitted at most once, and not at all when tabletAccessDenied() was already true after
    // startDevices(). Watcher thread.
    void accessDenied();

private:
    void onHotplug(SSDeviceContext context, bool arrived, void*);
    void decodeLoop();
    void queuePacket(std::shared_ptr<SSDataPacket> packet);
    // True when the caller must announce the queue (no announcement is pending).
    bool claimNotification();
    void onAccessDenied();
    void announceHotplug(bool state);

    // The current tablet, replaced on the watcher thread while others read it.
    mutable std::mutex m_tabletMutex;
    std::shared_ptr<SSTablet> m_tablet;
    // The current tablet's coordinate width for the decoder; -1 while there is no tablet.
    std::atomic<int> m_coordBytes{-1};

    SSDeviceNotifier m_notifier;

    // Raw reports; the decoder sleeps on m_reportReady under the same mutex, so no wake-up
    // is missed.
    mutable std::mutex m_reportMutex;
    std::condition_variable m_reportReady;
    std::list<std::vector<uint8_t>> m_reports;
    bool m_decoderWaiting = false;

    std::thread m_decoder;
    std::atomic<uint8_t> m_stopDecoding{0};

    std::mutex m_packetMutex;
    PacketList m_packets;
    // A dataPacketRecv() was emitted and no takePackets() has run since.
    std::atomic<bool> m_notificationPending{false};

    // Removals heard so far; an open that saw one during its run does not become current.
    std::atomic<uint64_t> m_removals{0};
    std::atomic<bool> m_accessDenied{false};
    std::atomic<bool> m_accessDeniedAnnounced{false};

    std::function<void()> m_packetObserver;
    std::function<void(bool)> m_hotplugObserver;
};
