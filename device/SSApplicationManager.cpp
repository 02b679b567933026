// Tablet discovery, hot-plug handling, report intake and the decoding thread.
#include "device/SSApplicationManager.h"

#include "device/DeviceDiscovery.h"
#include "device/ReportDecoding.h"

SSApplicationManager::SSApplicationManager(QObject* parent) : QObject(parent) {}

SSApplicationManager::~SSApplicationManager()
{
    stopDecoding();
    m_notifier.stop();  // no hot-plug handling after this
    std::shared_ptr<SSTablet> tablet;
    {
        std::lock_guard<std::mutex> lock(m_tabletMutex);
        tablet.swap(m_tablet);
        m_coordBytes = -1;
    }
    // Closed here even if someone still holds a copy, so no reader calls into this object.
    if (tablet)
        tablet->close();
}

bool SSApplicationManager::startDevices()
{
    m_notifier.start([this](SSDeviceContext context, bool arrived,
                            void* unused) { onHotplug(std::move(context), arrived, unused); },
                     [this](const QString&) { onAccessDenied(); });
    bool denied = false;
    for (const SSDeviceContext& context : enumerateTablets(&denied)) {
        // Opening takes a few hundred milliseconds; a removal heard meanwhile found nothing
        // current to disconnect, so it is checked here before the tablet is made current.
        const uint64_t removalsBefore = m_removals.load();
        auto tablet = std::make_shared<SSTablet>();
        // Installed before the reader starts, so the first reports are not missed.
        tablet->setReportCallback([this](std::vector<uint8_t>& report) { onReport(report); });
        if (!tablet->open(context.devicePath))
            continue;
        bool current = false;
        {
            std::lock_guard<std::mutex> lock(m_tabletMutex);
            if (m_removals.load() == removalsBefore) {
                m_coordBytes = int(tablet->context().coordBytes);
                m_tablet = tablet;
                current = true;
            }
        }
        if (!current) {
            tablet->close();
            continue;
        }
        denied = false;
        break;
    }
    if (denied && !currentTablet())
        m_accessDenied = true;
    return true;
}

void SSApplicationManager::startDecoding()
{
    if (m_decoder.joinable())
        return;
    m_stopDecoding = 0;
    m_decoder = std::thread(&SSApplicationManager::decodeLoop, this);
}

void SSApplicationManager::stopDecoding()
{
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        m_stopDecoding = 1;
        m_reportReady.notify_all();
    }
    if (m_decoder.joinable())
        m_decoder.join();
}

std::shared_ptr<SSTablet> SSApplicationManager::currentTablet() const
{
    std::lock_guard<std::mutex> lock(m_tabletMutex);
    return m_tablet;
}

SSApplicationManager::PacketList SSApplicationManager::takePackets()
{
    PacketList packets;
    std::lock_guard<std::mutex> lock(m_packetMutex);
    m_notificationPending = false;
    packets.swap(m_packets);
    return packets;
}

size_t SSApplicationManager::pendingReports() const
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    return m_reports.size();
}

void SSApplicationManager::onReport(std::vector<uint8_t>& report)
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    if (m_reports.size() >= kQueueLimit)
        return;  // a full queue drops the newest report
    m_reports.push_back(report);
    if (m_decoderWaiting)
        m_reportReady.notify_all();
}

void SSApplicationManager::decodeLoop()
{
    std::unique_lock<std::mutex> lock(m_reportMutex);
    while (!m_stopDecoding) {
        if (m_reports.empty()) {
            m_decoderWaiting = true;
            m_reportReady.wait(lock, [this] { return m_stopDecoding || !m_reports.empty(); });
            m_decoderWaiting = false;
            continue;
        }
        std::vector<uint8_t> report = std::move(m_reports.front());
        m_reports.pop_front();
        lock.unlock();
        const int coordBytes = m_coordBytes.load();
        if (auto packet = decodeReport(report.data(), report.size(), coordBytes >= 0, uint8_t(coordBytes))) {
            queuePacket(std::move(packet));
            if (claimNotification())
                emit dataPacketRecv();
            if (m_packetObserver)
                m_packetObserver();
        }
        lock.lock();
    }
}

void SSApplicationManager::queuePacket(std::shared_ptr<SSDataPacket> packet)
{
    std::lock_guard<std::mutex> lock(m_packetMutex);
    if (m_packets.size() >= kQueueLimit)
        m_packets.pop_front();  // a full queue drops the oldest packet
    m_packets.push_back(std::move(packet));
}

bool SSApplicationManager::claimNotification()
{
    return !m_notificationPending.exchange(true);
}

void SSApplicationManager::postPacket(std::shared_ptr<SSDataPacket> packet)
{
    if (!packet)
        return;
    queuePacket(std::move(packet));
    // Announced from the event loop, as a decoded packet is, so a receiver never runs inside
    // the input event that produced the packet.
    if (claimNotification())
        QMetaObject::invokeMethod(
            this, [this] { emit dataPacketRecv(); }, Qt::QueuedConnection);
}

void SSApplicationManager::onAccessDenied()
{
    if (currentTablet())
        return;
    const bool known = m_accessDenied.exchange(true);
    if (known || m_accessDeniedAnnounced.exchange(true))
        return;
    emit accessDenied();
}

void SSApplicationManager::announceHotplug(bool state)
{
    emit usbHotplug(state);
    if (m_hotplugObserver)
        m_hotplugObserver(state);
}

void SSApplicationManager::onHotplug(SSDeviceContext context, bool arrived, void*)
{
    if (!arrived) {
        ++m_removals;
        // Any supported removal disconnects: the removed path is not compared with the
        // current tablet's. The handle is cleared before the signal, so a slot that asks
        // currentTablet() already sees no tablet.
        std::shared_ptr<SSTablet> old;
        {
            std::lock_guard<std::mutex> lock(m_tabletMutex);
            old.swap(m_tablet);
            m_coordBytes = -1;
        }
        announceHotplug(false);
        if (old) {
            old->close();
            std::lock_guard<std::mutex> lock(m_packetMutex);
            m_packets.clear();
        }
        return;
    }
    auto tablet = std::make_shared<SSTablet>();
    if (!tablet->open(context.devicePath))
        return;
    std::shared_ptr<SSTablet> old;
    {
        std::lock_guard<std::mutex> lock(m_tabletMutex);
        old.swap(m_tablet);
        m_coordBytes = int(tablet->context().coordBytes);
        m_tablet = tablet;
    }
    // The replaced tablet stops reading now, even if someone still holds a copy of it.
    if (old)
        old->close();
    tablet->setReportCallback([this](std::vector<uint8_t>& report) { onReport(report); });
    m_accessDenied = false;
    announceHotplug(true);
}
