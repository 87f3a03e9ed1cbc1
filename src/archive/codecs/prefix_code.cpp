/*
 * Decodes canonical prefix codes from their code lengths alone. Build checks the lengths, counts
 * the codes of each length and sorts the symbols into code order, which is all ReadPastTable needs
 * to find a symbol by walking the lengths. MakeTable derives from the same two arrays a lookup for
 * the short codes; what it leaves out goes to that walk, resumed just past the table's width.
 * Build or BuildSingle has to succeed before the first read.
 */
#include "archive/codecs/prefix_code.h"

#include <algorithm>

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
  uint32_t reversed =
      static_cast<uint32_t>(kReversedBytes[value & 0xff]) << 8 | kReversedBytes[value >> 8 & 0xff];
  // For width 3, 011 becomes 0xc000 as 16 bits and shifts down to 110.
  return reversed >> (16 - width);
}

}  // namespace

template <BitOrder kOrder>
bool PrefixCode<kOrder>::Build(std::span<const uint8_t> lengths) {
  if (lengths.size() > kMostSymbols) return false;
  UsedLengths used;
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0) used.Add(static_cast<int>(symbol), lengths[symbol]);
  return Build(used);
}

template <BitOrder kOrder>
bool PrefixCode<kOrder>::Build(const UsedLengths& used) {
  count_.fill(0);
  bitwiseReads_ = 0;
  tabled_ = false;
  for (int i = 0; i < used.size; ++i) {
    if (used.length[i] > kLongestCode) return false;
    ++count_[used.length[i]];
  }
  int left = 1;  // codes still free at the current length
  for (int length = 1; length <= kLongestCode; ++length) {
    // Lengths 1, 2, 2 take it from 1 to 1 to 0, a complete code; a third code of length 2 would
    // make it -1.
    left = 2 * left - count_[length];
    if (left < 0) return false;
  }
  complete_ = left == 0;
  std::array<uint16_t, kLongestCode + 1> offset{};
  for (int length = 1; length < kLongestCode; ++length)
    offset[length + 1] = static_cast<uint16_t>(offset[length] + count_[length]);
  // Symbols 0, 1, 2 of lengths 2, 1, 2 are stored as 1, 0, 2; within a length they keep the order
  // they have in `used`.
  for (int i = 0; i < used.size; ++i) symbol_[offset[used.length[i]]++] = used.symbol[i];
  return true;
}

template <BitOrder kOrder>
void PrefixCode<kOrder>::BuildSingle(int symbol) {
  count_.fill(0);
  complete_ = true;
  tableBits_ = 0;
  table_[0] = static_cast<uint16_t>(symbol << kEntrySymbolShift);  // no bits long
  tabled_ = true;
}

template <BitOrder kOrder>
int PrefixCode<kOrder>::ReadPastTable(BitReader<kOrder>& bits, int shortest, uint32_t first,
                                      int index) const {
  // The next kLongestCode bits with the first one highest, as the codes are numbered.
  uint32_t ahead = bits.Peek(kLongestCode);
  if constexpr (kOrder == BitOrder::kLowFirst) ahead = Reversed(ahead, kLongestCode);
  if (inverted_) ahead ^= (1u << kLongestCode) - 1;
  for (int length = shortest; length <= kLongestCode; ++length) {
    uint32_t value = ahead >> (kLongestCode - length);
    uint32_t count = count_[length];
    // A value unmatched at one length is at least first + count there, so at the next length it is
    // no less than the new `first` and the unsigned difference does not wrap.
    if (value - first < count) {
      bits.Skip(length);
      return symbol_[static_cast<uint32_t>(index) + value - first];
    }
    index += static_cast<int>(count);
    first = (first + count) << 1;
  }
  return -1;
}

template <BitOrder kOrder>
void PrefixCode<kOrder>::MakeTable() {
  int longest = kLongestCode;
  while (longest > 0 && count_[longest] == 0) --longest;
  tableBits_ = std::min(longest, kTableBits);
  // Slots that no short code fills keep this mark, so longer codes and unused patterns both go on
  // to the walk.
  std::fill_n(table_.begin(), size_t{1} << tableBits_, kPastTable);
  uint32_t first = 0;
  int index = 0;
  for (int length = 1; length <= tableBits_; ++length) {
    const uint32_t span = 1u << (tableBits_ - length);
    for (int i = 0; i < count_[length]; ++i) {
      uint32_t stored = first + static_cast<uint32_t>(i);
      if (inverted_) stored = ~stored & ((1u << length) - 1);
      // At most 509 << 5 | 10, which is 16298, so no entry can equal kPastTable.
      const uint16_t entry =
          static_cast<uint16_t>(symbol_[index + i] << kEntrySymbolShift | length);
      if constexpr (kOrder == BitOrder::kLowFirst) {
        // The code's first bit is the lowest of the peeked bits; the bits after it vary above.
        uint32_t slot = Reversed(stored, length);
        // With tableBits_ 3, code 10 reverses to 01 and fills slots 001 and 101.
        for (uint32_t high = 0; high < span; ++high) table_[slot | high << length] = entry;
      } else {
        std::fill_n(table_.begin() + (stored << (tableBits_ - length)), span, entry);
      }
    }
    index += count_[length];
    first = (first + count_[length]) << 1;
  }
  firstPastTable_ = first;
  indexPastTable_ = index;
  tabled_ = true;
}

template class PrefixCode<BitOrder::kLowFirst>;
template class PrefixCode<BitOrder::kHighFirst>;

}  // namespace descpull
