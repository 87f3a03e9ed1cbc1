/*
 * Checks how a drive list of the form LETTER=PATH;LETTER=PATH and a working directory become a
 * drive table, a current drive and the directory below its root. Real folders are made for this,
 * because roots are looked up on the host. Most tests pass both values straight to SetUpDrives;
 * the last sets the environment and the process's working directory and goes through MakePosixDos.
 * Failure is reported as text in error, so the tests that expect success check that it is empty
 * before they read the drives.
 */
#include "platform/posix/drive_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/posix/posix_dos.h"
#include "support/saved_process_state.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

// Folders c, c/bbs, d and a link to c in a fresh temporary folder.
class DriveMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so pattern must be a writable string and holds the real
    // folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "drivemap-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The temporary folder may itself be reached through a link. Resolving it here lets the tests
    // compare paths as plain text.
    base_ = fs::canonical(pattern);
    fs::create_directories(base_ / "c" / "bbs" / "ZtWork");
    fs::create_directories(base_ / "d");
    fs::create_directory_symlink(base_ / "c", base_ / "link");
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string At(const std::string& relative) const { return (base_ / relative).string(); }

  fs::path base_;
};

TEST_F(DriveMapTest, CurrentDriveAndDirectoryFromTheWorkingDirectory) {
  // Drives are indexed from A as 0, so C is 2 and D is 3. What remains of the working directory
  // below C's root is bbs and ZtWork, in the host's spelling.
  DriveSetup setup = SetUpDrives("C=" + At("c") + ";d=" + At("d"), At("c/bbs/ZtWork"));
  ASSERT_EQ(setup.error, "");
  EXPECT_EQ(setup.currentDrive, 2);
  ASSERT_TRUE(setup.drives[2]);
  EXPECT_EQ(setup.drives[2]->root, At("c"));
  EXPECT_EQ(setup.drives[2]->directory, (std::vector<std::string>{"bbs", "ZtWork"}));
  ASSERT_TRUE(setup.drives[3]);  // a lower-case letter maps the same drive
  EXPECT_TRUE(setup.drives[3]->directory.empty());
  for (int letter : {0, 1, 4, 25}) EXPECT_FALSE(setup.drives[letter]) << letter;
}

TEST_F(DriveMapTest, AtTheRootTheDirectoryIsEmpty) {
  // The root is given with a trailing slash and the working directory without one; both name the
  // same folder, so nothing is left below it.
  DriveSetup setup = SetUpDrives("E=" + At("c") + "/", At("c"));
  ASSERT_EQ(setup.error, "");
  EXPECT_EQ(setup.currentDrive, 4);
  EXPECT_TRUE(setup.drives[4]->directory.empty());
}

TEST_F(DriveMapTest, DeepestRootWins) {
  // The working directory lies below both roots. D's root reaches deeper, so D becomes current and
  // only ZtWork remains; C would have left c, bbs and ZtWork.
  DriveSetup setup = SetUpDrives("C=" + At("") + ";D=" + At("c/bbs"), At("c/bbs/ZtWork"));
  ASSERT_EQ(setup.error, "");
  EXPECT_EQ(setup.currentDrive, 3);
  EXPECT_EQ(setup.drives[3]->directory, std::vector<std::string>{"ZtWork"});
  EXPECT_TRUE(setup.drives[2]->directory.empty());  // other drives start at their root
}

TEST_F(DriveMapTest, RootsAreCompared) {
  // A root through a symbolic link still holds the working directory that the host reports;
  // a root that is a mere text prefix ("/x/c" of "/x/cd") does not.
  DriveSetup linked = SetUpDrives("C=" + At("link"), At("c/bbs"));
  ASSERT_EQ(linked.error, "");
  EXPECT_EQ(linked.drives[2]->directory, std::vector<std::string>{"bbs"});
  fs::create_directory(base_ / "cd");
  DriveSetup prefix = SetUpDrives("C=" + At("c"), At("cd"));
  EXPECT_NE(prefix.error.find("is on no drive"), std::string::npos) << prefix.error;
}

TEST_F(DriveMapTest, EmptyValueMeansTheHostRootOnC) {
  DriveSetup setup = SetUpDrives("", At("c/bbs"));
  ASSERT_EQ(setup.error, "");
  EXPECT_EQ(setup.currentDrive, 2);
  EXPECT_EQ(setup.drives[2]->root, "/");
  // Joining must give back the host path that was passed in, without doubling the slash when the
  // root is just "/".
  EXPECT_EQ(HostPathBelow(setup.drives[2]->root, setup.drives[2]->directory), At("c/bbs"));
}

TEST_F(DriveMapTest, MalformedValuesAreSetupErrors) {
  struct Case {
    std::string value;
    std::string message;  // a piece of the error
  };
  // A lone separator is an error, unlike the wholly empty value, which maps C to the host's root.
  // The repeated letter is found although its case differs.
  const Case cases[] = {
      {"C", "'C' is not LETTER=PATH"},
      {"C:" + At("c"), "is not LETTER=PATH"},
      {"1=" + At("c"), "is not LETTER=PATH"},
      {"CD=" + At("c"), "is not LETTER=PATH"},
      {"=" + At("c"), "is not LETTER=PATH"},
      {" C=" + At("c"), "is not LETTER=PATH"},
      {"C=", "is not an absolute path"},
      {"C=srv/bbs", "'srv/bbs' is not an absolute path"},
      {"C=" + At("c") + ";c=" + At("d"), "drive C: is mapped twice"},
      {"C=" + At("missing"), "No such file or directory"},
      {";", "maps no drive"},
  };
  for (const Case& c : cases) {
    DriveSetup setup = SetUpDrives(c.value, At("c"));
    EXPECT_NE(setup.error.find(c.message), std::string::npos) << c.value << ": " << setup.error;
    // The message has to stay on one line.
    EXPECT_EQ(setup.error.find('\n'), std::string::npos);
  }
  // Creates an empty file, so that the path exists but cannot serve as a root.
  std::fclose(std::fopen(At("file").c_str(), "w"));
  EXPECT_NE(SetUpDrives("C=" + At("file"), At("c")).error.find("is not a directory"),
            std::string::npos);
}

TEST_F(DriveMapTest, WorkingDirectoryOnNoDriveIsASetupError) {
  DriveSetup setup = SetUpDrives("D=" + At("d"), At("c/bbs"));
  EXPECT_EQ(setup.error,
            "working directory '" + At("c/bbs") + "' is on no drive of DESCPULL_DRIVES");
}

TEST_F(DriveMapTest, MakePosixDosReadsTheEnvironmentAndWorkingDirectory) {
  // Declared before the first setenv, so that it records the variable as it was before the test
  // changes it.
  testing::SavedProcessState saved({"DESCPULL_DRIVES"});
  setenv("DESCPULL_DRIVES", ("c=" + At("c")).c_str(), 1);
  fs::current_path(base_ / "c" / "bbs" / "ZtWork");
  PlatformSetup platform = MakePosixDos();
  ASSERT_EQ(platform.error, "");
  ASSERT_TRUE(platform.dos);
  EXPECT_EQ(platform.dos->GetCurrentDrive(), 2);
  std::string directory;
  // Drive 0 means the current drive here, whereas GetCurrentDrive counts A as 0. The result is
  // upper-cased and has neither drive letter nor leading backslash: bbs/ZtWork becomes BBS\ZTWORK.
  EXPECT_EQ(platform.dos->GetCurrentDirectory(0, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS\\ZTWORK");

  setenv("DESCPULL_DRIVES", "C=relative", 1);
  platform = MakePosixDos();
  // A setup that fails carries an error and no Dos object, so callers must check before using dos.
  EXPECT_FALSE(platform.dos);
  EXPECT_NE(platform.error.find("not an absolute path"), std::string::npos);
}

}  // namespace
}  // namespace descpull
