// FsCopyFile over the real platform, with faults scripted at every step and in its cleanup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

using Functions = std::vector<std::string>;

// The letters repeat every 26 bytes, and a block of 65 shifts them by 13, so a repeated, swapped
// or dropped block changes the content and not just the length.
std::string Bytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

// What a copy reports: its error number and how far it came. Stage 0 means no file was touched, 1
// the source was being opened or its date read, 2 the copy had gone on to the target.
struct CopyResult {
  FsError errorNumber = fs_error::kNone;
  // A value that no expectation here uses, so a stage left unset cannot pass for a real one.
  int16_t copyStage = -1;
};

// The buffer's length is the block size of the copy, and its contents do not matter. The error
// number is not returned by the call but fetched from the service state directly afterwards.
CopyResult Copy(std::string_view source, std::string_view target, size_t bufferSize) {
  std::string buffer(bufferSize, ' ');
  CopyResult result;
  FsCopyFile(source, target, buffer, result.copyStage);
  result.errorNumber = FsErrorNumber();
  return result;
}

// Nothing left open, nothing closed that was not open, no path deleted twice.
void ExpectFilesSettled(const ScriptedDos& dos, const std::string& context) {
  EXPECT_TRUE(dos.openHandles().empty()) << context;
  EXPECT_EQ(dos.strayCloseCount(), 0) << context;
  // The set drops repeated paths, so it is smaller than the list if a path was deleted twice.
  std::set<std::string> distinct(dos.deletions().begin(), dos.deletions().end());
  EXPECT_EQ(distinct.size(), dos.deletions().size()) << context;
}

// Attaches a recording platform over a temporary drive before each test, so that the copy's
// requests can be logged and made to fail.
class FsCopyFileTest : public ::testing::Test {
 protected:
  FsCopyFileTest() { FsAttachPlatform(dos); }

  // The file's date and time as the platform reports them.
  DosDateTime StampOf(std::string_view path) {
    // Asks the drive's own platform and not the scripted one, so these requests neither show up in
    // the log nor set off a scripted fault.
    FileHandle handle = 0;
    DosDateTime stamp;
    EXPECT_EQ(drive.dos().Open(path, OpenAccess::kRead, handle), dos_code::kOk) << path;
    EXPECT_EQ(drive.dos().GetFileTime(handle, stamp), dos_code::kOk);
    drive.dos().Close(handle);
    return stamp;
  }

  TempDrive drive;
  ScriptedDos dos{drive.dos()};
};

TEST_F(FsCopyFileTest, CopiesInBlocksOfTheBufferLengthInDosOrder) {
  const std::string data = Bytes(130);
  drive.WriteFile("BBS/FILEAREA.DAT", data);

  // Relative names resolve in the BBS folder, and FileArea.Dat finds FILEAREA.DAT because DOS
  // names ignore case.
  CopyResult result = Copy("FileArea.Dat", "FArea.Dat", 65);

  EXPECT_EQ(result.errorNumber, fs_error::kNone);
  EXPECT_EQ(result.copyStage, 2);
  EXPECT_EQ(drive.ReadFile("BBS/FArea.Dat"), data);
  // 130 bytes are two full blocks, and the third read returns nothing and ends the loop. The
  // interrupt vector fetched and set at the start (35h, 25h) is put back by the last 25h. The date
  // and time are set (57h/1) after the last write, as a later write would change them again.
  EXPECT_EQ(dos.Functions(), (Functions{"35h", "25h", "30h", "3Dh", "57h/0", "3Ch", "3Fh", "40h",
                                        "3Fh", "40h", "3Fh", "57h/1", "3Eh", "3Eh", "25h"}));
  ExpectFilesSettled(dos, "copy");
}

TEST_F(FsCopyFileTest, LastBlockIsShort) {
  const std::string data = Bytes(200);
  drive.WriteFile("BBS/IN.DAT", data);
  EXPECT_EQ(Copy("IN.DAT", "OUT.DAT", 65).errorNumber, fs_error::kNone);
  EXPECT_EQ(drive.ReadFile("BBS/OUT.DAT"), data);
  Functions functions = dos.Functions();
  EXPECT_EQ(std::count(functions.begin(), functions.end(), "3Fh"), 5);  // 65, 65, 65, 5, 0
  // The empty fifth read has no write of its own.
  EXPECT_EQ(std::count(functions.begin(), functions.end(), "40h"), 4);
}

// 64 is the longest buffer that is refused, as the tests above copy with 65.
TEST_F(FsCopyFileTest, BufferOf64CharactersTouchesNothing) {
  drive.WriteFile("BBS/IN.DAT", "data");
  CopyResult result = Copy("IN.DAT", "OUT.DAT", 64);
  EXPECT_EQ(result.errorNumber, FsError{83});
  EXPECT_EQ(result.copyStage, 0);
  // The vector is set and put back even for a refused call, but there is no open or create
  // between.
  EXPECT_EQ(dos.Functions(), (Functions{"35h", "25h", "30h", "25h"}));
  EXPECT_FALSE(std::filesystem::exists(drive.At("BBS/OUT.DAT")));
}

TEST_F(FsCopyFileTest, EmptySourceGivesEmptyTargetWithItsDateAndTime) {
  drive.WriteFile("BBS/EMPTY.DAT", "");
  // The fields of tm count years from 1900 and months from 0, so this is 3 February 2001,
  // 04:05:06. The -1 leaves daylight saving to mktime.
  std::tm when{};
  when.tm_year = 2001 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 4;
  when.tm_min = 5;
  when.tm_sec = 6;
  when.tm_isdst = -1;
  utimbuf times{std::mktime(&when), std::mktime(&when)};
  ASSERT_EQ(utime(drive.At("BBS/EMPTY.DAT").c_str(), &times), 0);

  CopyResult result = Copy("EMPTY.DAT", "OUT.DAT", 4096);

  EXPECT_EQ(result.errorNumber, fs_error::kNone);
  EXPECT_EQ(result.copyStage, 2);
  EXPECT_EQ(drive.ReadFile("BBS/OUT.DAT"), "");
  // DOS packs the time as hour, minute and half seconds: 4 << 11 | 5 << 5 | 3 = 8355. The date is
  // years since 1980, month and day: 21 << 9 | 2 << 5 | 3 = 10819. An even second is needed, as an
  // odd one would be lost in the halving.
  DosDateTime expected{4 << 11 | 5 << 5 | 6 / 2, (2001 - 1980) << 9 | 2 << 5 | 3};
  EXPECT_EQ(StampOf("EMPTY.DAT"), expected);
  EXPECT_EQ(StampOf("OUT.DAT"), expected);
}

TEST_F(FsCopyFileTest, ReplacesTheContentsOfAnExistingTarget) {
  drive.WriteFile("BBS/IN.DAT", "new");
  // The old content is longer than the new, so bytes left over from it would show behind "new".
  drive.WriteFile("BBS/OUT.DAT", Bytes(500));
  EXPECT_EQ(Copy("IN.DAT", "out.dat", 4096).errorNumber, fs_error::kNone);
  EXPECT_EQ(drive.ReadFile("BBS/OUT.DAT"), "new");
}

// Read-only holds also when the tests run as root.
TEST_F(FsCopyFileTest, ReadOnlyTargetGives87AndStaysAsItWas) {
  drive.WriteFile("BBS/IN.DAT", "new");
  drive.WriteFile("BBS/OUT.DAT", "old");
  ASSERT_EQ(chmod(drive.At("BBS/OUT.DAT").c_str(), 0444), 0);

  CopyResult result = Copy("IN.DAT", "OUT.DAT", 4096);

  EXPECT_EQ(result.errorNumber, FsError{87});
  EXPECT_EQ(result.copyStage, 2);
  EXPECT_EQ(drive.ReadFile("BBS/OUT.DAT"), "old");
  // After the refused create the attributes are asked for (43h) to learn the reason. There is no
  // delete, as the existing target was not made by this copy, and the one close is the source's.
  EXPECT_EQ(dos.Functions(),
            (Functions{"35h", "25h", "30h", "3Dh", "57h/0", "3Ch", "43h", "3Eh", "25h"}));
  ExpectFilesSettled(dos, "read-only target");
}

TEST_F(FsCopyFileTest, ShortWriteDeletesThePartialTarget) {
  drive.WriteFile("BBS/IN.DAT", Bytes(200));
  // The second write takes 10 of its 65 bytes, so the target already holds one good block when the
  // disk fills up.
  dos.ShortenWriteAt(AtCall("40h", 1), 10);

  CopyResult result = Copy("IN.DAT", "OUT.DAT", 65);

  EXPECT_EQ(result.errorNumber, FsError{61});
  EXPECT_EQ(result.copyStage, 2);
  EXPECT_FALSE(std::filesystem::exists(drive.At("BBS/OUT.DAT")));
  // The target is closed before it is deleted, and the source is closed after that.
  EXPECT_EQ(dos.Functions(), (Functions{"35h", "25h", "30h", "3Dh", "57h/0", "3Ch", "3Fh", "40h",
                                        "3Fh", "40h", "3Eh", "41h", "3Eh", "25h"}));
  EXPECT_EQ(dos.deletions(), Functions{"OUT.DAT"});
  ExpectFilesSettled(dos, "short write");
}

TEST_F(FsCopyFileTest, FailedReadKeepsWhatWasWritten) {
  const std::string data = Bytes(200);
  drive.WriteFile("BBS/IN.DAT", data);
  dos.FailAt(AtCall("3Fh", 1), dos_code::kAccessDenied);

  CopyResult result = Copy("IN.DAT", "OUT.DAT", 65);

  EXPECT_EQ(result.errorNumber, FsError{75});
  EXPECT_EQ(result.copyStage, 2);
  // The first block stays and nothing is deleted. A failed read differs here from a short write,
  // which removes the target.
  EXPECT_EQ(drive.ReadFile("BBS/OUT.DAT"), data.substr(0, 65));
  EXPECT_TRUE(dos.deletions().empty());
  ExpectFilesSettled(dos, "failed read");
}

// Where the copy stopped, told by the error number and the stage, and nothing left open.
TEST_F(FsCopyFileTest, EachFailureReportsItsStage) {
  struct Case {
    const char* name;
    // Arms the faults on a fresh platform. It is a function because the platform is made inside
    // the loop, after the table.
    std::function<void(ScriptedDos&)> script;
    std::string source;
    std::string target;
    uint16_t errorNumber;
    int16_t copyStage;
  };
  const auto none = [](ScriptedDos&) {};
  // The first seven cases fail at the source and report stage 1, the rest stage 2. An access
  // denial on create is resolved by looking at the target: 67 if the name is missing and 75 if it
  // exists. A critical error has a number of its own, so a drive that is not ready gives 71 where
  // too many open files give 78.
  const Case cases[] = {
      {"empty source path", none, "", "OUT.DAT", 64, 1},
      {"missing source", none, "NONE.DAT", "OUT.DAT", 53, 1},
      {"source in a missing directory", none, "NODIR\\IN.DAT", "OUT.DAT", 76, 1},
      {"no handle for the source",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("3Dh", 0), dos_code::kTooManyOpenFiles); },
       "IN.DAT", "OUT.DAT", 78, 1},
      {"critical error opening the source",
       [](ScriptedDos& dos) {
         dos.RaiseCriticalAt(AtCall("3Dh", 0), critical_code::kDriveNotReady);
       },
       "IN.DAT", "OUT.DAT", 71, 1},
      {"date and time of the source",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("57h/0", 0), dos_code::kInvalidHandle); }, "IN.DAT",
       "OUT.DAT", 52, 1},
      {"critical error reading the date and time",
       [](ScriptedDos& dos) { dos.RaiseCriticalAt(AtCall("57h/0", 0), critical_code::kDataError); },
       "IN.DAT", "OUT.DAT", 57, 1},
      {"target path of 65 characters", none, "IN.DAT", std::string(65, 'T'), 64, 2},
      {"target in a missing directory", none, "IN.DAT", "NODIR\\OUT.DAT", 76, 2},
      {"no handle for the target",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("3Ch", 0), dos_code::kTooManyOpenFiles); },
       "IN.DAT", "OUT.DAT", 78, 2},
      {"create denied, name missing: directory full",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("3Ch", 0), dos_code::kAccessDenied); }, "IN.DAT",
       "NEW.DAT", 67, 2},
      {"create denied, name exists",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("3Ch", 0), dos_code::kAccessDenied); }, "IN.DAT",
       "OLD.DAT", 75, 2},
      {"create is a sharing violation",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("3Ch", 0), dos_code::kSharingViolation); },
       "IN.DAT", "OLD.DAT", 86, 2},
      {"critical error creating the target",
       [](ScriptedDos& dos) {
         dos.RaiseCriticalAt(AtCall("3Ch", 0), critical_code::kWriteProtected);
       },
       "IN.DAT", "OUT.DAT", 70, 2},
      {"read fails",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("3Fh", 0), dos_code::kAccessDenied); }, "IN.DAT",
       "OUT.DAT", 75, 2},
      {"write fails",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("40h", 0), dos_code::kAccessDenied); }, "IN.DAT",
       "OUT.DAT", 61, 2},
      {"write is short", [](ScriptedDos& dos) { dos.ShortenWriteAt(AtCall("40h", 0), 0); },
       "IN.DAT", "OUT.DAT", 61, 2},
      {"critical error writing",
       [](ScriptedDos& dos) { dos.RaiseCriticalAt(AtCall("40h", 0), critical_code::kWriteFault); },
       "IN.DAT", "OUT.DAT", 25, 2},
      {"setting the date and time fails",
       [](ScriptedDos& dos) { dos.FailAt(AtCall("57h/1", 0), dos_code::kInvalidHandle); }, "IN.DAT",
       "OUT.DAT", 52, 2},
      {"success", none, "IN.DAT", "OUT.DAT", 0, 2},
  };
  drive.WriteFile("BBS/IN.DAT", Bytes(100));
  for (const Case& c : cases) {
    // Restored in each round, as the cases that expect an existing name rely on it.
    drive.WriteFile("BBS/OLD.DAT", "old");
    ScriptedDos scripted(drive.dos());
    // Each case attaches its own platform, so call counts start from 0 and an unused fault cannot
    // strike in a later case.
    FsAttachPlatform(scripted);
    c.script(scripted);

    CopyResult result = Copy(c.source, c.target, 4096);

    EXPECT_EQ(result.errorNumber, FsError{c.errorNumber}) << c.name;
    EXPECT_EQ(result.copyStage, c.copyStage) << c.name;
    // Equal totals catch a handle that was opened and lost, even if another was closed twice.
    EXPECT_EQ(scripted.openedCount(), scripted.closedCount()) << c.name;
    ExpectFilesSettled(scripted, c.name);
  }
}

// A critical error at any request, the cleanup's own included, drops the remaining steps, closes
// each file once and leaves none open.
class FsCopyCriticalTest : public FsCopyFileTest {
 protected:
  using Script = std::function<void(ScriptedDos&)>;

  // maxDeletions: 0 for a copy that never deletes, 1 for one whose target is to go.
  void StrikeEveryRequest(const Script& script, size_t maxDeletions, const std::string& scenario) {
    drive.WriteFile("BBS/IN.DAT", Bytes(150));
    // The first run has no critical error and serves as the map: its log lists the requests that
    // the rounds below strike one by one.
    std::vector<LoggedRequest> clean;
    {
      ScriptedDos scripted(drive.dos());
      FsAttachPlatform(scripted);
      script(scripted);
      Copy("IN.DAT", "OUT.DAT", 65);
      clean = scripted.log();
    }
    int struck = 0;
    for (const LoggedRequest& request : clean) {
      // Requests marked as unable to fail are passed over, since no critical error can be raised
      // there.
      if (!request.canFail) continue;
      ScriptedDos scripted(drive.dos());
      FsAttachPlatform(scripted);
      // The same script is applied again, so the run repeats the clean one up to the struck
      // request and the index still points at the same step.
      scripted.RaiseCriticalAt(AtIndex(request.index), critical_code::kDriveNotReady);
      script(scripted);
      std::string context = scenario + ": critical error at request " +
                            std::to_string(request.index) + " (" + request.function + ")";

      CopyResult result = Copy("IN.DAT", "OUT.DAT", 65);
      ++struck;

      // The critical error's number wins even when it strikes during the cleanup of a short write,
      // which would otherwise report 61.
      EXPECT_EQ(result.errorNumber, FsError{71}) << context;
      // Opening the source and reading its date and time are the steps of stage 1. Closing the
      // source comes late and counts as stage 2.
      bool atSource = request.function == "3Dh" || request.function == "57h/0";
      EXPECT_EQ(result.copyStage, atSource ? 1 : 2) << context;
      ExpectFilesSettled(scripted, context);
      EXPECT_LE(scripted.deletions().size(), maxDeletions) << context;
      Functions functions = scripted.Functions();
      // After the strike the copy may ask for the extended error, close, delete and put back the
      // vector. A further read, write or create would mean it had carried on.
      for (size_t later = request.index + 1; later < functions.size(); ++later) {
        const std::string& function = functions[later];
        EXPECT_TRUE(function == "59h" || function == "3Eh" || function == "41h" ||
                    function == "25h")
            << context << ": " << function << " after the critical error";
      }
    }
    // Guards against a loop that checks nothing. The short-write run has just ten requests that
    // can fail: open, get date, create, two reads, two writes, two closes and the delete.
    EXPECT_GE(struck, 10) << scenario;
  }
};

TEST_F(FsCopyCriticalTest, AtEveryRequestOfASuccessfulCopy) {
  StrikeEveryRequest([](ScriptedDos&) {}, 0, "copy");
}

TEST_F(FsCopyCriticalTest, AtEveryRequestOfACopyEndedByAShortWrite) {
  // The limit of 1 is an upper bound, because a strike before the short write ends the copy with
  // no delete at all.
  StrikeEveryRequest([](ScriptedDos& dos) { dos.ShortenWriteAt(AtCall("40h", 1), 3); }, 1,
                     "short write");
}

// The partial target goes even when closing it strikes a critical error.
TEST_F(FsCopyFileTest, ShortWriteTargetIsDeletedAfterACriticalErrorClosingIt) {
  drive.WriteFile("BBS/IN.DAT", Bytes(150));
  dos.ShortenWriteAt(AtCall("40h", 0), 3);
  // The target is closed first in this cleanup, so close 0 is the target's and the source's close
  // follows later.
  dos.RaiseCriticalAt(AtCall("3Eh", 0), critical_code::kWriteFault);

  CopyResult result = Copy("IN.DAT", "OUT.DAT", 65);

  // 25 is the number of the write fault, which replaces the 61 of the short write before it.
  EXPECT_EQ(result.errorNumber, FsError{25});
  EXPECT_EQ(result.copyStage, 2);
  EXPECT_FALSE(std::filesystem::exists(drive.At("BBS/OUT.DAT")));
  EXPECT_EQ(dos.deletions(), Functions{"OUT.DAT"});
  ExpectFilesSettled(dos, "critical error closing the target");
}

}  // namespace
}  // namespace descpull::testing
