// How long a packed member of the old formats can be. No method of ARC, PAK or ZOO grows a
// member past three and a half times its size (13-bit codes after a run step that doubles the
// byte 0x90), so a longer stream is damaged; decoding it would cost time that the member's size
// does not bound.
#pragma once

#include <cstdint>

namespace descpull {

constexpr uint64_t kPackedPerByte = 4;
constexpr uint64_t kPackedSlack = 4096;  // tables and headers of a short member

constexpr bool PackedFits(uint64_t packed, uint64_t size) {
  return packed <= kPackedPerByte * size + kPackedSlack;
}

}  // namespace descpull
