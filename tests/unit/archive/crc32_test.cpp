// The members' CRC-32: the published check value, and a CRC carried on from one part to the next
// equals the whole's, at every split and for lengths on either side of the wide loops' steps.
#include "archive/checks/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace descpull::testing {
namespace crc32 {

// One bit at a time, as the polynomial defines it: slow, and independent of the tables.
uint32_t BitwiseCrc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32Test, GivesTheCheckValueAndNothingForNoBytes) {
  EXPECT_EQ(descpull::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(descpull::Crc32(""), 0u);
  EXPECT_EQ(descpull::Crc32("", 0x12345678), 0x12345678u);
}

TEST(Crc32Test, ContinuesFromAnEarlierPartAtEverySplit) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 + i / 7);
  for (size_t length : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 100u, 300u}) {
    std::string_view whole = std::string_view(bytes).substr(0, length);
    uint32_t expected = BitwiseCrc32(whole);
    ASSERT_EQ(descpull::Crc32(whole), expected) << length;
    for (size_t split = 0; split <= length; ++split)
      ASSERT_EQ(descpull::Crc32(whole.substr(split), descpull::Crc32(whole.substr(0, split))),
                expected)
          << length << " split at " << split;
  }
}

}  // namespace crc32
}  // namespace descpull::testing
