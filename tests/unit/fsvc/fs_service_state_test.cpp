// The services' shared error state: error numbers, the critical-error trap, the path limit.
#include "fsvc/fs_service_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/stopping_failure.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

// Most tests here script one request to fail, call a service and then read the error number. That
// number is held outside the fixture and outlives the call, so a test must set it or run a service
// before it reads it.
class FsServiceStateTest : public ::testing::Test {
 protected:
  FsServiceStateTest() { FsAttachPlatform(dos); }

  // Searches the whole log, so the requests that swap the handler around a service do not matter.
  bool Requested(const std::string& function) const {
    std::vector<std::string> functions = dos.Functions();
    return std::find(functions.begin(), functions.end(), function) != functions.end();
  }

  TempDrive drive;
  ScriptedDos dos{drive.dos()};
};

TEST(FsErrorTables, ErrorCodeGivesItsNumber) {
  struct Case {
    uint16_t code;
    uint16_t number;
  };
  // Codes without a row of their own give 127, up to the largest 16-bit value, and 0 stays 0.
  const Case cases[] = {
      {0, 0},   {1, 127},  {2, 53},   {3, 76},   {4, 78},    {5, 75},      {6, 52},
      {7, 127}, {8, 127},  {13, 127}, {14, 127}, {15, 77},   {16, 75},     {17, 74},
      {18, 53}, {19, 64},  {20, 58},  {21, 61},  {22, 67},   {23, 62},     {24, 80},
      {25, 81}, {26, 82},  {27, 83},  {28, 84},  {29, 73},   {30, 85},     {31, 86},
      {32, 87}, {33, 127}, {34, 127}, {83, 127}, {255, 127}, {65535, 127},
  };
  for (const Case& c : cases) {
    FsErrorFromCode(FsCode{c.code});
    EXPECT_EQ(FsErrorNumber(), FsError{c.number}) << "code " << c.code;
  }
}

TEST(FsErrorTables, CriticalCodeGivesItsNumber) {
  struct Case {
    uint8_t criticalCode;
    uint16_t number;
  };
  // Several codes share 57. The values 13, 14 and 255 lie past the last row and give 127, so no
  // byte is left without a number.
  const Case cases[] = {
      {0, 70}, {1, 68}, {2, 71},  {3, 57},  {4, 57},  {5, 57},   {6, 57},   {7, 72},
      {8, 57}, {9, 27}, {10, 25}, {11, 57}, {12, 57}, {13, 127}, {14, 127}, {255, 127},
  };
  for (const Case& c : cases) {
    FsErrorFromCritical(CriticalCode{c.criticalCode});
    EXPECT_EQ(FsErrorNumber(), FsError{c.number}) << "critical code " << int{c.criticalCode};
  }
}

// A DOS failure reaches the caller through a service as the table's number; sharing and lock
// violations keep their own numbers rather than read-only's and "anything else".
TEST_F(FsServiceStateTest, FailedRequestSetsTheTablesNumber) {
  // FsCode and DosCode are separate numberings. As an FsCode, 32 gives 87 and 33 gives 127 in the
  // table test above; as DosCodes they come out as 86 and 85, the numbers of FsCode 31 and 30.
  // Code 40 has no number of its own and ends at 127.
  const std::pair<uint16_t, uint16_t> cases[] = {{2, 53},  {3, 76},  {5, 75},  {15, 77},
                                                 {32, 86}, {33, 85}, {40, 127}};
  // Each turn makes one delete request, so the index has to move along with it; a fixed 0 would
  // fail only the first.
  size_t deletion = 0;
  for (auto [code, number] : cases) {
    dos.FailAt(AtCall("41h", deletion++), DosCode{code});
    FsDeleteFile("GONE.TXT");
    EXPECT_EQ(FsErrorNumber(), FsError{number}) << "code " << code;
  }
}

// On DOS 2 only the critical code counts; from DOS 3 a sharing or lock violation behind the
// critical error wins.
TEST_F(FsServiceStateTest, CriticalErrorNumberFollowsTheDosVersion) {
  struct Case {
    uint8_t version;
    CriticalCode criticalCode;
    DosCode extended;
    uint16_t number;
  };
  // With general failure and a sharing violation behind it, DOS 2 gives the critical number 57 and
  // DOS 3 gives 86. An extended code other than those two, such as 31, leaves the critical number
  // standing on DOS 3 as well. With the unknown critical code 13, DOS 2 gives 127 while DOS 5
  // still finds the sharing violation.
  const Case cases[] = {
      {3, critical_code::kGeneralFailure, dos_code::kSharingViolation, 86},
      {6, critical_code::kGeneralFailure, dos_code::kSharingViolation, 86},
      {3, critical_code::kGeneralFailure, dos_code::kLockViolation, 85},
      {2, critical_code::kGeneralFailure, dos_code::kSharingViolation, 57},
      {2, critical_code::kWriteProtected, dos_code::kLockViolation, 70},
      {3, critical_code::kGeneralFailure, DosCode{31}, 57},
      {2, critical_code::kDriveNotReady, DosCode{21}, 71},
      {3, critical_code::kDriveNotReady, DosCode{21}, 71},
      {7, critical_code::kDriveNotReady, DosCode{21}, 71},
      {2, CriticalCode{13}, dos_code::kSharingViolation, 127},
      {5, CriticalCode{13}, dos_code::kSharingViolation,
       86},  // DOS's own code for a sharing violation on the critical path
      {2, CriticalCode{200}, dos_code::kFailedOnCritical, 127},
  };
  for (const Case& c : cases) {
    // A new script for each case starts the count of 4Eh at 0 again and carries no version or
    // planned error over from the case before.
    ScriptedDos scripted(drive.dos());
    FsAttachPlatform(scripted);
    scripted.SetVersion(c.version);
    scripted.RaiseCriticalAt(AtCall("4Eh", 0), c.criticalCode, c.extended);
    EXPECT_EQ(FsFileExists("ANY.TXT"), 0);
    EXPECT_EQ(FsErrorNumber(), FsError{c.number})
        << "DOS " << int{c.version} << ", critical " << static_cast<int>(c.criticalCode)
        << ", extended " << static_cast<uint16_t>(c.extended);
  }
}

TEST_F(FsServiceStateTest, HandlerIsInstalledOnlyForTheService) {
  std::vector<CriticalCode> seen;
  // Plays the program's own handler, set before the service runs. The service uses 4Eh and the
  // direct Open uses 3Dh, so each planned error falls on one side of the service's end.
  dos.SetCriticalHandler([&](CriticalCode code) { seen.push_back(code); });
  dos.RaiseCriticalAt(AtCall("4Eh", 0), critical_code::kDriveNotReady);
  dos.RaiseCriticalAt(AtCall("3Dh", 0), critical_code::kWriteProtected);

  FsFileExists("ANY.TXT");
  EXPECT_EQ(FsErrorNumber(), FsError{71});
  EXPECT_TRUE(seen.empty()) << "the service's own handler took the error";

  FileHandle handle = 0;
  EXPECT_EQ(dos.Open("ANY.TXT", OpenAccess::kRead, handle), dos_code::kFailedOnCritical);
  EXPECT_EQ(seen, std::vector<CriticalCode>{critical_code::kWriteProtected})
      << "the earlier handler is back after the service";
}

TEST_F(FsServiceStateTest, CriticalErrorWithoutAnyHandlerStopsOutsideServices) {
  FsFileExists("ANY.TXT");  // a service leaves no handler of its own behind
  dos.RaiseCriticalAt(AtCall("3Dh", 0), critical_code::kDriveNotReady);
  FileHandle handle = 0;
  // With no handler in place, a critical error leaves the request as an exception that carries the
  // message for its code. FAIL returns from the test, so the catch block does not see it.
  try {
    dos.Open("ANY.TXT", OpenAccess::kRead, handle);
    FAIL() << "no stopping failure";
  } catch (const StoppingFailure& failure) {
    EXPECT_STREQ(failure.what(), "Disk not ready");
  }
}

TEST_F(FsServiceStateTest, ErrorNumberStaysUntilTheNextServiceStarts) {
  std::string buffer(4096, ' ');
  int16_t copyStage = -1;
  // The missing source leaves 53, and the loop reads it three times because neither FsFailed nor
  // FsErrorNumber may clear it.
  FsCopyFile("GONE.DAT", "COPY.DAT", buffer, copyStage);
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(FsFailed(), -1);
    EXPECT_EQ(FsErrorNumber(), FsError{53});
  }
  drive.WriteFile("BBS/HERE.TXT", "x");
  // A service that succeeds clears the 53 left by the copy, which is why a caller must read the
  // number before calling another service.
  EXPECT_EQ(FsFileExists("HERE.TXT"), -1);
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(FsFailed(), 0);
    EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  }
}

TEST_F(FsServiceStateTest, SetErrorNumberStoresTheValue) {
  // 32767 and 65535 lie on either side of the sign bit of a 16-bit number. Both must come back
  // unchanged and count as a failure, which is -1 for any number but 0.
  const uint16_t values[] = {0, 53, 65535, 32767};
  for (uint16_t value : values) {
    FsSetErrorNumber(FsError{value});
    EXPECT_EQ(FsErrorNumber(), FsError{value});
    EXPECT_EQ(FsFailed(), value != 0 ? -1 : 0);
  }
}

// Every service that takes a path refuses an empty one or one of 65 characters before it makes
// the request for it, and accepts 64.
TEST_F(FsServiceStateTest, PathOfMoreThan64CharactersReachesNoRequest) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> call;
    // The DOS function that would receive the path. The test looks for this one and not for an
    // empty log, since a refused call may still log the requests around it.
    const char* request;
  };
  const Case cases[] = {
      {"FsFileExists", [](const std::string& path) { FsFileExists(path); }, "4Eh"},
      {"FsCountMatches", [](const std::string& path) { FsCountMatches(path); }, "4Eh"},
      {"FsListMatches",
       [](const std::string& path) {
         std::vector<std::string> slots{path, std::string(12, ' ')};
         FsListMatches(slots);
       },
       "4Eh"},
      {"FsDeleteFile", [](const std::string& path) { FsDeleteFile(path); }, "41h"},
      {"FsCopyFile source",
       [](const std::string& path) {
         std::string buffer(4096, ' ');
         int16_t stage = -1;
         FsCopyFile(path, "OUT.DAT", buffer, stage);
       },
       "3Dh"},
  };
  // The folder has to exist so that the longest accepted path leads somewhere: 60 characters, a
  // backslash and A.B make 64.
  drive.MakeFolder("BBS/" + std::string(60, 'D'));
  const std::string path64 = std::string(60, 'D') + "\\A.B";
  ASSERT_EQ(path64.size(), 64u);

  for (const Case& c : cases) {
    // The two refused lengths are 0 and 65.
    for (const std::string& path : {std::string(), path64 + "X"}) {
      dos.ClearLog();
      c.call(path);
      EXPECT_EQ(FsErrorNumber(), FsError{64}) << c.name << " with " << path.size() << " characters";
      EXPECT_FALSE(Requested(c.request)) << c.name << " with " << path.size() << " characters";
    }
    dos.ClearLog();
    c.call(path64);
    // No file has this name, so a service may still fail here, for instance with 53 for the
    // delete. Only 64, the refusal of the path itself, would be wrong.
    EXPECT_NE(FsErrorNumber(), FsError{64}) << c.name << " with 64 characters";
    EXPECT_TRUE(Requested(c.request)) << c.name << " with 64 characters";
  }
}

TEST_F(FsServiceStateTest, BadTargetPathOfACopyReachesNoCreate) {
  drive.WriteFile("BBS/IN.DAT", "data");
  std::string buffer(100, ' ');
  int16_t stage = -1;
  // The source is in order, so the copy gets as far as its target and reports stage 2. Refusing
  // the target must leave no handle open and create nothing.
  FsCopyFile("IN.DAT", std::string(65, 'T'), buffer, stage);
  EXPECT_EQ(FsErrorNumber(), FsError{64});
  EXPECT_EQ(stage, 2);
  EXPECT_FALSE(Requested("3Ch"));
  EXPECT_TRUE(dos.openHandles().empty());
}

}  // namespace
}  // namespace descpull::testing
