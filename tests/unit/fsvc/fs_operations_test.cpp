// The searches, the delete and the current drive and directory, over the real platform.
#include "fsvc/fs_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fsvc/fs_service_state.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull::testing {
namespace {

using Strings = std::vector<std::string>;

// 35h reads an interrupt vector, 25h sets one and 30h asks for the DOS version, so a service puts
// in its own critical-error handler before it makes its own requests.
const Strings kServiceStart = {"35h", "25h", "30h"};

// Puts a service's own requests between the ones around them: Service({"41h"}) gives 35h, 25h,
// 30h, 41h, 25h. The closing 25h puts the earlier handler back, so a service that returned without
// doing so would fail the comparison.
Strings Service(const Strings& requests) {
  Strings all = kServiceStart;
  all.insert(all.end(), requests.begin(), requests.end());
  all.push_back("25h");
  return all;
}

class FsOperationsTest : public ::testing::Test {
 protected:
  // The services are free functions that reach DOS through one attached platform, so each fixture
  // attaches its own before the first call. The body runs after the members below are built, so
  // dos is ready here.
  FsOperationsTest() { FsAttachPlatform(dos); }

  // Files below C:\BBS, where the program stands.
  void MakeFiles(const std::string& folder, const Strings& names) {
    // Making the folder first means an empty list of names still leaves an empty folder, which the
    // EMPTY tests need.
    drive.MakeFolder("BBS/" + folder);
    for (const std::string& name : names) drive.WriteFile("BBS/" + folder + "/" + name, name);
  }

  TempDrive drive;
  // Must stay below drive: members are built in the order of declaration, and this one wraps
  // drive.dos().
  ScriptedDos dos{drive.dos()};
};

TEST_F(FsOperationsTest, FileExistsAnswersForFilesOnly) {
  MakeFiles("AREA", {"GAME.ZIP", "LOCKED.TXT"});
  drive.MakeFolder("BBS/AREA/SUBDIR");
  ASSERT_EQ(chmod(drive.At("BBS/AREA/LOCKED.TXT").c_str(), 0444), 0);
  struct Case {
    const char* path;
    int16_t result;
    uint16_t errorNumber;
  };
  // A missing file or a folder is a plain 0 without an error. Only a path that cannot be followed
  // sets a number: 76 for the missing folder, 77 for the missing drive.
  const Case cases[] = {
      {"AREA\\GAME.ZIP", -1, 0},   {"area\\game.zip", -1, 0}, {"AREA\\*.*", -1, 0},
      {"AREA\\LOCKED.TXT", -1, 0}, {"AREA\\SUBDIR", 0, 0},    {"AREA\\NONE.ZIP", 0, 0},
      {"NODIR\\GAME.ZIP", 0, 76},  {"Q:\\GAME.ZIP", 0, 77},
  };
  for (const Case& c : cases) {
    // The stale 99 shows that the service writes the number itself; without it, a zero left by the
    // case before could pass for a fresh one.
    FsSetErrorNumber(FsError{99});
    EXPECT_EQ(FsFileExists(c.path), c.result) << c.path;
    EXPECT_EQ(FsErrorNumber(), FsError{c.errorNumber}) << c.path;
  }
}

TEST_F(FsOperationsTest, FileExistsRequestsInDosOrder) {
  MakeFiles("AREA", {"GAME.ZIP"});
  EXPECT_EQ(FsFileExists("AREA\\GAME.ZIP"), -1);
  EXPECT_EQ(dos.Functions(), Service({"1Ah", "4Eh"}));
}

TEST_F(FsOperationsTest, FileExistsTellsNoMoreFilesFromFileNotFound) {
  // AtCall counts from 0 over the whole test, so the second search below is call 1. Both codes
  // give the result 0, but only "file not found" counts as a plain absence; "no more files" from
  // find-first is error 53.
  dos.FailAt(AtCall("4Eh", 0), dos_code::kNoMoreFiles);
  EXPECT_EQ(FsFileExists("NONE.ZIP"), 0);
  EXPECT_EQ(FsErrorNumber(), FsError{53});
  dos.FailAt(AtCall("4Eh", 1), dos_code::kFileNotFound);
  EXPECT_EQ(FsFileExists("NONE.ZIP"), 0);
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
}

TEST_F(FsOperationsTest, CountMatchesCountsFilesButNotFolders) {
  MakeFiles("AREA", {"A.ZIP", "B.ARJ", "C.LZH"});
  drive.MakeFolder("BBS/AREA/ONE");
  drive.MakeFolder("BBS/AREA/TWO.DIR");

  EXPECT_EQ(FsCountMatches("AREA\\*.*"), 3);
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  // Find-first gives one file, two find-nexts give the others and a third one ends the search. The
  // two folders cost no request, so they are left out by the search and not dropped by the count.
  EXPECT_EQ(dos.Functions(), Service({"1Ah", "4Eh", "4Fh", "4Fh", "4Fh"}));
}

TEST_F(FsOperationsTest, CountMatchesGivesZeroWhenNothingIsThere) {
  MakeFiles("EMPTY", {});
  EXPECT_EQ(FsCountMatches("EMPTY\\*.*"), 0);
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  EXPECT_EQ(FsCountMatches("NODIR\\*.*"), 0);
  EXPECT_EQ(FsErrorNumber(), FsError{76});
  // Calls 0 and 1 of 4Eh were used by the two counts above, so index 2 hits the count that
  // follows.
  dos.FailAt(AtCall("4Eh", 2), dos_code::kNoMoreFiles);
  EXPECT_EQ(FsCountMatches("EMPTY\\*.*"), 0);
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
}

TEST_F(FsOperationsTest, CountMatchesEndsAtAnyFailedFindNext) {
  MakeFiles("AREA", {"A.ZIP", "B.ARJ", "C.LZH"});
  // Find-first and call 0 of 4Fh have given two names by then. The failure is taken as the end of
  // the search whatever its code, so the count of 2 stands and no error is set.
  dos.FailAt(AtCall("4Fh", 1), dos_code::kAccessDenied);
  EXPECT_EQ(FsCountMatches("AREA\\*.*"), 2);
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
}

TEST_F(FsOperationsTest, CountMatchesGivesZeroAfterACriticalErrorInFindNext) {
  MakeFiles("AREA", {"A.ZIP", "B.ARJ", "C.LZH"});
  // Same place as in the test before, but a critical error throws away the two files already
  // counted.
  dos.RaiseCriticalAt(AtCall("4Fh", 1), critical_code::kDriveNotReady);
  EXPECT_EQ(FsCountMatches("AREA\\*.*"), 0);
  EXPECT_EQ(FsErrorNumber(), FsError{71});
}

TEST_F(FsOperationsTest, ListMatchesFillsTheFirst12CharactersOfEachSlot) {
  MakeFiles("AREA", {"A.ZIP", "ABCDEFGH.ZIP", "B.ARJ"});
  drive.MakeFolder("BBS/AREA/FOLDER");
  // Slot 0 is the pattern and results start at slot 1. A name is padded with blanks to 12
  // characters, so A.ZIP gets seven, and what lies beyond the twelfth, here XYZ, stays.
  Strings slots = {"AREA\\*.*", std::string(12, ' '), std::string(12, ' '), "xxxxxxxxxxxxXYZ"};

  FsListMatches(slots);

  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  EXPECT_EQ(slots, (Strings{"AREA\\*.*", "A.ZIP       ", "ABCDEFGH.ZIP", "B.ARJ       XYZ"}));
  EXPECT_EQ(dos.Functions(), Service({"1Ah", "4Eh", "4Fh", "4Fh", "4Fh"}));
}

TEST_F(FsOperationsTest, ListMatchesWithoutAMatchLeavesTheSlots) {
  MakeFiles("EMPTY", {});
  Strings slots = {"EMPTY\\*.*", "untouched   "};
  FsListMatches(slots);
  // An empty folder is an error for the listing, while FsCountMatches reports 0 without one.
  EXPECT_EQ(FsErrorNumber(), FsError{53});
  EXPECT_EQ(slots[1], "untouched   ");
}

// The directory may have grown since it was counted.
TEST_F(FsOperationsTest, ListMatchesNeverWritesPastTheLastSlot) {
  MakeFiles("AREA", {"A.ZIP", "B.ZIP", "C.ZIP"});
  Strings slots = {"AREA\\*.*", std::string(12, ' '), std::string(12, ' ')};
  FsListMatches(slots);
  // Three files meet two result slots: the first two names are written and the third sets 83.
  EXPECT_EQ(FsErrorNumber(), FsError{83});
  EXPECT_EQ(slots, (Strings{"AREA\\*.*", "A.ZIP       ", "B.ZIP       "}));

  // With no slot after the pattern, the first match already has nowhere to go, and the pattern
  // itself must not be overwritten.
  Strings patternOnly = {"AREA\\*.*"};
  FsListMatches(patternOnly);
  EXPECT_EQ(FsErrorNumber(), FsError{83});
  EXPECT_EQ(patternOnly, Strings{"AREA\\*.*"});
}

TEST_F(FsOperationsTest, ListMatchesStopsAtASlotShorterThan12) {
  MakeFiles("AREA", {"A.ZIP", "B.ZIP", "C.ZIP"});
  // The 11-character slot ends the listing at B.ZIP. It is not partly filled, nor skipped in
  // favour of the wide slot behind it.
  Strings slots = {"AREA\\*.*", std::string(12, ' '), std::string(11, '-'), std::string(12, ' ')};
  FsListMatches(slots);
  EXPECT_EQ(FsErrorNumber(), FsError{83});
  EXPECT_EQ(slots,
            (Strings{"AREA\\*.*", "A.ZIP       ", std::string(11, '-'), std::string(12, ' ')}));
}

TEST_F(FsOperationsTest, ListMatchesKeepsTheNamesFoundBeforeACriticalError) {
  MakeFiles("AREA", {"A.ZIP", "B.ZIP", "C.ZIP"});
  // Find-first gives A.ZIP, call 0 of 4Fh gives B.ZIP and call 1 raises the error, so two names
  // remain. FsCountMatches gives up its partial result in the same situation.
  dos.RaiseCriticalAt(AtCall("4Fh", 1), critical_code::kDataError);
  Strings slots = {"AREA\\*.*", std::string(12, ' '), std::string(12, ' '), std::string(12, ' ')};
  FsListMatches(slots);
  EXPECT_EQ(FsErrorNumber(), FsError{57});
  EXPECT_EQ(slots, (Strings{"AREA\\*.*", "A.ZIP       ", "B.ZIP       ", std::string(12, ' ')}));
}

TEST_F(FsOperationsTest, ListMatchesWithoutAPatternSlotIsABadName) {
  Strings slots;
  FsListMatches(slots);
  EXPECT_EQ(FsErrorNumber(), FsError{64});
  EXPECT_TRUE(slots.empty());
}

// A listing continued after a name, in as many slots as there are.
TEST_F(FsOperationsTest, ListMatchesAfterContinuesPastTheGivenName) {
  MakeFiles("AREA", {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"});
  drive.MakeFolder("BBS/AREA/FOLDER");
  const std::string kBlank(12, ' ');
  struct Case {
    std::string after;
    size_t slots;
    int16_t filled;
    Strings names;  // slots 1 onward afterwards
  };
  // The given name need not exist: "B" sorts before B.ZIP, so the listing resumes there. Running
  // out of slots is no error here, as the first case shows with four files and two slots, nor is
  // running out of names. The byte 0xFF sorts behind all four names.
  const Case kCases[] = {
      {"", 2, 2, {"A.ZIP       ", "B.ZIP       "}},
      {"B.ZIP", 3, 2, {"C.ZIP       ", "D.ZIP       ", kBlank}},
      {"B", 4, 3, {"B.ZIP       ", "C.ZIP       ", "D.ZIP       ", kBlank}},
      {"D.ZIP", 2, 0, {kBlank, kBlank}},
      {"\xff", 1, 0, {kBlank}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("after '" + c.after + "'");
    // One slot more than the case asks for, to hold the pattern.
    Strings slots(c.slots + 1, kBlank);
    slots[0] = "AREA\\*.*";
    EXPECT_EQ(FsListMatchesAfter(slots, c.after), c.filled);
    EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
    EXPECT_EQ(Strings(slots.begin() + 1, slots.end()), c.names);
  }
}

TEST_F(FsOperationsTest, ListMatchesAfterFailures) {
  MakeFiles("AREA", {"A.ZIP", "B.ZIP"});
  Strings missing = {"NOWHERE\\*.*", std::string(12, ' ')};
  EXPECT_EQ(FsListMatchesAfter(missing, ""), 0);
  EXPECT_EQ(FsErrorNumber(), FsError{76});

  // A slot that is too short is still error 83 here, and the result counts the one name filled
  // before it.
  Strings narrow = {"AREA\\*.*", std::string(12, ' '), std::string(11, '-')};
  EXPECT_EQ(FsListMatchesAfter(narrow, ""), 1);
  EXPECT_EQ(FsErrorNumber(), FsError{83});
  EXPECT_EQ(narrow, (Strings{"AREA\\*.*", "A.ZIP       ", std::string(11, '-')}));

  // The narrow listing used call 0 of 4Fh to reach B.ZIP, so call 1 is the first find-next of this
  // listing, after A.ZIP has been stored.
  dos.RaiseCriticalAt(AtCall("4Fh", 1), critical_code::kDataError);
  Strings slots = {"AREA\\*.*", std::string(12, ' '), std::string(12, ' ')};
  EXPECT_EQ(FsListMatchesAfter(slots, ""), 1);
  EXPECT_EQ(FsErrorNumber(), FsError{57});
}

TEST_F(FsOperationsTest, DeleteFileRemovesTheFile) {
  MakeFiles("WORK", {"FAREA.DAT"});
  FsDeleteFile("work\\FArea.Dat");
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  EXPECT_FALSE(std::filesystem::exists(drive.At("BBS/WORK/FAREA.DAT")));
  EXPECT_EQ(dos.Functions(), Service({"41h"}));
}

TEST_F(FsOperationsTest, DeleteFileFailures) {
  MakeFiles("WORK", {"LOCKED.TXT"});
  ASSERT_EQ(chmod(drive.At("BBS/WORK/LOCKED.TXT").c_str(), 0444), 0);
  struct Case {
    const char* path;
    uint16_t errorNumber;
  };
  // On a POSIX host, unlink checks the permissions of the folder and not those of the file, so the
  // platform itself has to refuse the read-only file for 75 to come out.
  const Case cases[] = {{"WORK\\NONE.TXT", 53}, {"NODIR\\NONE.TXT", 76}, {"WORK\\LOCKED.TXT", 75}};
  for (const Case& c : cases) {
    FsDeleteFile(c.path);
    EXPECT_EQ(FsErrorNumber(), FsError{c.errorNumber}) << c.path;
  }
  EXPECT_TRUE(std::filesystem::exists(drive.At("BBS/WORK/LOCKED.TXT")));
}

TEST_F(FsOperationsTest, CurrentDriveIsTheLetterAndClearsTheError) {
  // Leaves 53 behind, so that the cleared number further down is the work of FsCurrentDrive.
  FsDeleteFile("NONE.TXT");
  ASSERT_EQ(FsErrorNumber(), FsError{53});
  dos.ClearLog();
  EXPECT_EQ(FsCurrentDrive(), 'C');
  EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  // The whole log is one request: this service does not swap the critical-error handler as the
  // others do.
  EXPECT_EQ(dos.Functions(), Strings{"19h"});
}

TEST(FsCurrentDrive, DriveAIs65) {
  TempDrive drive('A');
  FsAttachPlatform(drive.dos());
  EXPECT_EQ(FsCurrentDrive(), 65);
}

TEST_F(FsOperationsTest, CurrentDirOfEitherCaseOfTheLetter) {
  // Only the first character counts, in either case, and an empty string means the current drive.
  for (const char* letter : {"c", "C", "", "c:\\ignored"}) {
    EXPECT_EQ(FsCurrentDir(letter), "\\BBS") << '"' << letter << '"';
    EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  }
  dos.ClearLog();
  FsCurrentDir("C");
  EXPECT_EQ(dos.Functions(), Service({"47h"}));
}

TEST(FsCurrentDir, NestedAndRootDirectories) {
  struct Case {
    const char* hostDir;
    const char* result;
  };
  // The second argument of TempDrive is the starting directory. The root keeps its lone backslash,
  // while a nested directory has none at its end and comes back in upper case.
  const Case cases[] = {{"", "\\"}, {"bbs/node1", "\\BBS\\NODE1"}};
  for (const Case& c : cases) {
    TempDrive drive('C', c.hostDir);
    FsAttachPlatform(drive.dos());
    EXPECT_EQ(FsCurrentDir("C"), c.result) << c.hostDir;
    EXPECT_EQ(FsErrorNumber(), fs_error::kNone);
  }
}

TEST_F(FsOperationsTest, CurrentDirOfAMissingDriveIsEmpty) {
  // "1" is no drive letter at all and gets the same 77 as a missing drive.
  for (const char* letter : {"Q", "q", "1"}) {
    EXPECT_EQ(FsCurrentDir(letter), "") << letter;
    EXPECT_EQ(FsErrorNumber(), FsError{77}) << letter;
  }
}

}  // namespace
}  // namespace descpull::testing
