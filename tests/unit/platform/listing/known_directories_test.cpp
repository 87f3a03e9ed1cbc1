// Path resolution over directories it has matched before: a change to the host's directories
// between requests must show in the next request, however the directories are renamed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/dos.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

class KnownDirectoriesTest : public ::testing::Test {
 protected:
  testing::TempDrive drive{'C', ""};
};

TEST_F(KnownDirectoriesTest, RenamedDirectoriesAreSeenAtTheNextRequest) {
  drive.MakeFolder("files/area01");
  drive.WriteFile("files/area01/desc.txt", "first");
  EXPECT_EQ(drive.ReadThroughDos("C:\\FILES\\AREA01\\DESC.TXT"), "first");
  EXPECT_EQ(drive.ReadThroughDos("C:\\FILES\\AREA01\\DESC.TXT"), "first");

  // Another directory moved into the matched one's place.
  fs::rename(drive.At("files/area01"), drive.At("files/gone"));
  drive.MakeFolder("files/Area01");
  drive.WriteFile("files/Area01/desc.txt", "second");
  EXPECT_EQ(drive.ReadThroughDos("C:\\FILES\\AREA01\\DESC.TXT"), "second");

  // An exact spelling beside the case variant that was matched wins from now on.
  drive.MakeFolder("files/AREA01");
  drive.WriteFile("files/AREA01/desc.txt", "third");
  EXPECT_EQ(drive.ReadThroughDos("C:\\FILES\\AREA01\\DESC.TXT"), "third");

  // A directory higher up renamed takes everything below it along.
  fs::rename(drive.At("files"), drive.At("old"));
  EXPECT_EQ(drive.ReadThroughDos("C:\\FILES\\AREA01\\DESC.TXT"), "code 3");
  EXPECT_EQ(drive.ReadThroughDos("C:\\OLD\\AREA01\\DESC.TXT"), "third");
}

TEST_F(KnownDirectoriesTest, DirectoryReplacedByAFileOrALinkThatBreaks) {
  drive.MakeFolder("up/new");
  drive.WriteFile("up/new/a.txt", "a");
  EXPECT_EQ(drive.ReadThroughDos("C:\\UP\\NEW\\A.TXT"), "a");
  fs::remove_all(drive.At("up/new"));
  drive.WriteFile("up/new", "a file now");
  EXPECT_EQ(drive.ReadThroughDos("C:\\UP\\NEW\\A.TXT"), "code 3");

  drive.MakeFolder("target");
  drive.WriteFile("target/a.txt", "through the link");
  fs::create_directory_symlink(drive.At("target"), drive.At("up/link"));
  EXPECT_EQ(drive.ReadThroughDos("C:\\UP\\LINK\\A.TXT"), "through the link");
  // Removing the link's target changes nothing in the directory that holds the link.
  fs::remove_all(drive.At("target"));
  EXPECT_EQ(drive.ReadThroughDos("C:\\UP\\LINK\\A.TXT"), "code 3");
}

}  // namespace
}  // namespace descpull
