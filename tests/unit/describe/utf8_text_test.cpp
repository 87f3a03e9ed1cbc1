#include "describe/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/program_runs.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

using testing::TempDrive;

// The code points of a UTF-8 text that is known to be valid.
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) point = point << 6 | (utf8[i + k] & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

// iconv's conversion of a file, or none when it refuses the input.
std::optional<std::string> Iconv(const TempDrive& drive, const std::string& from,
                                 const std::string& to, const std::string& bytes) {
  drive.WriteFile("in", bytes);
  testing::FinishedRun run = testing::RunProgram(
      {"iconv", "-f", from, "-t", to, "-o", drive.At("out").string(), drive.At("in").string()},
      drive.root());
  if (run.exitStatus != 0) return std::nullopt;
  return drive.ReadFile("out");
}

// The upper half of the code page is held to glibc's CP437, both ways, byte by byte.
TEST(Utf8TextTest, TableIsIconvsCodePage437) {
  if (!testing::HaveProgram("iconv")) GTEST_SKIP() << "iconv is missing";
  TempDrive drive('C', "");
  std::string upperHalf;
  for (int byte = 0x80; byte <= 0xFF; ++byte) upperHalf += static_cast<char>(byte);
  std::optional<std::string> utf8 = Iconv(drive, "CP437", "UTF-8", upperHalf);
  ASSERT_TRUE(utf8) << "iconv has no CP437";
  std::vector<char32_t> points = CodePoints(*utf8);
  ASSERT_EQ(points.size(), 128u);
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(Cp437Byte(points[i]), std::optional<uint8_t>(0x80 + i))
        << "U+" << std::hex << static_cast<uint32_t>(points[i]);

  // What iconv finds no CP437 byte for, the table has none for either: the glyphs DOS shows for
  // control bytes, and what the code page lacks.
  const std::vector<std::string> lacking = {"\u263A", "\u2665", "\u2302", "\u00A9", "\u20AC",
                                            "\u03B2", "\u03BC", "\u2126", "\uFEFF", "\U0001F600"};
  for (const std::string& character : lacking) {
    EXPECT_FALSE(Iconv(drive, "UTF-8", "CP437", character)) << character;
    EXPECT_FALSE(Cp437Byte(CodePoints(character)[0])) << character;
  }
  // iconv keeps the bytes below 128 as ASCII, control bytes included.
  EXPECT_EQ(Iconv(drive, "CP437", "UTF-8", "\x01\x0D\x1A\x7F"), "\x01\x0D\x1A\x7F");
}

TEST(Utf8TextTest, WholeFileDecides) {
  const std::string block(4095, 'x');  // a sequence from here on runs across two blocks
  struct Case {
    const char* name;
    std::string bytes;
    bool convertible;
  };
  const std::vector<Case> cases = {
      {"Empty", "", true},
      {"Ascii", "plain\r\n", true},
      {"ByteOrderMarkFirst", "\xEF\xBB\xBFplain\r\n", true},
      {"AccentsAndBoxes", "caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC2\xBD\r\n", true},
      {"AcrossBlocks", block + "\xE2\x94\x80", true},
      {"ControlBytesStay", "\x01\t\x1B[1m\xC3\xA9", true},
      {"AfterCtrlZIsNoText", "\xC3\xA9\x1A\xFF\xFE", true},
      {"CodePage437Bytes", "caf\x82\r\n", false},
      {"LoneContinuation", "\xA9", false},
      {"OverlongTwo", "\xC0\xAF", false},
      {"OverlongThree", "\xE0\x80\xAF", false},
      {"OverlongFour", "\xF0\x82\x82\xAC", false},
      {"Surrogate", "\xED\xA0\x80", false},
      {"BeyondUnicode", "\xF4\x90\x80\x80", false},
      {"CutAtTheEnd", "caf\xC3", false},
      {"CutAcrossBlocks", block + "\xE2\x94", false},
      {"CutByCtrlZ", "caf\xC3\x1A\xA9", false},
      {"CutByLineEnd", "\xE2\x94\r\n\x80", false},
      {"ByteOrderMarkLater", "plain\xEF\xBB\xBF", false},
      {"LackedEuro", "\xE2\x82\xAC 5\r\n\xC3\xA9", false},
      {"LackedCopyright", "\xC2\xA9 1995", false},
      {"LackedSmiley", "\xE2\x98\xBA", false},
      {"LackedLaterInALongFile", std::string(20000, 'x') + "\xF0\x9F\x98\x80", false},
  };
  TempDrive drive('C', "");
  for (const Case& c : cases) {
    drive.WriteFile("T.TXT", c.bytes);
    EXPECT_EQ(IsUtf8ForCp437(drive.dos(), "C:\\T.TXT"), c.convertible) << c.name;
  }
}

TEST(Utf8TextTest, LinesTurnIntoCodePage437) {
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  const std::vector<Case> cases = {
      {"plain \x01\x1B[0m", "plain \x01\x1B[0m"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\x82"},
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB"},
      {"\xC2\xA0\xC3\x9F\xCF\x80\xE2\x96\x88", "\xFF\xE1\xE3\xDB"},
      // Only a long line's start was kept, ending inside a sequence.
      {"ab\xE2\x94", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Line(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
}  // namespace descpull
