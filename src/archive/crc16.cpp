#include "archive/crc16.h"

#include <array>

namespace descpull {
namespace {

constexpr uint16_t kPolynomial = 0xA001;

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (uint16_t i = 0; i < 256; ++i) {
    uint16_t value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = value & 1 ? static_cast<uint16_t>((value >> 1) ^ kPolynomial) : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  for (char c : bytes)
    crc = static_cast<uint16_t>(kTable[(crc ^ static_cast<uint8_t>(c)) & 0xff] ^ (crc >> 8));
  return crc;
}

}  // namespace descpull
