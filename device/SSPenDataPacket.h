// A pen report: position, pressure and pen state.
#pragma once

#include "device/SSDataPacket.h"

struct SSPenDataPacket : SSDataPacket {
    // Pen states after reduction of the report's status byte.
    enum : int32_t { InRange = 0xA0, TipDown = 0xA1, OutOfRange = 0xC0 };

    SSPenDataPacket() { type = Pen; }

    uint32_t x = 0;         // device units 0..maxX
    uint32_t y = 0;         // device units 0..maxY
    uint16_t pressure = 0;  // 0 = tip not pressed, up to maxPressure
    uint8_t byte11 = 0;     // report bytes 11 and 12 of long reports; carried, not interpreted
    uint8_t byte12 = 0;
    bool statusBit2 = false;  // the report status was 0xA2 or 0xA3
    bool statusBit4 = false;  // the report status was 0xA4 or 0xA5
    int32_t status = 0;       // 0xA0 in range tip up, 0xA1 tip down, 0xC0 out of range, else as received
};
