// One open tablet interface as a HID device, and reading the tablet's description out of
// its string descriptors.
#pragma once

#include "device/SSDeviceContext.h"
#include "device/platform/HidPlatform.h"

#include <cstdint>
#include <string>
#include <vector>

class SSHidDevice {
public:
    SSHidDevice() = default;
    ~SSHidDevice() { close(); }
    SSHidDevice(const SSHidDevice&) = delete;
    SSHidDevice& operator=(const SSHidDevice&) = delete;

    // Opens the interface and reads its IDs and report sizes. On failure a handle already
    // obtained stays here until close() or destruction. An open device is closed first.
    bool open(const std::string& path);
    // Indexed string descriptor into the whole buffer; an empty buffer becomes 32 zero bytes.
    bool getIndexedString(int index, std::vector<uint8_t>& buffer);
    bool read(uint8_t* buffer, size_t size, int timeoutMs);
    bool write(const std::vector<uint8_t>& buffer, int timeoutMs);
    void close();

    bool isOpen() const { return handle.valid(); }
    const std::string& path() const { return m_path; }

    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t inputReportLength = 0;   // report ID byte included
    uint16_t outputReportLength = 0;  // report ID byte included

private:
    platform::HidPort handle;
    std::string m_path;
};

// Fills the context from the open device: IDs, path, product name, serial number,
// coordinate width and the parameter block. False when a descriptor does not answer.
bool readDeviceInfo(SSHidDevice& device, SSDeviceContext& context);
