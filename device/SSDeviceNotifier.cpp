// Filtering hot-plug notices down to the vendor's pen interface and probing arrivals.
#include "device/SSDeviceNotifier.h"

#include "device/SSTablet.h"
#include "device/platform/HidPlatform.h"

// Runs the platform's hot-plug loop on its own thread and turns raw interface paths into
// callbacks. A path passes when its upper-cased form contains both 4C9B and MI_02. An arrival is
// then opened as a probe to get its context, while a removal carries only its path. The callbacks
// are read without a lock on the watcher thread, so they are set before it starts and cleared
// after it is joined.
bool SSDeviceNotifier::start(Callback callback, AccessDeniedCallback accessDenied)
{
    stop();
    m_callback = std::move(callback);
    m_accessDenied = std::move(accessDenied);
    m_stop = std::make_unique<platform::HotplugStop>();
    platform::HotplugStop* stopRecord = m_stop.get();
    m_thread = std::thread([this, stopRecord] {
        platform::runHotplugLoop([this](const std::string& path, bool arrived) { onEvent(path, arrived); },
                                 *stopRecord);
    });
    return true;
}

void SSDeviceNotifier::stop()
{
    if (m_stop)
        platform::stopHotplugLoop(*m_stop);
    if (m_thread.joinable())
        m_thread.join();
    // The loop refers to this record through a plain pointer, so it must outlive the thread and is
    // freed only after the join.
    m_stop.reset();
    m_callback = nullptr;
    m_accessDenied = nullptr;
}

void SSDeviceNotifier::onEvent(const std::string& path, bool arrived)
{
    if (!m_callback)
        return;
    // Any product of the vendor on its pen interface; unlike at start the product is not tested.
    const QString interfacePath = QString::fromUtf8(path.c_str());
    const QString upper = interfacePath.toUpper();
    if (!upper.contains(QLatin1String("4C9B")) || !upper.contains(QLatin1String("MI_02")))
        return;
    if (arrived) {
        SSTablet probe;
        if (!probe.open(interfacePath)) {
            if (m_accessDenied && platform::hidAccessDenied(path))
                m_accessDenied(interfacePath);
            return;
        }
        m_callback(probe.context(), true, nullptr);
    } else {
        SSDeviceContext context;
        context.devicePath = interfacePath;
        m_callback(context, false, nullptr);
    }
}
