// The tablet's pen and key report formats.
#include "device/ReportDecoding.h"

#include "device/SSKeyDataPacket.h"
#include "device/SSPenDataPacket.h"

namespace {
constexpr uint8_t kReportId = 0x09;
constexpr uint8_t kPenReport = 0x41;  // 'A'
constexpr uint8_t kKeyReport = 0x42;  // 'B'

// The lowest byte comes first: 0x34, 0x12 gives 0x1234. Each byte is widened before the shift, and
// size may be at most 4 to fit the result.
uint32_t littleEndian(const uint8_t* p, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(p[i]) << (8 * i);
    return value;
}

std::shared_ptr<SSDataPacket> decodePen(const uint8_t* r, size_t size, uint8_t coordBytes)
{
    if (size < 9)
        return nullptr;
    // A coordinate width of 2 or 3 is taken as given. Any other value means the length decides: 9
    // bytes give width 2, longer reports width 3.
    const size_t w = (coordBytes == 2 || coordBytes == 3) ? coordBytes : (size == 9 ? 2 : 3);
    // Header, two coordinates and two pressure bytes must fit: 9 bytes for width 2, 11 for width
    // 3. A 10-byte report with width 3 is dropped here, before anything is read past its end.
    if (size < 3 + 2 * w + 2)
        return nullptr;
    auto pen = std::make_shared<SSPenDataPacket>();
    pen->x = littleEndian(r + 3, w);
    pen->y = littleEndian(r + 3 + w, w);
    pen->pressure = uint16_t(littleEndian(r + 3 + 2 * w, 2));
    if (size >= 13) {
        pen->byte11 = r[11];
        pen->byte12 = r[12];
    }
    // The side-switch bits (0x02, 0x04) are reported apart from the in-range/tip state.
    const uint8_t status = r[2];
    // 0xA2 and 0xA4 become 0xA0, 0xA3 and 0xA5 become 0xA1, each with its flag set. Other values,
    // 0xA6 included, pass unchanged.
    switch (status) {
        case 0xA2:
        case 0xA3:
            pen->status = status & ~0x02;
            pen->statusBit2 = true;
            break;
        case 0xA4:
        case 0xA5:
            pen->status = status & ~0x04;
            pen->statusBit4 = true;
            break;
        default:
            pen->status = status;
    }
    return pen;
}

std::shared_ptr<SSDataPacket> decodeKey(const uint8_t* r, size_t size)
{
    if (size < 8)
        return nullptr;
    const uint8_t subType = r[2];
    if (subType != 1 && subType != 2)
        return nullptr;
    auto key = std::make_shared<SSKeyDataPacket>();
    key->keyKind = subType == 1 ? 0 : 1;
    key->pressed = r[3] != 0;
    const uint32_t mask = littleEndian(r + 4, 4);
    key->key = 0;
    // The lowest set bit wins and counts from 1: mask 0x0C gives key 3. An empty mask leaves 0.
    for (uint16_t bit = 0; bit < 32; ++bit) {
        if (mask & (uint32_t(1) << bit)) {
            key->key = uint16_t(bit + 1);
            break;
        }
    }
    return key;
}
}  // namespace

std::shared_ptr<SSDataPacket> decodeReport(const uint8_t* report, size_t size, bool tabletCurrent,
                                           uint8_t coordBytes)
{
    // The size test comes first because the bytes read here and in the switch depend on it; the
    // decoders then check their own longer minimum.
    if (size < 4 || report[0] != kReportId || !tabletCurrent)
        return nullptr;
    switch (report[1]) {
        case kPenReport:
            return decodePen(report, size, coordBytes);
        case kKeyReport:
            return decodeKey(report, size);
        default:
            return nullptr;
    }
}
