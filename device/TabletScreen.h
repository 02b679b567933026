// Which of the desktop's displays is the tablet's own screen.
#pragma once

#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

// Monitor model codes (manufacturer code, optionally with a product code) of the pen
// displays' panels.
const std::vector<std::string>& modelCodes();

// True when the tablet is a pen display whose monitor is on the desktop; *out is then its
// full monitor rectangle in desktop coordinates. On false *out is not touched. Stateless.
bool findTabletScreen(uint16_t vendorId, uint16_t productId, QRect* out);
