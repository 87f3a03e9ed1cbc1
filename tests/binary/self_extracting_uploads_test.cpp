// Whole runs of the real binary over self-extracting uploads named .EXE: read from the archive
// behind the program's stub when DESCPULL_FORMATS names EXE and the archive's format, in process
// also under COMSPEC; passed by otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"
#include "support/rar_writer.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEveryCarried = "ZIP ARJ LZH RAR 7Z EXE";

class SelfExtractingUploadsTest : public ::testing::Test {
 protected:
  SelfExtractingUploadsTest() {
    news = host.MakeFolder("FILES/NEW");
    host.WriteAreaTable({"C:\\FILES\\NEW\\"});
    const std::string stub = "MZ" + std::string(62, '\0') + Noise(30000, 8);
    auto behindStub = [&](const std::string& name, const fs::path& archive) {
      host.WriteFile(news / name, stub + HostTree::ReadFile(archive));
    };
    const fs::path made = host.root();
    MakeZip(made / "a.zip", {{"FILE_ID.DIZ", "a ZIP made self-extracting\r\n"}});
    behindStub("ZIPADJ.EXE", made / "a.zip");
    if (RunProgram({"zip", "-q", "-A", (news / "ZIPADJ.EXE").string()}, made).exitStatus != 0)
      throw std::runtime_error("zip -A failed");
    MakeZip(made / "b.zip", {{"FILE_ID.DIZ", "a ZIP behind a stub\r\n"}});
    behindStub("ZIPRAW.EXE", made / "b.zip");
    fs::copy_file(made / "b.zip", news / "ZIPNAMED.EXE");  // no stub: a ZIP by its bytes
    MakeArj(made / "a.arj", {{"FILE_ID.DIZ", "an ARJ self-extractor\r\n"}});
    behindStub("ARJ.EXE", made / "a.arj");
    MakeLzh(made / "a.lzh", {{"FILE_ID.DIZ", "an LHA self-extractor\r\n"}});
    behindStub("LZH.EXE", made / "a.lzh");
    host.WriteFile(
        news / "RAR.EXE",
        stub + LayOutRar4({{"FILE_ID.DIZ", "a RAR self-extractor\r\n"}}, RarVersion::k29));
    host.WriteFile(news / "PLAIN.EXE", stub);  // a program that carries nothing
    have7z = HaveProgram("7z");
    if (have7z) {
      host.WriteFile(made / "stub.sfx", stub);
      Make7z(news / "SEVEN.EXE", {{"FILE_ID.DIZ", "a 7z self-extractor\r\n"}},
             {"-sfx" + (made / "stub.sfx").string()});
    }
  }

  // The entries of every upload that carries an archive of one of these formats, in directory
  // order.
  std::string ExpectedList(const std::vector<std::string>& formats) const {
    auto has = [&](const char* format) {
      return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    std::string list;
    if (has("ARJ")) list += ListEntry("ARJ.EXE", "an ARJ self-extractor");
    if (has("LZH")) list += ListEntry("LZH.EXE", "an LHA self-extractor");
    if (has("RAR")) list += ListEntry("RAR.EXE", "a RAR self-extractor");
    if (has("7Z") && have7z) list += ListEntry("SEVEN.EXE", "a 7z self-extractor");
    if (has("ZIP"))
      list += ListEntry("ZIPADJ.EXE", "a ZIP made self-extracting") +
              ListEntry("ZIPNAMED.EXE", "a ZIP behind a stub") +
              ListEntry("ZIPRAW.EXE", "a ZIP behind a stub");
    return list;
  }

  HostTree host;
  fs::path news;
  bool have7z = false;
};

TEST_F(SelfExtractingUploadsTest, ReadFromTheArchiveBehindTheStub) {
  ProgramResult result =
      host.Run({"1"}, {{"DESCPULL_FORMATS", kEveryCarried}, {"DESCPULL_LOG", "-"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  ASSERT_EQ(host.Imports().size(), 1u);
  EXPECT_EQ(host.Imports()[0].list, ExpectedList({"ZIP", "ARJ", "LZH", "RAR", "7Z"}));
  // A program without an archive is an upload without a description, nothing more.
  EXPECT_NE(result.output.find("PLAIN.EXE: no description"), std::string::npos) << result.output;
  for (const auto& entry : fs::directory_iterator(host.home() / "ZTWORK" / "NODE1"))
    ADD_FAILURE() << "left in the work directory: " << entry.path();
}

// The archive behind the stub is read only when its own format is enabled too.
TEST_F(SelfExtractingUploadsTest, OnlyTheEnabledFormatsArchives) {
  for (const std::vector<std::string>& formats :
       {std::vector<std::string>{"ZIP"}, std::vector<std::string>{"ARJ", "RAR"}}) {
    std::string setting = "EXE";
    for (const std::string& format : formats) setting += "," + format;
    ASSERT_EQ(host.Run({"1"}, {{"DESCPULL_FORMATS", setting}}).exitStatus, 0) << setting;
    ASSERT_FALSE(host.Imports().empty()) << setting;
    EXPECT_EQ(host.Imports().back().list, ExpectedList(formats)) << setting;
  }
}

TEST_F(SelfExtractingUploadsTest, WithoutExeTheyArePassedBy) {
  ProgramResult result = host.Run({"1"}, {{"DESCPULL_FORMATS", "ZIP ARJ LZH RAR 7Z"}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(host.Imports().empty());
  result = host.Run({"C:\\FILES\\NEW\\ZIPADJ.EXE"}, {{"DESCPULL_LOG", "-"}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("not a ZIP, ARJ or LZH name"), std::string::npos) << result.output;
  EXPECT_TRUE(host.Imports().empty());
}

// No command text names a program: under COMSPEC every .EXE upload is read in process, whatever
// its archive's format, and only the plain ZIP named .EXE takes the ZIP command.
TEST_F(SelfExtractingUploadsTest, UnderComspecReadInProcess) {
  ProgramResult result = host.Run(
      {"1"}, {{"COMSPEC", host.WriteCommandLogger()}, {"DESCPULL_FORMATS", kEveryCarried}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ReadLines(host.root() / "commands"),
            (std::vector<std::string>{
                "PKUNZIP C:\\FILES\\NEW\\ZIPNAMED.EXE Desc.Sdi File_ID.Diz",
                "rarize /a:1 /p:1,12,14,73 /f /k /e /d:ZTWORK\\NODE1\\AddDesc.Txt"}));
  ASSERT_EQ(host.Imports().size(), 1u);
  std::string expected = ExpectedList({"ZIP", "ARJ", "LZH", "RAR", "7Z"});
  std::string named = ListEntry("ZIPNAMED.EXE", "a ZIP behind a stub");
  expected.erase(expected.find(named), named.size());  // the logger extracts nothing
  EXPECT_EQ(host.Imports()[0].list, expected);
}

}  // namespace
}  // namespace descpull::testing
