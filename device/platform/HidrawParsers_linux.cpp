// Device path form, report descriptor lengths and string descriptor replies (see the header).
#include "device/platform/HidrawParsers_linux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace platform {
namespace hidraw {
namespace {

// The value of a hexadecimal digit, -1 for anything else.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// `digits` hexadecimal digits at text[at...]; false unless all are there.
bool hexField(const std::string& text, size_t at, size_t digits, unsigned long& value)
{
    if (at + digits > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return false;
        value = value * 16 + unsigned(digit);
    }
    return true;
}

// A run of hexadecimal digits; false when empty, longer than `maxDigits` or not all hex.
bool hexNumber(const std::string& text, size_t maxDigits, unsigned long& value)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    return hexField(text, 0, text.size(), value);
}

bool decimalNumber(const std::string& text, unsigned long& value)
{
    if (text.empty() || text.size() > 6)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A HID device's sysfs name: "BBBB:VVVV:PPPP.NNNN".
bool hidDeviceName(const std::string& name, uint16_t& vendorId, uint16_t& productId)
{
    unsigned long bus, vendor, product, instance;
    if (name.size() < 15 || name[4] != ':' || name[9] != ':' || name[14] != '.')
        return false;
    if (!hexField(name, 0, 4, bus) || !hexField(name, 5, 4, vendor) || !hexField(name, 10, 4, product) ||
        !hexNumber(name.substr(15), 8, instance))
        return false;
    vendorId = uint16_t(vendor);
    productId = uint16_t(product);
    return true;
}

// A USB interface's sysfs name: "<bus>-<ports>:<config>.<interface>", numbers decimal.
int usbInterfaceName(const std::string& name)
{
    const size_t colon = name.rfind(':');
    const size_t dash = name.find('-');
    if (colon == std::string::npos || dash == std::string::npos || dash > colon)
        return kNoInterface;
    const size_t dot = name.find('.', colon);
    unsigned long config, number;
    if (dot == std::string::npos || !decimalNumber(name.substr(colon + 1, dot - colon - 1), config) ||
        !decimalNumber(name.substr(dot + 1), number) || number > 255)
        return kNoInterface;
    return int(number);
}

}  // namespace

std::string devicePathFor(const std::string& node, uint16_t vendorId, uint16_t productId, int interfaceNumber)
{
    char identity[40];
    if (interfaceNumber >= 0 && interfaceNumber <= 255)
        std::snprintf(identity, sizeof(identity), "?VID_%04X&PID_%04X&MI_%02X", unsigned(vendorId),
                      unsigned(productId), unsigned(interfaceNumber));
    else
        std::snprintf(identity, sizeof(identity), "?VID_%04X&PID_%04X", unsigned(vendorId),
                      unsigned(productId));
    return node + identity;
}

bool parseDevicePath(const std::string& path, PathParts& parts)
{
    PathParts result;
    const size_t mark = path.find('?');
    result.node = path.substr(0, mark);
    if (result.node.size() < 2 || result.node[0] != '/')
        return false;
    if (mark != std::string::npos) {
        const std::vector<std::string> fields = split(path.substr(mark + 1), '&');
        if (fields.size() < 2 || fields.size() > 3)
            return false;
        unsigned long vendor, product, number;
        if (fields[0].compare(0, 4, "VID_") != 0 || fields[0].size() != 8 ||
            !hexField(fields[0], 4, 4, vendor))
            return false;
        if (fields[1].compare(0, 4, "PID_") != 0 || fields[1].size() != 8 ||
            !hexField(fields[1], 4, 4, product))
            return false;
        if (fields.size() == 3) {
            if (fields[2].compare(0, 3, "MI_") != 0 || fields[2].size() != 5 ||
                !hexField(fields[2], 3, 2, number))
                return false;
            result.interfaceNumber = int(number);
        }
        result.hasIdentity = true;
        result.vendorId = uint16_t(vendor);
        result.productId = uint16_t(product);
    }
    parts = result;
    return true;
}

bool parseHidId(const std::string& hidId, uint16_t& vendorId, uint16_t& productId)
{
    const std::vector<std::string> fields = split(hidId, ':');
    unsigned long bus, vendor, product;
    if (fields.size() != 3 || !hexNumber(fields[0], 8, bus) || !hexNumber(fields[1], 8, vendor) ||
        !hexNumber(fields[2], 8, product) || vendor > 0xFFFF || product > 0xFFFF)
        return false;
    vendorId = uint16_t(vendor);
    productId = uint16_t(product);
    return true;
}

int parseInterfaceNumber(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
        trimmed.pop_back();
    unsigned long number;
    if (!hexNumber(trimmed, 2, number))
        return kNoInterface;
    return int(number);
}

bool identityFromSysPath(const std::string& devpath, uint16_t& vendorId, uint16_t& productId,
                         int& interfaceNumber)
{
    const std::vector<std::string> parts = split(devpath, '/');
    // The innermost HID device: hidraw nodes sit under it ("<hid>/hidraw/hidrawN").
    for (size_t i = parts.size(); i-- > 0;) {
        uint16_t vendor, product;
        if (!hidDeviceName(parts[i], vendor, product))
            continue;
        vendorId = vendor;
        productId = product;
        interfaceNumber = i > 0 ? usbInterfaceName(parts[i - 1]) : kNoInterface;
        return true;
    }
    return false;
}

ReportLengths reportLengths(const uint8_t* descriptor, size_t size, uint8_t reportId)
{
    ReportLengths result;
    auto fail = [&](size_t offset, const char* why) {
        result = ReportLengths{};
        result.error = std::string(why) + " at byte " + std::to_string(offset);
        return result;
    };
    if (!descriptor || size == 0)
        return fail(0, "empty report descriptor");

    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint8_t reportId = 0;
    };
    struct Bits {
        uint64_t input = 0;
        uint64_t output = 0;
    };
    // Reports longer than the kernel's HID buffer cannot exist.
    constexpr uint64_t kMaxReportBits = 16384ull * 8;
    constexpr size_t kMaxPushDepth = 16;

    Globals globals;
    std::vector<Globals> stack;
    std::map<uint8_t, Bits> reports;
    bool usesIds = false;
    int depth = 0;

    size_t at = 0;
    while (at < size) {
        const size_t start = at;
        const uint8_t prefix = descriptor[at++];
        if (prefix == 0xFE) {  // long item: size, tag, data; carries nothing we count
            if (size - at < 2)
                return fail(start, "long item header runs past the end");
            const size_t dataSize = descriptor[at];
            at += 2;
            if (size - at < dataSize)
                return fail(start, "long item data runs past the end");
            at += dataSize;
            continue;
        }
        static const size_t kSizes[4] = {0, 1, 2, 4};
        const size_t dataSize = kSizes[prefix & 3];
        if (size - at < dataSize)
            return fail(start, "item data runs past the end");
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i)
            value |= uint32_t(descriptor[at + i]) << (8 * i);
        at += dataSize;
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;

        if (type == 1) {  // global
            switch (tag) {
                case 7:
                    globals.reportSize = value;
                    break;
                case 8:
                    if (value == 0 || value > 255)
                        return fail(start, "report ID out of range");
                    globals.reportId = uint8_t(value);
                    usesIds = true;
                    break;
                case 9:
                    globals.reportCount = value;
                    break;
                case 10:
                    if (stack.size() >= kMaxPushDepth)
                        return fail(start, "too many pushed globals");
                    stack.push_back(globals);
                    break;
                case 11:
                    if (stack.empty())
                        return fail(start, "pop without push");
                    globals = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == 0) {  // main
            switch (tag) {
                case 8:  // Input
                case 9:  // Output
                {
                    Bits& bits = reports[globals.reportId];
                    uint64_t& total = tag == 8 ? bits.input : bits.output;
                    total += uint64_t(globals.reportSize) * globals.reportCount;
                    if (total > kMaxReportBits)
                        return fail(start, "report too long");
                    break;
                }
                case 10:
                    ++depth;
                    break;
                case 12:
                    if (depth == 0)
                        return fail(start, "end of collection without a collection");
                    --depth;
                    break;
                default:  // Feature and reserved tags do not change the input and output sizes
                    break;
            }
        }
        // Local items and reserved types do not change the sizes.
    }
    if (depth != 0)
        return fail(size, "collection not closed");

    auto bytes = [](uint64_t bits) -> uint16_t { return bits ? uint16_t((bits + 7) / 8 + 1) : 0; };
    const auto chosen = usesIds ? reports.find(reportId) : reports.end();
    if (chosen != reports.end()) {
        result.input = bytes(chosen->second.input);
        result.output = bytes(chosen->second.output);
    } else {
        for (const auto& report : reports) {
            result.input = std::max(result.input, bytes(report.second.input));
            result.output = std::max(result.output, bytes(report.second.output));
        }
    }
    result.ok = true;
    return result;
}

bool stringDescriptorPayload(const uint8_t* reply, size_t received, uint8_t* out, size_t size)
{
    constexpr uint8_t kStringType = 3;
    if (!reply || received < 2 || reply[1] != kStringType || reply[0] < 2)
        return false;
    // A reply shorter than its stated length hands up what arrived.
    const size_t length = std::min<size_t>(reply[0], received) - 2;
    const size_t copied = std::min(length, size);
    if (copied)
        std::memcpy(out, reply + 2, copied);
    if (size > copied)
        std::memset(out + copied, 0, size - copied);
    return true;
}

uint16_t firstLanguageId(const uint8_t* reply, size_t received)
{
    constexpr uint16_t kUsEnglish = 0x0409;
    uint8_t ids[2];
    if (!stringDescriptorPayload(reply, received, ids, 0))
        return kUsEnglish;
    if (std::min<size_t>(reply[0], received) < 4)
        return kUsEnglish;
    const uint16_t id = uint16_t(reply[2] | (reply[3] << 8));
    return id ? id : kUsEnglish;
}

}  // namespace hidraw
}  // namespace platform
