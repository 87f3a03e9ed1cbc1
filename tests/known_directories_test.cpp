// Path resolution over directories it has matched before: a change to the host's directories
// between requests must show in the next request, however the directories are renamed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

class KnownDirectoriesTest : public ::testing::Test {
 protected:
  // The content of a file opened through the DOS view, or the code that stopped it.
  std::string Read(std::string_view path) {
    Dos& dos = drive.dos();
    FileHandle handle = 0;
    DosCode code = dos.Open(path, OpenAccess::kRead, handle);
    if (code != dos_code::kOk) return "code " + std::to_string(code);
    std::string bytes(256, '\0');
    uint32_t got = 0;
    EXPECT_EQ(dos.Read(handle, bytes.data(), bytes.size(), got), dos_code::kOk);
    EXPECT_EQ(dos.Close(handle), dos_code::kOk);
    bytes.resize(got);
    return bytes;
  }

  testing::TempDrive drive{'C', ""};
};

TEST_F(KnownDirectoriesTest, RenamedDirectoriesAreSeenAtTheNextRequest) {
  drive.MakeFolder("files/area01");
  drive.WriteFile("files/area01/desc.txt", "first");
  EXPECT_EQ(Read("C:\\FILES\\AREA01\\DESC.TXT"), "first");
  EXPECT_EQ(Read("C:\\FILES\\AREA01\\DESC.TXT"), "first");

  // Another directory moved into the matched one's place.
  fs::rename(drive.At("files/area01"), drive.At("files/gone"));
  drive.MakeFolder("files/Area01");
  drive.WriteFile("files/Area01/desc.txt", "second");
  EXPECT_EQ(Read("C:\\FILES\\AREA01\\DESC.TXT"), "second");

  // An exact spelling beside the case variant that was matched wins from now on.
  drive.MakeFolder("files/AREA01");
  drive.WriteFile("files/AREA01/desc.txt", "third");
  EXPECT_EQ(Read("C:\\FILES\\AREA01\\DESC.TXT"), "third");

  // A directory higher up renamed takes everything below it along.
  fs::rename(drive.At("files"), drive.At("old"));
  EXPECT_EQ(Read("C:\\FILES\\AREA01\\DESC.TXT"), "code 3");
  EXPECT_EQ(Read("C:\\OLD\\AREA01\\DESC.TXT"), "third");
}

TEST_F(KnownDirectoriesTest, DirectoryReplacedByAFileOrALinkThatBreaks) {
  drive.MakeFolder("up/new");
  drive.WriteFile("up/new/a.txt", "a");
  EXPECT_EQ(Read("C:\\UP\\NEW\\A.TXT"), "a");
  fs::remove_all(drive.At("up/new"));
  drive.WriteFile("up/new", "a file now");
  EXPECT_EQ(Read("C:\\UP\\NEW\\A.TXT"), "code 3");

  drive.MakeFolder("target");
  drive.WriteFile("target/a.txt", "through the link");
  fs::create_directory_symlink(drive.At("target"), drive.At("up/link"));
  EXPECT_EQ(Read("C:\\UP\\LINK\\A.TXT"), "through the link");
  // Removing the link's target changes nothing in the directory that holds the link.
  fs::remove_all(drive.At("target"));
  EXPECT_EQ(Read("C:\\UP\\LINK\\A.TXT"), "code 3");
}

}  // namespace
}  // namespace descpull
