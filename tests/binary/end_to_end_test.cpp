// Whole runs of the real binary on real host trees: real ZIP, ARJ and LZH archives, the real
// extractors behind the built-in interpreter, and the imported lists compared byte for byte.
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

// Starts an archive's entry: the archive's name beside its first description line.
std::string First(const std::string& name, const std::string& text) {
  return ListEntry(name, text);
}
// A further line of the same archive has an empty name, so it must directly follow that archive's
// First in an expected list.
std::string More(const std::string& text) { return ListEntry("", text); }

// The whole argument vector is compared, so order counts: each flag character becomes an argument
// of its own between /e and the list's path. Area 3 with "TN" gives /a:3, /p:1,12,14,73, /f, /k,
// /e, /T, /N, /d:ZTWORK\NODE1\AddDesc.Txt.
std::vector<std::string> ImportArguments(int area, const std::string& flags = "") {
  std::vector<std::string> arguments{"/a:" + std::to_string(area), "/p:1,12,14,73", "/f", "/k",
                                     "/e"};
  for (char flag : flags) arguments.push_back(std::string("/") + flag);
  arguments.push_back("/d:ZTWORK\\NODE1\\AddDesc.Txt");
  return arguments;
}

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() {
    news = host.MakeFolder("FILES/NEW");
    host.MakeFolder("FILES/EMPTY");
    old = host.MakeFolder("FILES/old");  // the host spells it in lower case
    // An area's number is its place in this table, counted from 1 with the blank slot included:
    // NEW is 1, OLD 3, EMPTY 4. Moving an entry changes the numbers the tests expect.
    host.WriteAreaTable({"C:\\FILES\\NEW\\", "", "C:\\FILES\\OLD\\", "C:\\FILES\\EMPTY\\"});

    // The blank line and the outer spaces must not reach the list, which expects "Space game" and
    // then "with sound".
    MakeZip(news / "GAME.ZIP", {{"FILE_ID.DIZ", "Space game\r\n\r\n  with sound  \r\n"}});
    // Both description files count, and the lines of desc.sdi come first.
    MakeArj(news / "TOOL.ARJ",
            {{"desc.sdi", "A tool\r\n"}, {"File_Id.Diz", "line 1\r\nline 2\r\n"}});
    // Bytes above 0x7F must arrive in the list unchanged.
    MakeLzh(news / "MUSIC.LZH", {{"FILE_ID.DIZ", "Music \xb0\xb1\xb2 player\r\n"}});
    MakeZip(news / "NESTED.ZIP", {{"DOCS/FILE_ID.DIZ", "not the archive's own\r\n"}});
    MakeZip(news / "NONE.ZIP", {{"README.TXT", "nothing to describe\r\n"}});
    // Begins with a ZIP signature but cannot be unpacked; the run must pass over it and still exit
    // with 0.
    host.WriteFile(news / "BROKEN.ZIP", "PK\x03\x04 this is no archive");
    host.WriteFile(news / "NOTES.TXT", "not an upload\r\n");

    MakeZip(old / "mixed.zip", {{"file_id.diz", "lower-case member\r\n"}});
    MakeArj(old / "Old.arj", {{"FILE_ID.DIZ", "upper-case member\r\n"}});
  }

  HostTree host;
  fs::path news;
  fs::path old;
};

TEST_F(EndToEndTest, AllAreasAreScannedAndEachImportedOnce) {
  ProgramResult result = host.Run({"ALL"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;

  auto imports = host.Imports();
  // Four table entries give two imports, since the blank slot and the empty folder bring none. The
  // assertion also guards the indexing below.
  ASSERT_EQ(imports.size(), 2u) << result.output;
  EXPECT_EQ(imports[0].arguments, ImportArguments(1));
  // The list's path in /d: is relative, so it leads to the list only from the home directory.
  EXPECT_EQ(imports[0].cwd, fs::canonical(host.home()).string());
  // Directory order: BROKEN, GAME, MUSIC, NESTED, NONE, NOTES, TOOL.
  EXPECT_EQ(imports[0].list, First("GAME.ZIP", "Space game") + More("with sound") +
                                 First("MUSIC.LZH", "Music \xb0\xb1\xb2 player") +
                                 First("TOOL.ARJ", "A tool") + More("line 1") + More("line 2"));
  EXPECT_EQ(imports[1].arguments, ImportArguments(3));
  EXPECT_EQ(imports[1].list,
            First("MIXED.ZIP", "lower-case member") + First("OLD.ARJ", "upper-case member"));

  // Iterating also throws, and so fails the test, if the directory itself is gone.
  for (const auto& entry : fs::directory_iterator(host.home() / "ZTWORK" / "NODE1"))
    ADD_FAILURE() << "left in the work directory: " << entry.path();
}

TEST_F(EndToEndTest, OneAreaByNumberWithFlags) {
  // Flags may stand on either side of the area number and keep their order.
  ASSERT_EQ(host.Run({"T/3/N"}).exitStatus, 0);
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].arguments, ImportArguments(3, "TN"));
  EXPECT_EQ(imports[0].list,
            First("MIXED.ZIP", "lower-case member") + First("OLD.ARJ", "upper-case member"));
}

TEST_F(EndToEndTest, SingleArchiveFindsItsArea) {
  ASSERT_EQ(host.Run({"c:\\files\\new\\tool.arj"}).exitStatus, 0);
  // Records add up over runs on one tree, so this run's import is imports[1].
  ASSERT_EQ(host.Run({"C:\\FILES\\NEW\\NONE.ZIP"}).exitStatus, 0);
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].arguments, ImportArguments(1));
  EXPECT_EQ(imports[0].list, First("TOOL.ARJ", "A tool") + More("line 1") + More("line 2"));
  // Imported even without a description: the utility sees no list.
  EXPECT_EQ(imports[1].arguments, ImportArguments(1));
  EXPECT_EQ(imports[1].list, "");
}

}  // namespace
}  // namespace descpull::testing
