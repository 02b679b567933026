// Turning one raw input report into a pen or key packet.
#pragma once

#include "device/SSDataPacket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The packet of one report, or null for reports that carry none (too short, another report
// ID or type, an unknown key sub-type, no tablet current). `coordBytes` is the current
// tablet's coordinate width (0 when not read, then the report's length decides).
std::shared_ptr<SSDataPacket> decodeReport(const uint8_t* report, size_t size, bool tabletCurrent,
                                           uint8_t coordBytes);
