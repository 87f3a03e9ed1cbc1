/*
 * Builds a canonical prefix code from symbol lengths and reads symbols from it. Building checks
 * the lengths, then lays the symbols out by length. Reading walks the lengths upwards, tracking
 * the first code of each and its symbol's place. MakeTable runs that same walk ahead of time for
 * codes of up to 9 bits, so it needs a built code, and building again drops the table.
 */
#include "archive/codecs/canonical_code.h"

namespace descpull {
namespace {

constexpr std::array<uint8_t, 256> ReversedBytes() {
  std::array<uint8_t, 256> reversed{};
  for (uint32_t byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if (byte & (1u << bit)) reversed[byte] |= static_cast<uint8_t>(0x80 >> bit);
  return reversed;
}
constexpr std::array<uint8_t, 256> kReversedBytes = ReversedBytes();

// The low `width` bits of `value` (at most 16) in the other order.
uint32_t Reversed(uint32_t value, int width) {
  uint32_t reversed = static_cast<uint32_t>(kReversedBytes[value & 0xff]) << 8 |
                      kReversedBytes[value >> 8 & 0xff];
  // Value 6 (110) at width 3 reverses to 0x6000 in 16 bits, then shifts down to 3 (011).
  return reversed >> (16 - width);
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
  code.count.fill(0);
  code.bitwiseReads = 0;
  code.tabled = false;
  for (int i = 0; i < used.size; ++i) ++code.count[used.length[i]];
  int left = 1;  // codes still free at the current length
  for (int length = 1; length <= kLongestCode; ++length) {
    // Lengths 1, 2, 2 leave 1, then 0 free; three codes of length 1 give -1 and fail.
    left = 2 * left - code.count[length];
    if (left < 0) return false;
  }
  std::array<uint16_t, kLongestCode + 1> offset{};
  for (int length = 1; length < kLongestCode; ++length)
    offset[length + 1] = offset[length] + code.count[length];
  // Keeps the order of `used` within a length, so its symbols must be increasing.
  for (int i = 0; i < used.size; ++i) code.symbol[offset[used.length[i]]++] = used.symbol[i];
  return true;
}

int ReadSymbolFrom(LsbBitReader& bits, const CanonicalCode& code, int shortest, uint32_t first,
                   int index) {
  // The next kLongestCode bits with the first one highest, as the codes are numbered.
  uint32_t ahead = Reversed(bits.Peek(kLongestCode), kLongestCode);
  if (code.inverted) ahead ^= (1u << kLongestCode) - 1;
  for (int length = shortest; length <= kLongestCode; ++length) {
    uint32_t value = ahead >> (kLongestCode - length);
    uint32_t count = code.count[length];
    // With lengths 1, 2, 2, bits 11 miss at length 1 (1 - 0 is not below 1) and match at length 2
    // as 3 - 2 = 1, the third symbol.
    if (value - first < count) {
      bits.Skip(length);
      return code.symbol[static_cast<uint32_t>(index) + value - first];
    }
    index += static_cast<int>(count);
    first = (first + count) << 1;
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
      // The bits after a shorter code may be anything: a 7-bit code fills 4 slots.
      for (uint32_t high = 0; high < (1u << (kBits - length)); ++high)
        code.table[slot | high << length] = entry;
    }
    index += code.count[length];
    first = (first + code.count[length]) << 1;
  }
  code.firstPastTable = static_cast<uint16_t>(first);
  code.indexPastTable = static_cast<uint16_t>(index);
  code.tabled = true;
}

}  // namespace descpull
