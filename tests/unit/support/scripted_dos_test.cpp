// The scriptable platform double, over the real platform.
#include "support/scripted_dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/stopping_failure.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

using Strings = std::vector<std::string>;

// Puts the scriptable double over a temporary drive's real platform, so a test can compare what
// the double reports with what happened on disk.
class ScriptedDosTest : public ::testing::Test {
 protected:
  FileHandle OpenOrFail(std::string_view path) {
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void;
    // after a failed open the test goes on with whatever handle it got.
    FileHandle handle = 0;
    EXPECT_EQ(dos.Open(path, OpenAccess::kRead, handle), dos_code::kOk) << path;
    return handle;
  }

  TempDrive drive;
  // Declared after drive because it is built from drive.dos(); members are initialized in
  // declaration order.
  ScriptedDos dos{drive.dos()};
};

TEST_F(ScriptedDosTest, LogsEveryRequestWithItsIndex) {
  // Files are written under BBS but opened by bare name, since BBS is the drive's current
  // directory.
  drive.WriteFile("BBS/A.TXT", "abc");
  FindData found;
  // Has to come before FindFirst, which delivers its match into the transfer area.
  dos.SetTransferArea(&found);
  EXPECT_EQ(dos.FindFirst("*.*", 0x27), dos_code::kOk);
  FileHandle handle = OpenOrFail("A.TXT");
  char bytes[8];
  uint32_t got = 0;
  dos.Read(handle, bytes, sizeof bytes, got);
  DosDateTime stamp;
  dos.GetFileTime(handle, stamp);
  dos.Close(handle);
  dos.GetCurrentDrive();

  EXPECT_EQ(got, 3u);
  EXPECT_EQ(dos.Functions(), (Strings{"1Ah", "4Eh", "3Dh", "3Fh", "57h/0", "3Eh", "19h"}));
  for (size_t i = 0; i < dos.log().size(); ++i) EXPECT_EQ(dos.log()[i].index, i);
  EXPECT_FALSE(dos.log()[0].canFail);
  EXPECT_TRUE(dos.log()[1].canFail);
}

TEST_F(ScriptedDosTest, ScriptedFailureStrikesItsRequestOnlyAndHasNoEffect) {
  drive.WriteFile("BBS/KEEP.TXT", "x");
  // AtIndex counts all requests from 0, while AtCall counts only those of one function, so
  // AtCall("3Ch", 1) means the second Create.
  dos.FailAt(AtIndex(1), dos_code::kAccessDenied);
  dos.FailAt(AtCall("3Ch", 1), dos_code::kTooManyOpenFiles);

  EXPECT_EQ(dos.Delete("NONE.TXT"), dos_code::kFileNotFound);  // index 0: passed on
  EXPECT_EQ(dos.Delete("KEEP.TXT"), dos_code::kAccessDenied);  // index 1
  EXPECT_TRUE(std::filesystem::exists(drive.At("BBS/KEEP.TXT")));
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kAccessDenied);
  // GetExtendedError took index 2, so the next Delete is index 3. The third argument sets an
  // extended error that differs from the returned code; without it the two are the same.
  dos.FailAt(AtIndex(3), dos_code::kAccessDenied, dos_code::kSharingViolation);
  EXPECT_EQ(dos.Delete("KEEP.TXT"), dos_code::kAccessDenied);  // index 3
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kSharingViolation);

  FileHandle first = 0;
  FileHandle second = 0;
  EXPECT_EQ(dos.Create("ONE.TXT", 0, first), dos_code::kOk);
  EXPECT_EQ(dos.Create("TWO.TXT", 0, second), dos_code::kTooManyOpenFiles);
  EXPECT_FALSE(std::filesystem::exists(drive.At("BBS/TWO.TXT")));
  EXPECT_EQ(dos.openedCount(), 1);
  // Deletions are listed as they are requested, including those that failed.
  EXPECT_EQ(dos.deletions(), (Strings{"NONE.TXT", "KEEP.TXT", "KEEP.TXT"}));
}

TEST_F(ScriptedDosTest, CriticalErrorCallsTheInstalledHandlerThenFails) {
  std::vector<std::pair<CriticalCode, DosCode>> seen;
  // The handler makes a request of its own while the Open is still in progress, which is why a 59h
  // follows each 3Dh in the log.
  dos.SetCriticalHandler(
      [&](CriticalCode code) { seen.emplace_back(code, dos.GetExtendedError()); });
  dos.RaiseCriticalAt(AtCall("3Dh", 0), critical_code::kDriveNotReady);
  dos.RaiseCriticalAt(AtCall("3Dh", 1), critical_code::kGeneralFailure,
                      dos_code::kSharingViolation);
  drive.WriteFile("BBS/A.TXT", "abc");

  FileHandle handle = 0;
  EXPECT_EQ(dos.Open("A.TXT", OpenAccess::kRead, handle), dos_code::kFailedOnCritical);
  EXPECT_EQ(dos.Open("A.TXT", OpenAccess::kRead, handle), dos_code::kFailedOnCritical);

  // With no extended error given, the code is derived from the critical code by DeviceErrorCode.
  EXPECT_EQ(seen,
            (std::vector<std::pair<CriticalCode, DosCode>>{
                {critical_code::kDriveNotReady, DeviceErrorCode(critical_code::kDriveNotReady)},
                {critical_code::kGeneralFailure, dos_code::kSharingViolation}}));
  EXPECT_TRUE(dos.openHandles().empty());
  EXPECT_EQ(dos.Functions(), (Strings{"25h", "3Dh", "59h", "3Dh", "59h"}));
}

// With nobody to handle it, the critical error leaves the call as an exception instead of a return
// code.
TEST_F(ScriptedDosTest, CriticalErrorWithoutAHandlerIsAStoppingFailure) {
  dos.RaiseCriticalAt(AtCall("41h", 0), critical_code::kWriteProtected);
  try {
    dos.Delete("A.TXT");
    FAIL() << "no stopping failure";
  } catch (const StoppingFailure& failure) {
    EXPECT_STREQ(failure.what(), "Permission denied");
  }
}

TEST_F(ScriptedDosTest, ShortWriteWritesPartOfTheBytes) {
  dos.ShortenWriteAt(AtCall("40h", 0), 2);
  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("OUT.TXT", 0, handle), dos_code::kOk);
  // Starts at a value no write here yields, so the 2 must come from the call.
  uint32_t written = 99;
  // A short write still returns kOk; only the count shows that 2 of 6 bytes were written. The
  // fault is spent after that, so "gh" goes out whole and the file holds "abgh".
  EXPECT_EQ(dos.Write(handle, "abcdef", 6, written), dos_code::kOk);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(dos.Write(handle, "gh", 2, written), dos_code::kOk);
  EXPECT_EQ(written, 2u);
  dos.Close(handle);
  EXPECT_EQ(drive.ReadFile("BBS/OUT.TXT"), "abgh");
}

// A close lets the handle go even when it reports a failure, as DOS does.
TEST_F(ScriptedDosTest, CountsOpenClosedAndStrayCloses) {
  drive.WriteFile("BBS/A.TXT", "abc");
  FileHandle kept = OpenOrFail("A.TXT");
  FileHandle failing = OpenOrFail("A.TXT");
  FileHandle doubled = OpenOrFail("A.TXT");
  dos.RaiseCriticalAt(AtCall("3Eh", 0), critical_code::kWriteFault);
  // An empty handler is enough to turn the critical error into a returned code; without one, Close
  // would throw.
  dos.SetCriticalHandler([](CriticalCode) {});

  EXPECT_EQ(dos.Close(failing), dos_code::kFailedOnCritical);
  EXPECT_EQ(dos.Close(doubled), dos_code::kOk);
  // The second close of the same handle counts as stray, not as closed: three opens, two closes,
  // one stray.
  EXPECT_NE(dos.Close(doubled), dos_code::kOk);

  EXPECT_EQ(dos.openedCount(), 3);
  EXPECT_EQ(dos.closedCount(), 2);
  EXPECT_EQ(dos.strayCloseCount(), 1);
  EXPECT_EQ(dos.openHandles(), std::set<FileHandle>{kept});
  char byte;
  uint32_t got = 0;
  // Asks the platform beneath the double, to prove the handle is really gone and not just dropped
  // from the double's own records.
  EXPECT_EQ(drive.dos().Read(failing, &byte, 1, got), dos_code::kInvalidHandle);

  dos.CloseAllFiles();
  EXPECT_TRUE(dos.openHandles().empty());
  EXPECT_EQ(drive.dos().Read(kept, &byte, 1, got), dos_code::kInvalidHandle);
}

TEST_F(ScriptedDosTest, VersionCanBeSet) {
  // Until SetVersion is called, the answer comes from the real platform.
  uint8_t real = dos.GetVersion();
  EXPECT_GE(real, 3);
  dos.SetVersion(2);
  EXPECT_EQ(dos.GetVersion(), 2);
}

// A script that cannot apply throws when its request arrives, not when it is set up: 19h has no
// failure to return, and a read cannot be a shortened write.
TEST_F(ScriptedDosTest, FaultOnARequestThatCannotFailIsAMistake) {
  dos.FailAt(AtCall("19h", 0), dos_code::kAccessDenied);
  EXPECT_THROW(dos.GetCurrentDrive(), std::logic_error);
  dos.ShortenWriteAt(AtCall("3Fh", 0), 1);
  char byte;
  uint32_t got = 0;
  EXPECT_THROW(dos.Read(5, &byte, 1, got), std::logic_error);
}

}  // namespace
}  // namespace descpull::testing
