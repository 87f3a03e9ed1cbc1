#include "archive/checks/crc32.h"

#include <array>

namespace descpull {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

// Eight tables, so that eight bytes take eight independent lookups ("slicing by eight"): table
// k gives the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = value & 1 ? (value >> 1) ^ kPolynomial : value >> 1;
    tables[0][i] = value;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k)
      tables[k][i] = tables[0][tables[k - 1][i] & 0xff] ^ (tables[k - 1][i] >> 8);
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kTables = MakeTables();

uint32_t Byte(const char* bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  crc = ~crc;
  const char* next = bytes.data();
  size_t left = bytes.size();
  for (; left >= 8; left -= 8, next += 8) {
    uint32_t low =
        crc ^ (Byte(next, 0) | Byte(next, 1) << 8 | Byte(next, 2) << 16 | Byte(next, 3) << 24);
    crc = kTables[7][low & 0xff] ^ kTables[6][(low >> 8) & 0xff] ^ kTables[5][(low >> 16) & 0xff] ^
          kTables[4][low >> 24] ^ kTables[3][Byte(next, 4)] ^ kTables[2][Byte(next, 5)] ^
          kTables[1][Byte(next, 6)] ^ kTables[0][Byte(next, 7)];
  }
  for (; left > 0; --left, ++next) crc = kTables[0][(crc ^ Byte(next, 0)) & 0xff] ^ (crc >> 8);
  return ~crc;
}

}  // namespace descpull
