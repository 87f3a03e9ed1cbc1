// How ACE gives the symbols of a code table their codes from the codes' widths: shortest codes
// first, and among the symbols of one width in the order its own partition sort leaves them in,
// which no simpler rule gives; so the decoder and a packer of test streams share this one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace descpull {

constexpr uint16_t kNoAceSymbol = 0xffff;

// Fills `table` (2^tableWidth entries) with the symbol whose code each tableWidth-bit prefix
// starts with, kNoAceSymbol where none does. `widths` (0: no code) may change: a table of one
// symbol or none gives that symbol, or the first, a width of 1. False when the widths overfill
// the table or one is wider than it, or there are none.
bool AssignAceCodes(std::span<uint8_t> widths, int tableWidth, std::vector<uint16_t>& table);

}  // namespace descpull
