// Whole runs of the real binary with DESCPULL_TEXT=UTF8: description files in ZIP archives made
// by zip, each converted to code page 437 or left as it is by what the whole file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

const std::string kUtf8EAcute = "\xC3\xA9";  // 0x82 in code page 437

std::string RepeatedText(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

struct TextUpload {
  std::string name;
  std::string dizBytes;
  std::string sdiBytes;                     // no Desc.Sdi when empty
  std::vector<std::string> convertedLines;  // none: the files are left as they are
};

class Utf8DescriptionsTest : public ::testing::Test {
 protected:
  Utf8DescriptionsTest() {
    news = host.MakeFolder("FILES/NEW");
    host.WriteAreaTable({"C:\\FILES\\NEW\\"});
    for (const TextUpload& upload : uploads) {
      std::vector<ArchiveMember> members{{"FILE_ID.DIZ", upload.dizBytes}};
      if (!upload.sdiBytes.empty()) members.push_back({"DESC.SDI", upload.sdiBytes});
      MakeZip(news / upload.name, members);
    }
  }

  HostTree host;
  fs::path news;
  // In directory order. Lines are cut after conversion, so 70 accents leave 60 characters.
  const std::vector<TextUpload> uploads = {
      {"ACCENTS.ZIP",
       "  Caf" + kUtf8EAcute + " \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC2\xBD  \r\n" +
           RepeatedText(kUtf8EAcute, 70) + "\n",
       "",
       {"Caf\x82 \xC9\xCD\xBB \xAB", std::string(60, '\x82')}},
      {"BOMONLY.ZIP", "\xEF\xBB\xBFPlain text\r\n", "", {"Plain text"}},
      // Valid UTF-8 with a character code page 437 lacks: the copyright sign, the euro sign.
      {"COPYRITE.ZIP", "\xC2\xA9 1995 " + kUtf8EAcute + "\r\n", "", {}},
      // Bytes of code page 437 already: never valid UTF-8, left as they are.
      {"CP437.ZIP", "Caf\x82 \xC9\xCD\xBB\r\n", "", {}},
      {"EURO.ZIP", "Only 5 \xE2\x82\xAC\r\n" + kUtf8EAcute + "\r\n", "", {}},
      // Desc.Sdi is decided on its own, and its first line comes first in the entry.
      {"ONELINE.ZIP",
       "Caf\x82\r\n",
       kUtf8EAcute + "t" + kUtf8EAcute + "\r\nsecond",
       {"\x82t\x82", "Caf\x82"}},
  };
};

// The lines of the file as they are, as a run without the setting takes them: trimmed, cut at
// 60 bytes, blank ones dropped.
std::vector<std::string> LinesOfBytesAsTheyAre(const TextUpload& upload) {
  std::vector<std::string> lines;
  auto add = [&](std::string line, bool blankToo) {
    size_t first = line.find_first_not_of(' ');
    line = first == std::string::npos ? ""
                                      : line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (!line.empty() || blankToo) lines.push_back(line.substr(0, 60));
  };
  if (!upload.sdiBytes.empty()) add(upload.sdiBytes.substr(0, upload.sdiBytes.find('\r')), true);
  std::string rest = upload.dizBytes;
  for (size_t end; (end = rest.find_first_of("\r\n")) != std::string::npos;) {
    add(rest.substr(0, end), false);
    rest = rest.substr(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
  }
  if (!rest.empty()) add(rest, false);
  return lines;
}

TEST_F(Utf8DescriptionsTest, Utf8FilesCodePage437HasAreConvertedOthersStay) {
  ProgramResult result = host.Run({"1"}, {{"DESCPULL_TEXT", "utf8"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  std::string expected;
  for (const TextUpload& upload : uploads)
    expected += ListEntry(upload.name, upload.convertedLines.empty() ? LinesOfBytesAsTheyAre(upload)
                                                                     : upload.convertedLines);
  ASSERT_EQ(host.Imports().size(), 1u);
  EXPECT_EQ(host.Imports()[0].list, expected);
}

TEST_F(Utf8DescriptionsTest, UnsetOrEmptyTakesTheBytesAsTheyAre) {
  std::string expected;
  for (const TextUpload& upload : uploads)
    expected += ListEntry(upload.name, LinesOfBytesAsTheyAre(upload));
  ASSERT_EQ(host.Run({"1"}).exitStatus, 0);
  ASSERT_EQ(host.Run({"1"}, {{"DESCPULL_TEXT", " "}}).exitStatus, 0);
  ASSERT_EQ(host.Imports().size(), 2u);
  EXPECT_EQ(host.Imports()[0].list, expected);
  EXPECT_EQ(host.Imports()[1].list, expected);
}

TEST_F(Utf8DescriptionsTest, AnotherValueIsASetupError) {
  for (const char* value : {"UTF-8", "CP437", "utf8 cp437"}) {
    ProgramResult result = host.Run({"1"}, {{"DESCPULL_TEXT", value}});
    EXPECT_EQ(result.exitStatus, 2) << value;
    EXPECT_NE(
        result.output.find("DESCPULL_TEXT must be UTF8 or unset, not '" + std::string(value) + "'"),
        std::string::npos)
        << result.output;
  }
  EXPECT_TRUE(host.Imports().empty());
}

}  // namespace
}  // namespace descpull::testing
