// What the program knows about one pen tablet: a plain value record, copied freely.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

struct SSDeviceContext {
    uint16_t vendorId = 0;   // USB vendor ID (HID attributes)
    uint16_t productId = 0;  // USB product ID
    QString productName;     // string descriptor 2: the model name
    QString devicePath;      // the path the device interface is opened with
    QString serialNumber;    // string descriptor 3 (rewritten for some products)
    uint32_t maxX = 0;       // largest pen X, device units
    uint32_t maxY = 0;       // largest pen Y, device units
    uint16_t maxPressure = 0;
    uint16_t paramWord = 0;  // stored, not interpreted
    uint8_t paramByte = 2;   // stored, not interpreted
    uint8_t coordBytes = 0;  // 2 or 3 bytes per coordinate in pen reports; 0 = not read yet
    // The four feature bytes of the parameter block, in this order, and the same as flags.
    uint8_t featureByteA = 0;
    uint8_t featureByteD = 0;
    uint8_t featureByteB = 0;
    uint8_t featureByteC = 0;
    bool featureA = false;
    bool featureD = false;
    bool featureB = false;
    bool featureC = false;
    bool hasScreen = false;  // the tablet's own display was found
    QRect screenRect;        // that display in desktop coordinates; valid only with hasScreen
};
