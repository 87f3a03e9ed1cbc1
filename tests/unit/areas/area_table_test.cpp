// The file-area table, loaded from real database files through the real platform.
#include "areas/area_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stopping_failure.h"
#include "fsvc/fs_service_state.h"
#include "support/host_tree.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

// Puts the database under a home folder on a temporary drive and points a run context at it, so
// that LoadAreaTable does its real copy, read and delete there. A derived fixture can pass another
// home folder, and HostPath then moves the host paths along with the DOS paths.
class AreaTableTest : public ::testing::Test {
 protected:
  explicit AreaTableTest(const std::string& home = "BBS") : drive('C', home), home_(home) {
    FsAttachPlatform(dos);
    run.homeDir = home.empty() ? "C:\\\\" : "C:\\" + home + "\\";
    run.workDir = "ZTWORK\\NODE3";
    run.workPrefix = "ZTWORK\\NODE3\\";
    drive.MakeFolder(HostPath("ZTWORK/NODE3"));
  }

  std::string HostPath(const std::string& relative) const {
    return home_.empty() ? relative : home_ + "/" + relative;
  }
  void WriteDatabase(const std::string& bytes) { drive.WriteFile(HostPath("FileArea.Dat"), bytes); }
  bool CopyRemains() const {
    return std::filesystem::exists(drive.At(HostPath("ZTWORK/NODE3/FArea.Dat")));
  }

  // The order of these members matters: dos wraps the drive's platform and run holds dos, so each
  // must be built after, and destroyed before, the one it uses.
  TempDrive drive;
  std::string home_;
  ScriptedDos dos{drive.dos()};
  RunContext run{dos};
};

TEST_F(AreaTableTest, ReadsEveryRecordsDirectoryUpperCased) {
  // The last record is partial and its length byte reaches past what is there.
  std::string partial = AreaRecord("");
  // Byte 31 holds the directory's length and its text starts at byte 32. Cut to 200 bytes, the
  // record has 168 bytes of text left, so a length of 255 has to be limited to those.
  partial[31] = static_cast<char>(255);
  partial.replace(32, 168, std::string(167, 'd') + "\\");
  const std::string database = AreaRecord("c:\\files\\new\\") + AreaRecord("") +
                               AreaRecord("D:\\\x84pfel\\") + partial.substr(0, 200);
  WriteDatabase(database);

  ASSERT_EQ(LoadAreaTable(run), "");
  // Three records of 303 bytes and one of 200 make 1109 bytes, and 1109 / 303 = 3.66 rounds to 4.
  ASSERT_EQ(run.areas.areaCount, 4);
  // Records are numbered from 1, so slot 0 stays empty.
  EXPECT_EQ(run.areas.dirs[0], "");
  EXPECT_EQ(run.areas.dirs[1], "C:\\FILES\\NEW\\");
  EXPECT_EQ(run.areas.dirs[2], "");
  EXPECT_EQ(run.areas.dirs[3], "D:\\\x84PFEL\\");  // only a-z change
  EXPECT_EQ(run.areas.dirs[4], std::string(167, 'D') + "\\");
  EXPECT_FALSE(CopyRemains());
  EXPECT_EQ(drive.ReadFile(HostPath("FileArea.Dat")), database);
  EXPECT_TRUE(dos.openHandles().empty());
}

TEST_F(AreaTableTest, CountIsTheLengthOverTheRecordRounded) {
  struct Case {
    size_t extra;  // bytes after two whole records
    int16_t areas;
  };
  // 606 + 151 = 757 bytes are 2.498 records and round down, while 758 bytes are 2.502 and round
  // up. An odd record length leaves no exact half to decide.
  for (const Case c : {Case{0, 2}, Case{151, 2}, Case{152, 3}}) {
    std::string database = AreaRecord("C:\\A\\") + AreaRecord("C:\\B\\") +
                           AreaRecord("C:\\PARTIAL\\").substr(0, c.extra);
    WriteDatabase(database);
    ASSERT_EQ(LoadAreaTable(run), "") << c.extra;
    EXPECT_EQ(run.areas.areaCount, c.areas) << c.extra;
    if (c.areas == 3) {
      // The 11 characters of the directory end at byte 42, well inside the 152 bytes that are
      // there.
      EXPECT_EQ(run.areas.dirs[3], "C:\\PARTIAL\\");
    }
  }
}

TEST_F(AreaTableTest, EmptyDatabaseGivesNoAreasAndTheCopyIsStillDeleted) {
  WriteDatabase("");
  ASSERT_EQ(LoadAreaTable(run), "");
  EXPECT_EQ(run.areas.areaCount, 0);
  // One deletion shows that even an empty database was copied first.
  EXPECT_EQ(dos.deletions().size(), 1u);
  EXPECT_FALSE(CopyRemains());
}

TEST_F(AreaTableTest, MissingDatabaseOrWorkDirectorySaysWhy) {
  EXPECT_EQ(LoadAreaTable(run), "no FileArea.Dat in C:\\BBS\\");

  WriteDatabase(AreaRecord("C:\\A\\"));
  // The database stays readable, so the load gets as far as creating its copy and fails there.
  std::filesystem::remove_all(drive.At(HostPath("ZTWORK")));
  EXPECT_EQ(LoadAreaTable(run),
            "FileArea.Dat cannot be copied to C:\\BBS\\ZTWORK\\NODE3\\FArea.Dat: Path not found");
  for (const std::string& function : dos.Functions()) EXPECT_NE(function, "con");
  EXPECT_TRUE(dos.openHandles().empty());
}

// A table too large to count is never copied: a huge one would only fill the node's disk, and
// its copy stayed behind.
TEST_F(AreaTableTest, DatabaseTooLargeForTheCountIsOverflowAndNeverCopied) {
  // 9,928,553 bytes round to 32768 records, one more than the count holds.
  for (off_t length : {off_t{9928552}, off_t{9928553}, off_t{1} << 30}) {
    // The file is made anew and then stretched by truncate, which fills it with zero bytes without
    // writing them. The log is cleared so that the checks below see this round's requests alone.
    WriteDatabase("");
    dos.ClearLog();
    ASSERT_EQ(truncate(drive.At(HostPath("FileArea.Dat")).c_str(), length), 0);
    // 9928552 / 303 = 32767.498 rounds to 32767, the largest int16_t. One byte more crosses the
    // half.
    if (length == 9928552) {
      ASSERT_EQ(LoadAreaTable(run), "");
      EXPECT_EQ(run.areas.areaCount, 32767);
    } else {
      // Overflow is thrown, unlike the missing database or work directory, which come back as a
      // returned message.
      try {
        LoadAreaTable(run);
        ADD_FAILURE() << "no Overflow";
      } catch (const StoppingFailure& failure) {
        EXPECT_STREQ(failure.what(), "Overflow");
      }
      EXPECT_FALSE(CopyRemains()) << length;
      std::vector<std::string> functions = dos.Functions();
      // 3Ch is the DOS request that creates a file, so a count of zero proves the length was
      // checked before the copy began.
      EXPECT_EQ(std::count(functions.begin(), functions.end(), "3Ch"), 0) << "created a copy";
      EXPECT_TRUE(dos.openHandles().empty());
    }
  }
}

class AreaTableAtRootTest : public AreaTableTest {
 protected:
  // With an empty home, HostPath adds no folder and the database lies in the drive's root.
  AreaTableAtRootTest() : AreaTableTest("") {}
};

TEST_F(AreaTableAtRootTest, HomeAtDriveRootCopiesThroughTwoBackslashes) {
  WriteDatabase(AreaRecord("C:\\A\\"));
  ASSERT_EQ(run.homeDir, "C:\\\\");
  ASSERT_EQ(LoadAreaTable(run), "");
  EXPECT_EQ(run.areas.areaCount, 1);
  EXPECT_FALSE(CopyRemains());
}

}  // namespace
}  // namespace descpull::testing
