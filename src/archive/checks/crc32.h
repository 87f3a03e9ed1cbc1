// The CRC-32 that ZIP and ARJ keep of each member (the reflected polynomial 0xEDB88320).
#pragma once

#include <cstdint>
#include <string_view>

namespace descpull {

// The CRC-32 of `bytes`, continuing from `crc` (the CRC-32 of the bytes before them).
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace descpull
