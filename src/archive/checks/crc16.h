// The CRC-16 that ARC, ZOO and LZH keep of each member (the reflected polynomial 0xA001).
#pragma once

#include <cstdint>
#include <string_view>

namespace descpull {

// The CRC-16 of `bytes`, continuing from `crc` (the CRC-16 of the bytes before them).
uint16_t Crc16(std::string_view bytes, uint16_t crc = 0);

}  // namespace descpull
