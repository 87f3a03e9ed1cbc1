// How much of a description file its lines need, and the decoding of a start by a decoder that
// writes one whole output.
#include "archive/checks/description_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace descpull::testing {
namespace description_prefix {

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Each text is cut twice, once as a whole string and once through a DescriptionPrefix fed in
// pieces, and both ways must keep the same bytes and agree on whether the lines are complete.
TEST(DescriptionPrefixTest, CutsWhereTheLinesNeedNoMore) {
  const std::string kept(kKeptLineBytes, 'x');
  // The needed part stops at the CR of the fiftieth line, so the LF that a case puts after it is
  // already surplus.
  const std::string fifty = Repeat("a line\r\n", 49) + "the last\r";
  struct Case {
    const char* name;
    DescriptionFile file;
    std::string text;
    size_t needed;  // of text
    // False where the text runs out before its lines are complete; needed is then the length of
    // the whole text.
    bool complete;
  };
  // The counts include the byte that ends the text, be it CR, LF or Ctrl-Z: "one\r\ntwo\r\n" needs
  // the 4 bytes "one\r". Blank lines take room without counting towards the fifty: 100 pairs of 7
  // bytes, 49 lines of 3 and the 2 bytes "e\r" make 700 + 147 + 2.
  const Case cases[] = {
      {"first line at CR", DescriptionFile::kOneLine, "one\r\ntwo\r\n", 4, true},
      {"first line at LF", DescriptionFile::kOneLine, "one\ntwo", 4, true},
      {"Ctrl-Z ends it", DescriptionFile::kOneLine,
       "on\x1A"
       "e\r\n",
       3, true},
      {"no end yet", DescriptionFile::kOneLine, "one", 3, false},
      {"empty first line", DescriptionFile::kOneLine, "\r\nsecond\r\n", 1, true},
      {"as much as is kept", DescriptionFile::kOneLine, kept + "more\r\n", kKeptLineBytes, true},
      {"zero bytes are not kept", DescriptionFile::kOneLine, std::string(3, '\0') + kept + "y",
       kKeptLineBytes + 3, true},
      {"fifty lines", DescriptionFile::kManyLines, fifty + "\nmore\r\n", fifty.size(), true},
      {"LF alone ends lines", DescriptionFile::kManyLines, Repeat("b\n", 60), 100, true},
      {"CR alone ends lines", DescriptionFile::kManyLines, Repeat("c\r", 60), 100, true},
      {"blank lines count for nothing", DescriptionFile::kManyLines,
       Repeat("   \r\n\r\n", 100) + Repeat("d\r\n", 49) + "e\r\n", 700 + 49 * 3 + 2, true},
      {"a line blank as far as it is kept", DescriptionFile::kManyLines,
       Repeat(std::string(kKeptLineBytes, ' ') + "X\r\n", 50), 50 * (kKeptLineBytes + 3), false},
      {"Ctrl-Z after three lines", DescriptionFile::kManyLines,
       "1\r\n2\r\n3\r\n\x1A"
       "4\r\n",
       10, true},
      {"a long line goes to its end", DescriptionFile::kManyLines, kept + kept + "\r\n",
       2 * kept.size() + 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cut = c.text;
    EXPECT_EQ(CutToDescription(c.file, cut), c.complete);
    EXPECT_EQ(cut, c.text.substr(0, c.needed));
    // In pieces of any size, as a stream decoder hands them over.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
      std::string taken;
      DescriptionPrefix prefix(c.file, taken);
      bool wanted = true;
      // Grows by whole pieces, so it can pass the end of the text; the check of Cut() therefore
      // limits it to the text's size.
      size_t handed = 0;
      for (; wanted && handed < c.text.size(); handed += piece)
        wanted = prefix.Take(std::string_view(c.text).substr(handed, piece));
      EXPECT_EQ(taken, cut) << piece;
      EXPECT_EQ(wanted, !c.complete) << piece;
      // Cut() tells whether bytes handed over were left out, which depends on the piece size. For
      // "one\ntwo", pieces of 1 stop after 4 bytes with nothing dropped, while one piece of 7
      // drops 3.
      EXPECT_EQ(prefix.Cut(), std::min(handed, c.text.size()) > cut.size()) << piece;
    }
  }
}

TEST(DescriptionPrefixTest, TakesNoMoreThanTheLargestPrefix) {
  // Spaces without a line end never complete a line, so only the size limit can end this prefix.
  const std::string spaces(kLargestDescriptionPrefix + 100, ' ');
  std::string cut = spaces;
  EXPECT_TRUE(CutToDescription(DescriptionFile::kManyLines, cut));
  EXPECT_EQ(cut.size(), kLargestDescriptionPrefix);
  std::string taken;
  DescriptionPrefix prefix(DescriptionFile::kManyLines, taken);
  EXPECT_TRUE(prefix.Take(std::string_view(spaces).substr(0, 1000)));
  // This piece crosses the limit: it is taken as far as there is room, and the last 100 bytes are
  // dropped.
  EXPECT_FALSE(prefix.Take(std::string_view(spaces).substr(1000)));
  EXPECT_EQ(taken.size(), kLargestDescriptionPrefix);
  EXPECT_TRUE(prefix.Cut());
}

// A decoder of `text` that, as the whole-output decoders do, fails on a copy that would cross the
// size asked, or at `damagedAt`, keeping what it wrote before; it counts the bytes it writes.
struct FakeDecoder {
  std::string text;
  size_t copyEvery = 100;  // a copy of this length at each multiple of it
  size_t damagedAt = std::string::npos;
  uint64_t written = 0;

  // Asked for 65536 bytes of a longer text, it writes 655 copies, 65500 bytes, and fails on the
  // next, which would end at 65600. The size must not exceed the text's length, or a copy could
  // start past its end.
  bool operator()(uint64_t size, std::string& out) {
    for (size_t at = 0; at < size; at += copyEvery) {
      size_t end = std::min<size_t>(at + copyEvery, text.size());
      // Tested before the append, so a failed copy adds nothing to out or to the count.
      if (at >= damagedAt || end > size) return false;
      out.append(text, at, end - at);
      written += end - at;
    }
    return true;
  }
};

TEST(DescriptionPrefixTest, DecodesLongerStartsUntilTheLinesEnd) {
  const std::string lines = Repeat("a line of text\r\n", 60);
  struct Case {
    const char* name;
    std::string text;
    size_t damagedAt;
    DescriptionStart expected;
    size_t bytes;          // that the start holds
    uint64_t mostWritten;  // by the decoder, over its tries
  };
  // A line here has 16 bytes, so fifty end at the CR after 50 * 16 - 1 = 799 bytes. The write
  // limits add up the tries, of 64 KiB, then 1 MiB, then the largest prefix or the whole text if
  // shorter; damage at 300 KiB passes the first try and stops the second.
  const Case cases[] = {
      {"lines early", lines + std::string(20 << 20, 'z'), std::string::npos,
       DescriptionStart::kInPart, 50 * 16 - 1, 64 << 10},
      {"lines after 3 MiB", std::string(3 << 20, '\n') + lines + std::string(20 << 20, 'z'),
       std::string::npos, DescriptionStart::kInPart, (3 << 20) + 50 * 16 - 1,
       (64 << 10) + (1 << 20) + kLargestDescriptionPrefix},
      {"whole within the largest prefix", std::string(2 << 20, '\n') + "x", std::string::npos,
       DescriptionStart::kWhole, (2 << 20) + 1, (64 << 10) + (1 << 20) + (2 << 20) + 1},
      // The last copy would cross the largest prefix.
      {"no line end at all", std::string(20 << 20, 'z'), std::string::npos,
       DescriptionStart::kInPart, kLargestDescriptionPrefix / 100 * 100,
       (64 << 10) + (1 << 20) + kLargestDescriptionPrefix},
      {"damaged before the lines end", std::string(2 << 20, ' ') + lines, 300 << 10,
       DescriptionStart::kNotRead, 0, (64 << 10) + (300 << 10)},
      {"damaged after they end", lines + std::string(2 << 20, ' '), 1000, DescriptionStart::kInPart,
       50 * 16 - 1, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One decoder serves all tries of a case, captured by reference below, so that written adds up
    // over them.
    FakeDecoder decoder{c.text, 100, c.damagedAt};
    std::string bytes;
    EXPECT_EQ(DecodeDescriptionStart(
                  DescriptionFile::kManyLines, c.text.size(), decoder.copyEvery,
                  [&](uint64_t size, std::string& out) { return decoder(size, out); }, bytes),
              c.expected);
    // For a start that is not read this expects no bytes at all, although the decoder wrote some
    // before it failed.
    EXPECT_EQ(bytes, c.text.substr(0, c.bytes));
    EXPECT_LE(decoder.written, c.mostWritten);
  }
}

}  // namespace description_prefix
}  // namespace descpull::testing
