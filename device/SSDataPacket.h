// Decoded tablet packets. Each is made once on the decoding thread, never changed, and
// handed around as std::shared_ptr<SSDataPacket>; receivers cast by `type`.
#pragma once

#include <cstdint>

struct SSDataPacket {
    enum : int32_t { Pen = 0, Key = 1 };

    int32_t type = Pen;  // 0 = pen packet (SSPenDataPacket), 1 = key packet (SSKeyDataPacket)

    virtual ~SSDataPacket() = default;
};
