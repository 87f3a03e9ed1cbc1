// The table-driven CRC of a reflected polynomial, of 16 or 32 bits: the one builder of the tables
// and the one update loop.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace descpull {

// Eight tables, so that eight bytes take eight independent lookups ("slicing by eight"): table
// k gives the CRC of a byte followed by k zero bytes.
template <typename Crc>
using CrcTables = std::array<std::array<Crc, 256>, 8>;

template <typename Crc, Crc kPolynomial>
constexpr CrcTables<Crc> MakeReflectedCrcTables() {
  CrcTables<Crc> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = value & 1 ? (value >> 1) ^ kPolynomial : value >> 1;
    tables[0][i] = static_cast<Crc>(value);
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (size_t k = 1; k < 8; ++k)
      tables[k][i] = static_cast<Crc>(tables[0][tables[k - 1][i] & 0xff] ^ (tables[k - 1][i] >> 8));
  return tables;
}

// The register after `bytes`, from `crc`; any inversion before and after is the caller's.
template <typename Crc>
Crc UpdateReflectedCrc(const CrcTables<Crc>& t, std::string_view bytes, Crc crc) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  auto byte = [](const char* at) { return static_cast<uint8_t>(*at); };
  for (; left >= 8; left -= 8, next += 8) {
    // The register meets the first bytes, as it would meet them one by one.
    uint32_t low = crc ^ (byte(next) | byte(next + 1) << 8 | byte(next + 2) << 16 |
                          uint32_t{byte(next + 3)} << 24);
    crc = static_cast<Crc>(t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
                           t[4][low >> 24] ^ t[3][byte(next + 4)] ^ t[2][byte(next + 5)] ^
                           t[1][byte(next + 6)] ^ t[0][byte(next + 7)]);
  }
  for (; left > 0; --left, ++next)
    crc = static_cast<Crc>(t[0][(crc ^ byte(next)) & 0xff] ^ (crc >> 8));
  return crc;
}

}  // namespace descpull
