// The members' CRCs: CRC-32 against zlib's, CRC-16 against the published check values of its
// polynomial (CRC-16/ARC), and both the same whatever the pieces a stream is checked in, so the
// eight-bytes-at-a-time loop and the byte loop agree at every length and alignment.
#include <gtest/gtest.h>
#include <zlib.h>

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

TEST(CrcTest, Crc16GivesTheCheckValuesOfItsPolynomial) {
  struct Case {
    std::string_view bytes;
    uint16_t crc;
  };
  for (const Case& c :
       {Case{"", 0x0000}, Case{"A", 0x30C0}, Case{"123456789", 0xBB3D}, Case{"12345678", 0x3C9D}}) {
    EXPECT_EQ(descpull::Crc16(c.bytes), c.crc) << c.bytes;
  }
}

TEST(CrcTest, Crc32IsZlibsAtEveryLengthAndAlignment) {
  std::string bytes = RandomBytes(300, 7);
  for (size_t from = 0; from < 9; ++from)
    for (size_t size = 0; from + size <= bytes.size(); ++size) {
      std::string_view piece = std::string_view(bytes).substr(from, size);
      uint32_t expected = static_cast<uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(size)));
      ASSERT_EQ(descpull::Crc32(piece), expected) << "from " << from << ", " << size << " bytes";
    }
}

TEST(CrcTest, BothContinueAcrossPiecesAsOverTheWhole) {
  std::string bytes = RandomBytes(1000, 11);
  uint16_t whole16 = descpull::Crc16(bytes);
  uint32_t whole32 = descpull::Crc32(bytes);
  for (size_t piece : {1, 3, 7, 8, 9, 64, 999}) {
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
