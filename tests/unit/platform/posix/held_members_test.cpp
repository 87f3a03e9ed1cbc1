// Members that the built-in interpreter extracts in process stay in memory, and the DOS view
// answers for them as for the files they stand for: found, read and deleted without a file, and
// written as files as soon as anything else could tell the difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/saved_process_state.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

// Each case through a view with watches, as through an area, and without, as for one upload.
class HeldMembersTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    unsetenv("COMSPEC");
    drive.MakeFolder("bbs/ZTWORK/NODE1");
    drive.MakeFolder("files");
    testing::MakeZip(drive.At("files/game.zip"),
                     {{"FILE_ID.DIZ", "A game\r\nfor two\r\n"}, {"DESC.SDI", "One line\r\n"}});
    ASSERT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kOk);
    ASSERT_EQ(dos.RunCommand("PKUNZIP C:\\FILES\\GAME.ZIP Desc.Sdi File_ID.Diz"),
              CommandStart::kRan);
    ASSERT_EQ(dos.ChangeDirectory("..\\.."), dos_code::kOk);
  }

  std::vector<std::string> FilesInWork() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(drive.At("bbs/ZTWORK/NODE1")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::SavedProcessState saved{{"COMSPEC"}};
  testing::TempDrive drive{'C', "bbs"};
  std::unique_ptr<PosixDos> unwatched = GetParam() ? nullptr : drive.UnwatchedView("bbs");
  Dos& dos = unwatched ? *unwatched : drive.dos();
};

TEST_P(HeldMembersTest, FoundReadAndDeletedWithoutAFile) {
  EXPECT_TRUE(FilesInWork().empty());
  FindData found;
  dos.SetTransferArea(&found);
  ASSERT_EQ(dos.FindFirst("ZTWORK\\NODE1\\FILE_ID.DIZ", attribute::kArchive), dos_code::kOk);
  EXPECT_EQ(found.found.name, "FILE_ID.DIZ");
  EXPECT_EQ(found.found.size, 17u);
  uint8_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("ztwork\\node1\\desc.sdi", attributes), dos_code::kOk);
  EXPECT_EQ(attributes, attribute::kArchive);
  EXPECT_EQ(testing::ReadThroughDos(dos, "ZTWORK\\NODE1\\File_ID.Diz"), "A game\r\nfor two\r\n");

  // Opened for writing, it is the file it stands for.
  FileHandle handle = 0;
  ASSERT_EQ(dos.Open("ZTWORK\\NODE1\\File_ID.Diz", OpenAccess::kReadWrite, handle), dos_code::kOk);
  EXPECT_EQ(dos.Close(handle), dos_code::kOk);
  EXPECT_EQ(drive.ReadFile("bbs/ZTWORK/NODE1/File_ID.Diz"), "A game\r\nfor two\r\n");

  EXPECT_EQ(dos.Delete("ZTWORK\\NODE1\\Desc.Sdi"), dos_code::kOk);
  EXPECT_EQ(dos.Delete("ZTWORK\\NODE1\\File_ID.Diz"), dos_code::kOk);
  EXPECT_EQ(dos.GetAttributes("ZTWORK\\NODE1\\Desc.Sdi", attributes), dos_code::kFileNotFound);
  EXPECT_EQ(testing::ReadThroughDos(dos, "ZTWORK\\NODE1\\Desc.Sdi"), "code 2");
  EXPECT_TRUE(FilesInWork().empty());
}

// A wider search, a command or the end of the run: each finds the files themselves.
TEST_P(HeldMembersTest, WrittenAsFilesBeforeAnythingElseCouldLook) {
  struct Case {
    const char* what;
    void (*look)(Dos& dos);
  };
  const Case cases[] = {
      {"a search with wildcards",
       [](Dos& dos) {
         FindData found;
         dos.SetTransferArea(&found);
         EXPECT_EQ(dos.FindFirst("ZTWORK\\NODE1\\*.*", attribute::kArchive), dos_code::kOk);
         EXPECT_EQ(found.found.name, "DESC.SDI");
       }},
      {"a command", [](Dos& dos) { dos.RunCommand("PKUNZIP"); }},
      {"the end of the run", [](Dos& dos) { dos.CloseAllFiles(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.look != cases[0].look) SetUp();
    c.look(dos);
    EXPECT_EQ(FilesInWork(), (std::vector<std::string>{"Desc.Sdi", "File_ID.Diz"}));
    EXPECT_EQ(drive.ReadFile("bbs/ZTWORK/NODE1/Desc.Sdi"), "One line\r\n");
    fs::remove(drive.At("bbs/ZTWORK/NODE1/Desc.Sdi"));
    fs::remove(drive.At("bbs/ZTWORK/NODE1/File_ID.Diz"));
  }
}

// Read whole, a held member is written first and read as the file it stands for, whatever the
// spelling that names it.
TEST_P(HeldMembersTest, ReadWholeInAnySpellingAsItsFile) {
  std::string bytes;
  EXPECT_EQ(dos.ReadPlainFile("ztwork\\node1\\FILE_ID.DIZ", 4096, bytes), dos_code::kOk);
  EXPECT_EQ(bytes, "A game\r\nfor two\r\n");
  EXPECT_EQ(FilesInWork(), (std::vector<std::string>{"Desc.Sdi", "File_ID.Diz"}));
}

// Where the name is taken by an entry of another case, the member is a file as before.
TEST_P(HeldMembersTest, NameOfAnotherCaseInTheWayMakesAFile) {
  dos.CloseAllFiles();
  for (const char* name : {"Desc.Sdi", "File_ID.Diz"})
    fs::remove(drive.At(std::string("bbs/ZTWORK/NODE1/") + name));
  drive.WriteFile("bbs/ZTWORK/NODE1/DESC.SDI", "old");
  ASSERT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kOk);
  ASSERT_EQ(dos.RunCommand("PKUNZIP C:\\FILES\\GAME.ZIP Desc.Sdi"), CommandStart::kRan);
  EXPECT_EQ(FilesInWork(), (std::vector<std::string>{"DESC.SDI", "Desc.Sdi"}));
}

INSTANTIATE_TEST_SUITE_P(WatchedOrNot, HeldMembersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Watched" : "Unwatched";
                         });

}  // namespace
}  // namespace descpull
