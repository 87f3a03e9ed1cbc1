// How much of a packed stream a decoder reads for a member within its bound. No packer writes
// near kPackedBytesPerByte packed bytes for each byte of a member (shrink's 13-bit codes for
// bytes that do not repeat come closest, at 1.6), so a stream that needs more is no member
// within the bound; reading all of it would let a crafted upload spend time without output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace descpull {

constexpr uint64_t kPackedBytesPerByte = 2;
constexpr uint64_t kPackedSlack = 64
                                  << 10;  // code tables and the like, for a member of a few bytes

// The most packed bytes that a member of at most `largest` bytes can need.
constexpr uint64_t MostPackedBytes(uint64_t largest) {
  return largest > (UINT64_MAX - kPackedSlack) / kPackedBytesPerByte
             ? UINT64_MAX
             : largest * kPackedBytesPerByte + kPackedSlack;
}

// The start of `packed` that a member of at most `largest` bytes can need.
inline std::string_view PackedWithinBound(std::string_view packed, uint64_t largest) {
  return packed.substr(
      0, static_cast<size_t>(std::min<uint64_t>(packed.size(), MostPackedBytes(largest))));
}

}  // namespace descpull
