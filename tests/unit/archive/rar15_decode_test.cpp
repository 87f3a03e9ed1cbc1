// The RAR 1.5 decoder's bounds and its damaged streams: on streams made here, and on the
// members of a real RAR 1.5 archive where this machine has it.
#include "archive/codecs/rar15_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "archive/formats/rar_reader.h"
#include "support/archives.h"
#include "support/crafted_streams.h"
#include "support/format_fixtures.h"

namespace descpull::testing {
namespace {

// A bound small enough that a few short streams reach it.
constexpr uint64_t kSmallBound = 4096;

// Past 24 literals they come without flags; past some 340 the literal code gets shorter.
TEST(Rar15DecodeTest, LiteralsDecodeWholeOrPastTheBoundAsTooLarge) {
  struct Case {
    size_t size;
    uint64_t largest;
    Decoded result;
  };
  for (const Case& c : {Case{0, kSmallBound, Decoded::kWhole}, Case{5, kSmallBound, Decoded::kWhole},
                        Case{30, kSmallBound, Decoded::kWhole}, Case{kSmallBound, kSmallBound, Decoded::kWhole},
                        Case{kSmallBound + 1, kSmallBound, Decoded::kTooLarge},
                        Case{3 * kSmallBound, kSmallBound, Decoded::kTooLarge}}) {
    std::string out;
    EXPECT_EQ(DecodeRar15(Rar15OfZeros(c.size), c.size, c.largest, out), c.result) << c.size;
    EXPECT_EQ(out, std::string(std::min<uint64_t>(c.size, c.largest + 1), '\0')) << c.size;
  }
}

TEST(Rar15DecodeTest, DamagedStreamsAreDamaged) {
  struct Case {
    const char* what;
    std::string packed;
    uint64_t size;
  };
  const std::string zeros = Rar15OfZeros(1000);
  for (const Case& c : {
           // All zeros: a match before any byte went out.
           Case{"a copy from before the start", std::string(64, '\0'), 100},
           Case{"the flags' extra rank", "\xff\xc0", 100},
           Case{"cut short", zeros.substr(0, zeros.size() / 2), 1000},
           Case{"nothing", "", 1},
           Case{"longer than its stream", zeros, 1001},
       }) {
    std::string out;
    EXPECT_EQ(DecodeRar15(c.packed, c.size, kSmallBound, out), Decoded::kDamaged) << c.what;
    EXPECT_LE(out.size(), c.size) << c.what;
  }
}

// The second member's stream copies from the first one's bytes, which only a solid stream has.
TEST(Rar15DecodeTest, SolidMembersGoOnFromTheOnesBefore) {
  // The flag byte ranked second after the first member (0x00: a short match), then a match of
  // three bytes from one back; from the start, that rank is the flag byte of literals.
  const std::string second = {'\x0d', '\x00'};
  const std::string zeros(3, '\0');
  Rar15SolidStream stream;
  std::string first;
  ASSERT_EQ(stream.Next(Rar15OfZeros(100), 100, kSmallBound, &first), Decoded::kWhole);
  EXPECT_EQ(first, std::string(100, '\0'));
  std::string out;
  EXPECT_EQ(stream.Next(second, 3, kSmallBound, &out), Decoded::kWhole);
  EXPECT_EQ(out, zeros);
  std::string alone;
  EXPECT_FALSE(DecodeRar15(second, 3, kSmallBound, alone) == Decoded::kWhole && alone == zeros);

  // Passed over, the first member still leaves its bytes in the window.
  Rar15SolidStream passing;
  ASSERT_EQ(passing.Next(Rar15OfZeros(100), 100, 10, nullptr), Decoded::kWhole);
  out.clear();
  EXPECT_EQ(passing.Next(second, 3, kSmallBound, &out), Decoded::kWhole);
  EXPECT_EQ(out, zeros);
}

// A member of the real archive decoded whole, within a bound below its size, and with its data
// cut or spoiled.
TEST(Rar15DecodeTest, RealMembersWithinBoundsCutAndSpoiled) {
  if (std::string missing = MissingCorpusArchives({"Rar15.rar"}); !missing.empty())
    GTEST_SKIP() << missing;
  std::string archive = ReadBytes(CorpusArchive("Rar15.rar"));
  std::vector<RarEntry> entries;
  ASSERT_TRUE(ReadRarEntries(archive, entries));
  int members = 0;
  for (const RarEntry& entry : entries) {
    if (entry.size == 0) continue;
    ++members;
    std::string name(entry.path);
    std::string whole;
    ASSERT_EQ(DecodeRar15(entry.packed, entry.size, 1 << 20, whole), Decoded::kWhole) << name;
    EXPECT_EQ(Crc32(whole), entry.crc) << name;

    std::string bounded;
    EXPECT_EQ(DecodeRar15(entry.packed, entry.size, kSmallBound, bounded), Decoded::kTooLarge) << name;
    EXPECT_EQ(bounded, whole.substr(0, kSmallBound + 1)) << name;

    std::string cut;
    EXPECT_EQ(
        DecodeRar15(entry.packed.substr(0, entry.packed.size() / 2), entry.size, 1 << 20, cut),
        Decoded::kDamaged)
        << name;

    // A spoiled byte gives other bytes, or ends the stream: never the member.
    std::string spoiled(entry.packed);
    spoiled[spoiled.size() / 3] ^= 0x10;
    std::string changed;
    if (DecodeRar15(spoiled, entry.size, 1 << 20, changed) == Decoded::kWhole) {
      EXPECT_NE(Crc32(changed), entry.crc) << name;
    }
  }
  EXPECT_EQ(members, 3);
}

}  // namespace
}  // namespace descpull::testing
