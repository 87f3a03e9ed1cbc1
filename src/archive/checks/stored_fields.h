// The fields that ZIP and ARJ headers store alike: little-endian numbers and DOS date and time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace descpull {

// Little-endian fields of a byte string whose bounds the caller checked.
inline uint32_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}
inline uint32_t Le32(std::string_view bytes, size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}
inline uint64_t Le64(std::string_view bytes, size_t at) {
  return Le32(bytes, at) | static_cast<uint64_t>(Le32(bytes, at + 4)) << 32;
}

// A DOS date and time (date in the high word), read as local time as the DOS clock kept it and
// as the tools set it; none when the C library cannot place it.
std::optional<timespec> LocalTimeOfDosStamp(uint32_t stamp);

}  // namespace descpull
