#include "archive/canonical_code.h"

namespace descpull {

bool BuildCanonicalCode(std::span<const uint8_t> lengths, CanonicalCode& code) {
  if (lengths.size() > kMostSymbols) return false;
  code.count.fill(0);
  for (uint8_t length : lengths) {
    if (length > kLongestCode) return false;
    ++code.count[length];
  }
  code.count[0] = 0;
  int left = 1;  // codes still free at the current length
  for (int length = 1; length <= kLongestCode; ++length) {
    left = 2 * left - code.count[length];
    if (left < 0) return false;
  }
  std::array<uint16_t, kLongestCode + 1> offset{};
  for (int length = 1; length < kLongestCode; ++length)
    offset[length + 1] = offset[length] + code.count[length];
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0)
      code.symbol[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  return true;
}

int ReadSymbol(LsbBitReader& bits, const CanonicalCode& code, bool inverted) {
  int value = 0;  // the code read so far
  int first = 0;  // the first code of the current length
  int index = 0;  // where that length's symbols start
  for (int length = 1; length <= kLongestCode; ++length) {
    value |= static_cast<int>(bits.Read(1)) ^ (inverted ? 1 : 0);
    int count = code.count[length];
    if (value - first < count) return code.symbol[index + value - first];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

}  // namespace descpull
