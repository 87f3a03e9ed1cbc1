/*
 * Turns code lengths into a prefix code and reads its symbols from a bit stream. Building fills
 * just the counts and the sorted symbols; the bitwise reader and the lookup table both work from
 * those two arrays, so a code must be built before either is used.
 */
#include "archive/canonical_code.h"

namespace descpull {
namespace {

uint32_t Reversed(uint32_t value, int width) {
  uint32_t reversed = 0;
  for (int i = 0; i < width; ++i, value >>= 1) reversed = reversed << 1 | (value & 1);
  return reversed;
}

}  // namespace

bool BuildCanonicalCode(std::span<const uint8_t> lengths, CanonicalCode& code) {
  if (lengths.size() > kMostSymbols) return false;
  UsedLengths used;
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] > kLongestCode) return false;
    if (lengths[symbol] != 0) used.Add(static_cast<int>(symbol), lengths[symbol]);
  }
  return BuildCanonicalCode(used, code);
}

bool BuildCanonicalCode(const UsedLengths& used, CanonicalCode& code) {
  // A code object can be rebuilt: its old table is ignored until MakeTable runs again. `inverted`
  // stays as the caller set it.
  code.count.fill(0);
  code.bitwiseReads = 0;
  code.tabled = false;
  for (int i = 0; i < used.size; ++i) ++code.count[used.length[i]];
  int left = 1;  // codes still free at the current length
  for (int length = 1; length <= kLongestCode; ++length) {
    // Lengths 1, 2, 2 leave 1, then 0; lengths 1, 1, 1 give -1 and are refused.
    left = 2 * left - code.count[length];
    if (left < 0) return false;
  }
  std::array<uint16_t, kLongestCode + 1> offset{};
  for (int length = 1; length < kLongestCode; ++length)
    offset[length + 1] = offset[length] + code.count[length];
  for (int i = 0; i < used.size; ++i) code.symbol[offset[used.length[i]]++] = used.symbol[i];
  return true;
}

int ReadSymbolBitwise(LsbBitReader& bits, const CanonicalCode& code) {
  const int flip = code.inverted ? 1 : 0;
  int value = 0;  // the code read so far
  int first = 0;  // the first code of the current length
  int index = 0;  // where that length's symbols start
  for (int length = 1; length <= kLongestCode; ++length) {
    value |= static_cast<int>(bits.Read(1)) ^ flip;
    int count = code.count[length];
    // Shorter codes took the values below `first`, so the difference is never negative.
    if (value - first < count) return code.symbol[index + value - first];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

void MakeTable(CanonicalCode& code) {
  constexpr int kBits = CanonicalCode::kTableBits;
  code.table.fill(0);
  uint32_t first = 0;
  int index = 0;
  for (int length = 1; length <= kBits; ++length) {
    for (int i = 0; i < code.count[length]; ++i) {
      uint32_t stored = first + static_cast<uint32_t>(i);
      if (code.inverted) stored = ~stored & ((1u << length) - 1);
      uint32_t slot = Reversed(stored, length);
      uint16_t entry = static_cast<uint16_t>(code.symbol[index + i] << 5 | length);
      // The bits after a code can be anything, so it fills every slot whose low bits match: with
      // lengths 1, 2, 2 and no inversion, symbol 1 has code 10, reversed 01, and takes slots 1, 5,
      // 9 up to 509.
      for (uint32_t high = 0; high < (1u << (kBits - length)); ++high)
        code.table[slot | high << length] = entry;
    }
    index += code.count[length];
    first = (first + code.count[length]) << 1;
  }
  code.tabled = true;
}

}  // namespace descpull
