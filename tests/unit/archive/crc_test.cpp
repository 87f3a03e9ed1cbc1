// The members' CRCs against the published check values of their polynomials (CRC-16/ARC and
// CRC-32/ISO-HDLC), and the same whatever the pieces a stream is checked in, so that the
// eight-bytes-at-a-time loop and the byte loop agree at every length and alignment.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/checks/crc16.h"
#include "archive/checks/crc32.h"

namespace descpull::testing {
namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// CRC-32 one bit at a time, as its polynomial defines it: slow, and independent of any table.
uint32_t BitwiseCrc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

TEST(CrcTest, BothGiveTheCheckValuesOfTheirPolynomials) {
  struct Case {
    std::string_view bytes;
    uint16_t crc16;
    uint32_t crc32;
  };
  for (const Case& c :
       {Case{"", 0x0000, 0x00000000}, Case{"A", 0x30C0, 0xD3D99E8B},
        Case{"12345678", 0x3C9D, 0x9AE0DAAF}, Case{"123456789", 0xBB3D, 0xCBF43926}}) {
    EXPECT_EQ(descpull::Crc16(c.bytes), c.crc16) << c.bytes;
    EXPECT_EQ(descpull::Crc32(c.bytes), c.crc32) << c.bytes;
  }
}

TEST(CrcTest, AtEveryLengthAndAlignmentAsByteByByte) {
  std::string bytes = RandomBytes(300, 7);
  for (size_t from = 0; from < 9; ++from)
    for (size_t size = 0; from + size <= bytes.size(); ++size) {
      std::string_view piece = std::string_view(bytes).substr(from, size);
      uint16_t sum16 = 0;
      uint32_t sum32 = 0;
      for (size_t at = 0; at < size; ++at) {
        sum16 = descpull::Crc16(piece.substr(at, 1), sum16);
        sum32 = descpull::Crc32(piece.substr(at, 1), sum32);
      }
      ASSERT_EQ(descpull::Crc16(piece), sum16) << "from " << from << ", " << size << " bytes";
      ASSERT_EQ(descpull::Crc32(piece), sum32) << "from " << from << ", " << size << " bytes";
      ASSERT_EQ(sum32, BitwiseCrc32(piece)) << "from " << from << ", " << size << " bytes";
    }
}

TEST(CrcTest, BothContinueAcrossPiecesAsOverTheWhole) {
  std::string bytes = RandomBytes(1000, 11);
  uint16_t whole16 = descpull::Crc16(bytes);
  uint32_t whole32 = descpull::Crc32(bytes);
  for (size_t piece : {3, 7, 8, 9, 64, 999}) {
    uint16_t sum16 = 0;
    uint32_t sum32 = 0;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      std::string_view part = std::string_view(bytes).substr(at, piece);
      sum16 = descpull::Crc16(part, sum16);
      sum32 = descpull::Crc32(part, sum32);
    }
    EXPECT_EQ(sum16, whole16) << "pieces of " << piece;
    EXPECT_EQ(sum32, whole32) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace descpull::testing
