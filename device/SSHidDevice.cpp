// HID device wrapper and the tablet's self-description.
#include "device/SSHidDevice.h"

// Wraps one platform HID handle and fills a tablet's context from indexed string descriptors.
// open() must succeed first, since it supplies the IDs and path that readDeviceInfo() copies. The
// descriptors are read in a fixed order because the coordinate width from index 22 decides the
// field offsets in the block from index 20. A failed read ends the work at once and leaves the
// context partly filled.
bool SSHidDevice::open(const std::string& path)
{
    close();
    vendorId = productId = inputReportLength = outputReportLength = 0;
    m_path = path;
    if (!platform::openHidPort(path, handle))
        return false;
    platform::HidInfo info;
    if (!platform::queryHidInfo(handle, info))
        return false;
    vendorId = info.vendorId;
    productId = info.productId;
    inputReportLength = info.inputReportLength;
    outputReportLength = info.outputReportLength;
    return true;
}

bool SSHidDevice::getIndexedString(int index, std::vector<uint8_t>& buffer)
{
    if (!handle.valid())
        return false;
    if (buffer.empty())
        buffer.assign(32, 0);
    return platform::hidIndexedString(handle, index, buffer.data(), buffer.size());
}

bool SSHidDevice::read(uint8_t* buffer, size_t size, int timeoutMs)
{
    return handle.valid() && platform::hidRead(handle, buffer, size, timeoutMs);
}

bool SSHidDevice::write(const std::vector<uint8_t>& buffer, int timeoutMs)
{
    return handle.valid() && platform::hidWrite(handle, buffer.data(), buffer.size(), timeoutMs);
}

void SSHidDevice::close()
{
    platform::closeHidPort(handle);
}

namespace {

// UTF-16LE text up to its first NUL unit or the end of the buffer.
QString utf16Text(const std::vector<uint8_t>& buffer)
{
    QString text;
    // Steps by whole two-byte units, low byte first: 41 00 gives "A". An odd last byte is ignored.
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const char16_t unit = char16_t(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Lowest byte first: 10 27 00 with size 3 gives 0x2710, or 10000. The caller keeps offset + size
// within the buffer and size at most 4, as nothing is checked here.
uint32_t littleEndian(const std::vector<uint8_t>& buffer, size_t offset, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(buffer[offset + i]) << (8 * i);
    return value;
}

}  // namespace

bool readDeviceInfo(SSHidDevice& device, SSDeviceContext& context)
{
    context.vendorId = device.vendorId;
    context.productId = device.productId;
    context.devicePath = QString::fromStdString(device.path());

    // Sixteen bytes hold eight UTF-16 units, so the name has at most eight characters.
    std::vector<uint8_t> name(16, 0);
    if (!device.getIndexedString(2, name))
        return false;
    context.productName = utf16Text(name);

    std::vector<uint8_t> serial(32, 0);
    if (!device.getIndexedString(3, serial))
        return false;
    context.serialNumber = utf16Text(serial);
    // These two products report their serial number as a short prefix plus a binary number
    // in the low bytes of the sixth and seventh text units.
    if (context.productId == 0x0001 || context.productId == 0x1005) {
        // The first five units fill bytes 0 to 9, so units six and seven start at bytes 10 and 12.
        // Low bytes 0x34 and 0x12 give 0x1234, which is appended as "4660".
        const unsigned number = unsigned(serial[10]) | (unsigned(serial[12]) << 8);
        context.serialNumber = context.serialNumber.left(5).trimmed() + QString::number(number);
    }

    std::vector<uint8_t> coord(16, 0);
    if (!device.getIndexedString(22, coord))
        return false;
    context.coordBytes = coord[2] != 0 ? 3 : 2;

    std::vector<uint8_t> block(32, 0);
    if (!device.getIndexedString(20, block))
        return false;
    // Every later offset shifts with the width. With 3 bytes, X is at 0, Y at 3, pressure at 6 and
    // the feature bytes at 11 to 14; with 2 they are at 0, 2, 4 and 9 to 12. Both fit the 32-byte
    // block.
    const size_t n = context.coordBytes;
    context.maxX = littleEndian(block, 0, n);
    context.maxY = littleEndian(block, n, n);
    context.maxPressure = uint16_t(littleEndian(block, 2 * n, 2));
    context.paramWord = uint16_t(littleEndian(block, 2 * n + 2, 2));
    context.paramByte = block[2 * n + 4];
    context.featureByteA = block[2 * n + 5];
    context.featureByteB = block[2 * n + 6];
    context.featureByteC = block[2 * n + 7];
    context.featureByteD = block[2 * n + 8];
    context.featureA = context.featureByteA != 0;
    context.featureB = context.featureByteB != 0;
    context.featureC = context.featureByteC != 0;
    context.featureD = context.featureByteD != 0;
    return true;
}
