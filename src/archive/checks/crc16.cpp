#include "archive/checks/crc16.h"

#include <array>

namespace descpull {
namespace {

constexpr uint16_t kPolynomial = 0xA001;

// Eight tables, so that eight bytes take eight independent lookups: table k gives the CRC of a
// byte followed by k zero bytes.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeTables() {
  std::array<std::array<uint16_t, 256>, 8> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = value & 1 ? (value >> 1) ^ kPolynomial : value >> 1;
    tables[0][i] = static_cast<uint16_t>(value);
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k)
      tables[k][i] = tables[0][tables[k - 1][i] & 0xff] ^ (tables[k - 1][i] >> 8);
  return tables;
}

constexpr std::array<std::array<uint16_t, 256>, 8> kTables = MakeTables();

}  // namespace

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  const auto& t = kTables;
  auto byte = [bytes](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  size_t at = 0;
  for (; bytes.size() - at >= 8; at += 8) {
    uint32_t low = crc ^ (byte(at) | byte(at + 1) << 8);
    crc = t[7][low & 0xff] ^ t[6][low >> 8] ^ t[5][byte(at + 2)] ^ t[4][byte(at + 3)] ^
          t[3][byte(at + 4)] ^ t[2][byte(at + 5)] ^ t[1][byte(at + 6)] ^ t[0][byte(at + 7)];
  }
  for (; at < bytes.size(); ++at) crc = t[0][(crc ^ byte(at)) & 0xff] ^ (crc >> 8);
  return crc;
}

}  // namespace descpull
