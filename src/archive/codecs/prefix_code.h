// Prefix codes given by their code lengths alone, shorter codes first and symbols in order within
// a length (canonical Huffman codes), read in either bit order: deflate's codes low bit first,
// ARJ's and LHA's high bit first, and implode's Shannon-Fano codes once their bits are inverted.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/codecs/bit_reader.h"

namespace descpull {

constexpr int kLongestCode = 16;
constexpr int kMostSymbols = 510;  // ARJ's and LHA's literals and match lengths

// The lengths of the symbols that have a code, in increasing order of symbol: a code of many
// unused symbols costs only its used ones.
struct UsedLengths {
  std::array<uint16_t, kMostSymbols> symbol;
  std::array<uint8_t, kMostSymbols> length;
  int size = 0;
  void Add(int s, int l) {
    symbol[size] = static_cast<uint16_t>(s);
    length[size++] = static_cast<uint8_t>(l);
  }
};

// Whether the stream stores each code's bits as numbered or every one inverted.
enum class CodeBits { kAsNumbered, kInverted };

template <BitOrder kOrder>
class PrefixCode {
 public:
  explicit PrefixCode(CodeBits bits = CodeBits::kAsNumbered)
      : inverted_(bits == CodeBits::kInverted) {}

  // False when the lengths (0 for an unused symbol) ask for more codes than their lengths allow,
  // one is longer than kLongestCode, or there are more than kMostSymbols. A code with unused bit
  // patterns is kept (see complete()): reading one of those fails.
  bool Build(std::span<const uint8_t> lengths);
  // The same from the used symbols alone (each below kMostSymbols).
  bool Build(const UsedLengths& used);
  // The code of one symbol, which takes no bits.
  void BuildSingle(int symbol);

  // Every bit pattern starts a code, as an encoder that leaves none unused writes them.
  bool complete() const { return complete_; }

  // The next symbol; -1, reading nothing, when the bits match no code.
  int Read(BitReader<kOrder>& bits) {
    if (tabled_) {
      uint32_t entry = table_[bits.Peek(tableBits_)];
      if (entry != kPastTable) {
        bits.Skip(static_cast<int>(entry & kEntryLength));
        return static_cast<int>(entry >> kEntrySymbolShift);
      }
      return ReadPastTable(bits, tableBits_ + 1, firstPastTable_, indexPastTable_);
    }
    if (++bitwiseReads_ == kReadsBeforeTable) MakeTable();
    return ReadPastTable(bits, 1, 0, 0);
  }

 private:
  // A lookup by the next tableBits_ bits, made once the code has been read often enough to pay
  // for it, so that a block of codes read once or twice each costs no more than its bits. As
  // wide as the longest code needs, up to kTableBits: the small codes (of code lengths and
  // distances, mostly of 7 bits at most) get a small one.
  static constexpr int kTableBits = 10;
  static constexpr int kReadsBeforeTable = 32;
  // An entry is symbol << kEntrySymbolShift | length, kPastTable where the code is longer.
  static constexpr int kEntrySymbolShift = 5;
  static constexpr uint32_t kEntryLength = (1u << kEntrySymbolShift) - 1;
  static constexpr uint16_t kPastTable = 0xffff;

  // The symbol whose code is no shorter than `shortest`, given the first code of that length
  // and where its symbol is in symbol_. Not inlined, so that Read stays small enough to be
  // inlined where the codes are read.
  int ReadPastTable(BitReader<kOrder>& bits, int shortest, uint32_t first, int index) const;
  void MakeTable();

  bool inverted_;
  bool complete_ = false;
  bool tabled_ = false;
  int bitwiseReads_ = 0;
  int tableBits_ = 0;
  // Where the codes longer than the table's start: the first of them and its symbol's place.
  uint32_t firstPastTable_ = 0;
  int indexPastTable_ = 0;
  std::array<uint16_t, kLongestCode + 1> count_{};  // how many codes of each length
  // Written before they are read: left unset, so that making a code clears nothing.
  std::array<uint16_t, kMostSymbols> symbol_;  // the symbols in code order
  std::array<uint16_t, 1 << kTableBits> table_;
};

using LsbPrefixCode = PrefixCode<BitOrder::kLowFirst>;
using MsbPrefixCode = PrefixCode<BitOrder::kHighFirst>;

}  // namespace descpull
