// One opened pen tablet: its description, the start-up commands and the reader thread that
// hands every input report to a callback. Always owned through std::shared_ptr<SSTablet>.
#pragma once

#include "device/SSDeviceContext.h"
#include "device/SSHidDevice.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SSTablet {
public:
    using ReportCallback = std::function<void(std::vector<uint8_t>&)>;

    SSTablet() = default;
    ~SSTablet();
    SSTablet(const SSTablet&) = delete;
    SSTablet& operator=(const SSTablet&) = delete;

    // Opens the interface, reads its description, sends the start-up commands and starts
    // the reader. Takes a few hundred milliseconds (the device needs pauses between commands).
    bool open(const QString& path);
    // Stops and joins the reader and closes the device. Safe to call more than once.
    void close();
    // Installs the report callback (under its mutex, so also while the reader runs); an empty
    // function changes nothing and gives false.
    bool setReportCallback(ReportCallback callback);

    // Written by open() before the tablet is shared, read-only afterwards.
    const SSDeviceContext& context() const { return m_context; }
    bool isReading() const { return m_reader.joinable(); }

    // Report ID of every input and output report of interest.
    static constexpr uint8_t kReportId = 0x09;

private:
    bool sendCommand(uint8_t command, uint8_t argument);
    void readLoop();

    SSDeviceContext m_context;
    ReportCallback m_callback;
    std::mutex m_callbackMutex;  // guards m_callback; held while it runs
    SSHidDevice m_device;
    std::thread m_reader;
    std::atomic<uint8_t> m_stop{0};
};
