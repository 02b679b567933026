// A hardware key of the tablet went down or up.
#pragma once

#include "device/SSDataPacket.h"

struct SSKeyDataPacket : SSDataPacket {
    SSKeyDataPacket() { type = Key; }

    uint16_t key = 0;      // 1-based number of the lowest set bit of the key mask; 0 = none
    bool pressed = false;  // the key is down
    uint8_t keyKind = 0;   // 0 for report sub-type 1, 1 for sub-type 2
};
