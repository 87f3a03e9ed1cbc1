// Prefix codes given by their code lengths alone, shorter codes first and symbols in order
// within a length: deflate's Huffman codes, and implode's Shannon-Fano codes once their bits are
// inverted.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/lsb_bit_reader.h"

namespace descpull {

constexpr int kLongestCode = 16;
constexpr int kMostSymbols = 320;

struct CanonicalCode {
  std::array<uint16_t, kLongestCode + 1> count{};  // how many codes of each length
  std::array<uint16_t, kMostSymbols> symbol{};     // the symbols in code order
};

// False when the lengths (0 for an unused symbol) ask for more codes than their lengths allow,
// or there are more than kMostSymbols. A code with unused bit patterns is kept: reading one of
// those fails.
bool BuildCanonicalCode(std::span<const uint8_t> lengths, CanonicalCode& code);

// The next symbol, its code read first bit first; with `inverted`, each bit read is inverted.
// -1 when the bits match no code.
int ReadSymbol(LsbBitReader& bits, const CanonicalCode& code, bool inverted = false);

}  // namespace descpull
