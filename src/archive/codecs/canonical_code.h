// Prefix codes given by their code lengths alone, shorter codes first and symbols in order
// within a length: deflate's Huffman codes, and implode's Shannon-Fano codes once their bits are
// inverted.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/codecs/bit_reader.h"

namespace descpull {

constexpr int kLongestCode = 16;
constexpr int kMostSymbols = 320;

struct CanonicalCode {
  std::array<uint16_t, kLongestCode + 1> count{};  // how many codes of each length
  std::array<uint16_t, kMostSymbols> symbol{};     // the symbols in code order
  bool inverted = false;                           // every bit stored inverted

  // A lookup by the next kTableBits bits, made once the code has been read often enough to pay
  // for it, so that a stream of codes read once or twice each costs no more than its bits: each
  // entry is symbol << 5 | length, or 0 for a longer code.
  static constexpr int kTableBits = 9;
  static constexpr int kReadsBeforeTable = 32;
  int bitwiseReads = 0;
  bool tabled = false;
  std::array<uint16_t, 1 << kTableBits> table;
  // Where the codes longer than the table's start: the first of them and its symbol's place.
  uint16_t firstPastTable = 0;
  uint16_t indexPastTable = 0;
};

// The lengths of the symbols that have a code, in increasing order of symbol: a code of many
// unused symbols costs only its used ones.
struct UsedLengths {
  std::array<uint16_t, kMostSymbols> symbol;
  std::array<uint8_t, kMostSymbols> length;
  int size = 0;
  void Add(int s, uint8_t l) {
    symbol[size] = static_cast<uint16_t>(s);
    length[size++] = l;
  }
};

// False when the lengths (0 for an unused symbol) ask for more codes than their lengths allow,
// or there are more than kMostSymbols. A code with unused bit patterns is kept: reading one of
// those fails.
bool BuildCanonicalCode(std::span<const uint8_t> lengths, CanonicalCode& code);
// The same from the used symbols alone (each below kMostSymbols, lengths 1 to kLongestCode).
bool BuildCanonicalCode(const UsedLengths& used, CanonicalCode& code);

// The symbol whose code is no shorter than `shortest`, given the first code of that length and
// where its symbol is in code.symbol; -1, reading nothing, when the bits match no code.
int ReadSymbolFrom(LsbBitReader& bits, const CanonicalCode& code, int shortest, uint32_t first,
                   int index);
void MakeTable(CanonicalCode& code);

// The next symbol, its code read first bit first. -1 when the bits match no code.
inline int ReadSymbol(LsbBitReader& bits, CanonicalCode& code) {
  if (code.tabled) {
    uint32_t entry = code.table[bits.Peek(CanonicalCode::kTableBits)];
    if (entry != 0) {
      bits.Skip(static_cast<int>(entry & 31));
      return static_cast<int>(entry >> 5);
    }
    return ReadSymbolFrom(bits, code, CanonicalCode::kTableBits + 1, code.firstPastTable,
                          code.indexPastTable);
  }
  if (++code.bitwiseReads == CanonicalCode::kReadsBeforeTable) MakeTable(code);
  return ReadSymbolFrom(bits, code, 1, 0, 0);
}

}  // namespace descpull
