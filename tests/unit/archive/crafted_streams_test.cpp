// Crafted streams that would make a decoder work long without output, or past the bound in
// odd ways: each ends as too long (not taken, and no tool started for it), or as too large.
#include "support/crafted_streams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/checks/crc32.h"
#include "archive/checks/read_limits.h"
#include "archive/codecs/inflate.h"
#include "archive/codecs/lha_decode.h"
#include "archive/codecs/rar15_decode.h"
#include "archive/codecs/unshrink.h"
#include "archive/formats/lzh_reader.h"
#include "archive/formats/zip_reader.h"
#include "platform/command/library_extractor.h"
#include "support/archives.h"
#include "support/saved_process_state.h"

namespace descpull::testing {
namespace {

constexpr uint64_t kBound = 4096;
// Far more than a member of kBound bytes can take.
constexpr size_t kCraftedBytes = 1 << 20;
constexpr uint64_t kLargestMember = kMemberBound;  // the program's bound
constexpr size_t kBlocksBytes = 3 << 20;

TEST(CraftedStreamsTest, StreamsOfNoOutputEndAsTooLong) {
  struct Case {
    const char* name;
    std::function<Decoded(std::string&)> decode;
  };
  const std::string clears = ShrinkOfPartialClears(kCraftedBytes);
  const std::string fixed = DeflateOfEmptyFixedBlocks(kCraftedBytes);
  const std::string stored = DeflateOfEmptyStoredBlocks(kCraftedBytes);
  const std::string dynamic = DeflateOfEmptyDynamicBlocks(kCraftedBytes);
  const std::string toggles = Rar15OfToggles(kCraftedBytes);
  const std::vector<Case> cases = {
      {"shrink, partial clears",
       [&](std::string& out) { return Unshrink(clears, kBound, kBound, out); }},
      {"deflate64, empty fixed blocks",
       [&](std::string& out) { return Inflate(fixed, DeflateVariant::kDeflate64, kBound, out); }},
      {"deflate, empty stored blocks",
       [&](std::string& out) { return Inflate(stored, DeflateVariant::kDeflate, kBound, out); }},
      {"deflate, empty dynamic blocks",
       [&](std::string& out) { return Inflate(dynamic, DeflateVariant::kDeflate, kBound, out); }},
      {"RAR 1.5, flag toggles",
       [&](std::string& out) { return DecodeRar15(toggles, kBound, kBound, out); }},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.decode(out), Decoded::kTooLong) << c.name;
    EXPECT_LE(out.size(), kBound) << c.name;
  }
}

// The same blocks in a real member: decoded whole when the stream is no longer than such a
// member can be, so the bound on reading takes nothing a packer writes.
TEST(CraftedStreamsTest, ShortRunsOfTheSameBlocksDecode) {
  std::string out;
  std::string fixed = DeflateOfEmptyFixedBlocks(1000);
  fixed += std::string{'\x03', '\x00'};  // the last block, fixed and empty
  EXPECT_EQ(Inflate(fixed, DeflateVariant::kDeflate64, kBound, out), Decoded::kWhole);
  EXPECT_EQ(out, "");
  const std::string blocks = SchemeOfOneSymbolBlocks(kBound * 8, 5);
  EXPECT_EQ(DecodeLha(blocks, LhaForm::kArj, kBound, out), Decoded::kWhole);
  EXPECT_EQ(out, std::string(kBound, '\0'));
}

// One byte for each block and its codes: a member at the size bound needs more of such a stream
// than a member of that size can take.
TEST(CraftedStreamsTest, OneSymbolBlocksEndBeforeAMemberAtTheBound) {
  const std::string lh5 = SchemeOfOneSymbolBlocks(kBlocksBytes, 4);
  const std::string arj = SchemeOfOneSymbolBlocks(kBlocksBytes, 5);
  std::string out;
  EXPECT_EQ(DecodeLha(lh5, LhaForm::kLh5, kLargestMember, out), Decoded::kTooLong);
  out.clear();
  EXPECT_EQ(DecodeLha(arj, LhaForm::kLh7, kLargestMember, out), Decoded::kTooLong);
  out.clear();
  EXPECT_EQ(DecodeLha(arj, LhaForm::kArj, kLargestMember, out), Decoded::kTooLong);
}

// The literal code has 510 symbols (256 literals and the match lengths 3 to 256), the last of
// them decoded like any other; a count of 511, which its 9 bits can say, is no encoder's.
TEST(CraftedStreamsTest, SchemeLiteralCodeHasItsSymbolsAndNoMore) {
  constexpr int kLiteralSymbols = 510;
  const std::string whole(1 + 256, 'A');
  for (auto [form, countBits] : {std::pair{LhaForm::kArj, 5}, std::pair{LhaForm::kLh5, 4},
                                 std::pair{LhaForm::kLh6, 5}, std::pair{LhaForm::kLh7, 5}}) {
    std::string out;
    EXPECT_EQ(
        DecodeLha(SchemeOfEveryLiteralSymbol(countBits, kLiteralSymbols), form, whole.size(), out),
        Decoded::kWhole)
        << countBits;
    EXPECT_EQ(out, whole);
    out.clear();
    EXPECT_EQ(DecodeLha(SchemeOfEveryLiteralSymbol(countBits, kLiteralSymbols + 1), form,
                        whole.size() + 1, out),
              Decoded::kDamaged)
        << countBits;
  }
}

// Repeated matches: the most output for the fewest bits, cut at the bound.
TEST(CraftedStreamsTest, Rar15RepeatsEndAsTooLargeAtTheBound) {
  std::string out;
  EXPECT_EQ(DecodeRar15(Rar15OfRepeats(1000), kLargestMember, kBound, out), Decoded::kTooLarge);
  EXPECT_EQ(out, std::string(kBound + 1, '\0'));
}

// A stored block longer than the input: its output passes the bound after the input ran out.
TEST(CraftedStreamsTest, PastTheBoundAfterTheInputRanOutIsTooLarge) {
  const std::string stored = {'\x01', '\xff', '\xff', '\x00', '\x00', 'a', 'b', 'c'};
  for (DeflateVariant variant : {DeflateVariant::kDeflate64, DeflateVariant::kDeflate}) {
    std::string out;
    EXPECT_EQ(Inflate(stored, variant, 100, out), Decoded::kTooLarge);
    EXPECT_EQ(out.size(), 101u);
  }
}

// Readers take such members as too large: no description, and no tool to try them again.
TEST(CraftedStreamsTest, ReadersTakeTheArchiveWithoutTheMember) {
  constexpr uint16_t kDeflate64 = 9;
  const std::string zip = ZipArchiveOf(kDeflate64, 0, "FILE_ID.DIZ",
                                       DeflateOfEmptyFixedBlocks(kCraftedBytes), 10, Crc32("x"));
  std::vector<RootMember> members(1);
  EXPECT_TRUE(ReadZipRootMembers(zip, {"FILE_ID.DIZ"}, kBound, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);

  const std::string lzh = LzhArchiveOf("-lh5-", "FILE_ID.DIZ",
                                       SchemeOfOneSymbolBlocks(kBlocksBytes, 4), kLargestMember, 0);
  members.assign(1, RootMember{});
  EXPECT_TRUE(ReadLzhRootMembers(lzh, {"FILE_ID.DIZ"}, kLargestMember, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);
}

// An upload too large to be held in memory goes through libarchive from the file; the library
// stops at what a member within the bound can need, and our own reader, which then takes the
// archive, finds the member too large: nothing is extracted and no tool is asked.
TEST(CraftedStreamsTest, DeflateOfEmptyBlocksInALargeUploadIsNotExtracted) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "descpull-crafted-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  constexpr uint16_t kDeflate = 8;
  std::string stream = DeflateOfEmptyFixedBlocks(8 << 20);
  stream += std::string{'\x03', '\x00'};  // the last block, empty: a whole member of no bytes
  WriteBytes(root / "BOMB.ZIP", ZipArchiveOf(kDeflate, 0, "FILE_ID.DIZ", stream, 0, 0));
  {
    SavedProcessState saved({});
    fs::current_path(root);
    EXPECT_TRUE(ExtractRootMembersInProcess(*FindArchiveFormat("ZIP"), (root / "BOMB.ZIP").string(),
                                            {"FILE_ID.DIZ"}));
    EXPECT_FALSE(fs::exists(root / "FILE_ID.DIZ"));
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace descpull::testing
