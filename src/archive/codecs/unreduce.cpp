#include "archive/codecs/unreduce.h"

#include <algorithm>
#include <array>

#include "archive/codecs/bit_reader.h"
#include "archive/codecs/output_window.h"

namespace descpull {
namespace {

constexpr int kMostFollowers = 32;
constexpr uint8_t kRunMark = 0x90;
constexpr uint32_t kShortestCopy = 3;

// The bits that index a follower set of each count of bytes: enough for count - 1, at least one.
constexpr std::array<uint8_t, kMostFollowers + 1> MakeIndexWidths() {
  std::array<uint8_t, kMostFollowers + 1> widths{};
  for (int count = 0; count <= kMostFollowers; ++count) {
    int width = 1;
    while ((1 << width) < count) ++width;
    widths[count] = static_cast<uint8_t>(width);
  }
  return widths;
}
constexpr std::array<uint8_t, kMostFollowers + 1> kIndexWidths = MakeIndexWidths();

enum class State { kPlain, kAfterMark, kLongerLength, kDistance };

}  // namespace

Decoded Unreduce(std::string_view packed, int factor, uint64_t size, uint64_t largest,
                 std::string& out) {
  if (factor < 1 || factor > 4) return Decoded::kDamaged;
  uint64_t target = std::min(size, largest + 1);
  OutputWindow output(out, target);
  LsbBitReader bits(packed);

  std::array<std::array<uint8_t, kMostFollowers>, 256> followers{};
  std::array<uint8_t, 256> followerCount{};
  for (int byte = 255; byte >= 0; --byte) {
    followerCount[byte] = static_cast<uint8_t>(bits.Read(6));
    if (followerCount[byte] > kMostFollowers) return Decoded::kDamaged;
    for (int i = 0; i < followerCount[byte]; ++i)
      followers[byte][i] = static_cast<uint8_t>(bits.Read(8));
  }
  if (bits.overrun()) return Decoded::kDamaged;

  const uint32_t lengthMask = 0x7fu >> (factor - 1);
  uint8_t last = 0;
  State state = State::kPlain;
  uint32_t length = 0;
  uint32_t high = 0;  // the distance's upper bits, from the byte after the mark
  while (!output.Full()) {
    uint8_t byte;
    int count = followerCount[last];
    if (count == 0 || bits.Read(1) == 1) {
      byte = static_cast<uint8_t>(bits.Read(8));
    } else {
      uint32_t index = bits.Read(kIndexWidths[count]);
      if (index >= static_cast<uint32_t>(count)) return Decoded::kDamaged;
      byte = followers[last][index];
    }
    if (bits.overrun()) return Decoded::kDamaged;
    last = byte;

    switch (state) {
      case State::kPlain:
        if (byte == kRunMark)
          state = State::kAfterMark;
        else
          output.Put(static_cast<char>(byte));
        break;
      case State::kAfterMark:
        if (byte == 0) {
          output.Put(static_cast<char>(kRunMark));
          state = State::kPlain;
        } else {
          length = byte & lengthMask;
          high = byte >> (8 - factor);
          state = length == lengthMask ? State::kLongerLength : State::kDistance;
        }
        break;
      case State::kLongerLength:
        length += byte;
        state = State::kDistance;
        break;
      case State::kDistance: {
        output.Copy(uint64_t{high} * 256 + byte + 1, length + kShortestCopy);
        state = State::kPlain;
        break;
      }
    }
  }
  return size > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

}  // namespace descpull
