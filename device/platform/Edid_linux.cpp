// EDID base block: what identifies the monitor model.
#include "device/platform/Edid_linux.h"

#include <cstdio>

namespace platform {
namespace edid {

// Checks run from cheapest to most specific and the first failure sets the error. ok becomes true
// only at the end, so a refused block never carries a manufacturer or product code.
Identity parse(const uint8_t* data, size_t size)
{
    Identity identity;
    constexpr size_t kBlock = 128;
    static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (!data || size < kBlock) {
        identity.error = "EDID shorter than its 128-byte base block";
        return identity;
    }
    for (size_t i = 0; i < 8; ++i) {
        if (data[i] != kHeader[i]) {
            identity.error = "no EDID header";
            return identity;
        }
    }
    // The sum wraps modulo 256, and a valid block's 128 bytes, checksum byte included, add up to
    // 0.
    uint8_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        sum = uint8_t(sum + data[i]);
    if (sum != 0) {
        identity.error = "EDID checksum mismatch";
        return identity;
    }
    // Manufacturer: three 5-bit letters, 1 = 'A', big-endian, top bit clear.
    const unsigned packed = (unsigned(data[8]) << 8) | data[9];
    if (packed & 0x8000) {
        identity.error = "reserved bit set in the manufacturer code";
        return identity;
    }
    std::string letters;
    // Takes the highest letter first, at shifts 10, 5 and 0. Bytes 0x47 0x4D pack to 0x474D, which
    // splits into 17, 26, 13: "QZM".
    for (int shift = 10; shift >= 0; shift -= 5) {
        const unsigned letter = (packed >> shift) & 0x1F;
        if (letter < 1 || letter > 26) {
            identity.error = "manufacturer code is not three letters";
            return identity;
        }
        letters += char('A' + letter - 1);
    }
    identity.manufacturer = letters;
    // Bytes 0x05 0x10 give 0x1005.
    identity.productCode = uint16_t(data[10] | (data[11] << 8));  // little-endian
    identity.ok = true;
    return identity;
}

std::string monitorDeviceId(const Identity& identity, const std::string& outputName)
{
    // This fallback contains none of the codes in modelCodes(), so the tablet lookup passes over a
    // monitor with an unusable EDID.
    std::string model = "Default_Monitor";
    if (identity.ok) {
        char code[8];
        // Padding keeps the code at four digits: 0x2A becomes "002A".
        std::snprintf(code, sizeof(code), "%04X", unsigned(identity.productCode));
        model = identity.manufacturer + code;
    }
    return "MONITOR\\" + model + "\\" + outputName;
}

}  // namespace edid
}  // namespace platform
