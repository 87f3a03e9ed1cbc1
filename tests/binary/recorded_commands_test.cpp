// Whole runs of the real binary with COMSPEC naming a recording interpreter: the exact command
// texts, where each runs, and what the run makes of the description files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// Logs "cwd|command" per line. An extractor command writes the description files that the
// archive's twin folder holds ("<area>/<name>.files/<member>"), as an extractor would.
constexpr const char* kRecordingInterpreter = R"sh(#!/bin/sh
here=$(dirname "$0")
printf '%s|%s\n' "$(pwd)" "$2" >> "$here/commands"
set -- $2
case "$1" in
  PKUNZIP|ARJ|LHARC)
    [ "$1" = PKUNZIP ] && archive=$2 || archive=$3
    twin="$here/twins/$(printf '%s' "$archive" | tr '\\:' '__')"
    [ -d "$twin" ] && cp "$twin"/* . ;;
  rarize) shift; exec "$here/bin/rarize" "$@" ;;
esac
exit 0
)sh";

// Each test gets a fresh host tree with one area, C:\FILES\NEW\. AddUpload prepares what an
// extraction will yield, Run starts the binary with the recording interpreter, and Commands and
// host.Imports() then show what was run and what was imported.
class ComspecRunTest : public ::testing::Test {
 protected:
  ComspecRunTest() {
    // The script finds its files through its own folder, so it has to sit in the host root, beside
    // "commands", "twins" and "bin".
    host.WriteFile(host.root() / "interpreter", kRecordingInterpreter);
    fs::permissions(host.root() / "interpreter", fs::perms::owner_all);
    host.WriteAreaTable({"C:\\FILES\\NEW\\"});
    host.MakeFolder("FILES/NEW");
  }

  // An upload in C:\FILES\NEW whose extraction leaves the given description files.
  void AddUpload(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& files) {
    // These bytes are no real archive, so a description can only come from the twin folder.
    host.WriteFile(host.driveC() / "FILES" / "NEW" / name, "archive bytes");
    // The name must match what the interpreter's tr makes of the DOS path, with each colon and
    // backslash turned into an underscore: C:\FILES\NEW\A.ZIP becomes C__FILES_NEW_A.ZIP.
    fs::path twin = host.root() / "twins" / ("C__FILES_NEW_" + name);
    fs::create_directories(twin);
    for (const auto& [member, bytes] : files) host.WriteFile(twin / member, bytes);
  }

  // The log grows over all runs of one test; remove the file to see only the later commands.
  std::vector<std::string> Commands() const { return ReadLines(host.root() / "commands"); }

  ProgramResult Run(const std::vector<std::string>& arguments) {
    return host.Run(arguments, {{"COMSPEC", (host.root() / "interpreter").string()}});
  }

  // Symbolic links are resolved so that the text can equal the directory the interpreter logs with
  // pwd.
  std::string Home() const { return fs::canonical(host.home()).string(); }
  std::string Work() const { return fs::canonical(host.home() / "ZTWORK" / "NODE1").string(); }

  HostTree host;
};

TEST_F(ComspecRunTest, ExtractorsRunInTheWorkDirectoryAndTheImportAtHome) {
  AddUpload("A.ZIP", {{"File_ID.Diz", "zip\r\n"}});
  AddUpload("B.ARJ", {{"Desc.Sdi", "arj\r\n"}});
  // Extracted but without description files, so it has a command below and no entry in the list.
  AddUpload("C.LZH", {});
  AddUpload("D.TXT", {});

  ProgramResult result = Run({"ALL/T"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  // Whole-vector equality also fixes the order, extractions by name and then one import, and shows
  // that D.TXT starts no command. The /T of the tail reaches only rarize.
  EXPECT_EQ(Commands(),
            (std::vector<std::string>{
                Work() + "|PKUNZIP C:\\FILES\\NEW\\A.ZIP Desc.Sdi File_ID.Diz",
                Work() + "|ARJ e C:\\FILES\\NEW\\B.ARJ Desc.Sdi File_ID.Diz",
                Work() + "|LHARC e C:\\FILES\\NEW\\C.LZH Desc.Sdi File_ID.Diz",
                Home() + "|rarize /a:1 /p:1,12,14,73 /f /k /e /T /d:ZTWORK\\NODE1\\AddDesc.Txt",
            }));
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("A.ZIP", "zip") + ListEntry("B.ARJ", "arj"));
  // The list's text survives in the import record; the file itself must be gone after the run.
  EXPECT_FALSE(fs::exists(host.home() / "ZTWORK" / "NODE1" / "AddDesc.Txt"));
}

TEST_F(ComspecRunTest, DescriptionFilesBecomeOneDescription) {
  AddUpload("BOTH.ZIP", {{"Desc.Sdi", "  Great game  \r\n"},
                         {"File_ID.Diz", "A\r\n\r\n  B\r\n" + std::string(75, 'x') + "\r\n"}});
  AddUpload("LF.ZIP", {{"File_ID.Diz", "one\ntwo\nthree\n"}});
  // A description file of blank lines still gives an entry, one without lines, whereas an area run
  // leaves out an archive that has no description file.
  AddUpload("BLANK.ZIP", {{"File_ID.Diz", "   \r\n\r\n"}});
  std::string many;
  for (int line = 1; line <= 60; ++line) many += "line " + std::to_string(line) + "\r\n";
  AddUpload("MANY.ZIP", {{"File_ID.Diz", many}});

  ASSERT_EQ(Run({"1"}).exitStatus, 0);
  std::vector<std::string> firstFifty;
  for (int line = 1; line <= 50; ++line) firstFifty.push_back("line " + std::to_string(line));
  std::string expected = ListEntry("BLANK.ZIP", std::vector<std::string>{});
  // The Desc.Sdi line comes first, then the File_ID.Diz lines, trimmed and without the blank one;
  // the 75 x's are cut to 60.
  expected += ListEntry("BOTH.ZIP", {"Great game", "A", "B", std::string(60, 'x')});
  expected += ListEntry("LF.ZIP", {"one", "two", "three"});  // lines made on Linux end in LF alone
  expected += ListEntry("MANY.ZIP", firstFifty);
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, expected);
  for (const auto& entry : fs::directory_iterator(host.home() / "ZTWORK" / "NODE1"))
    ADD_FAILURE() << "left behind: " << entry.path();
}

// An uploader's empty or endless "Desc.Sdi" must not stop the run.
TEST_F(ComspecRunTest, EmptyOrHugeOneLineFileDoesNotStopTheRun) {
  AddUpload("EMPTY.ZIP", {{"Desc.Sdi", ""}});
  // The three leading blanks do not count towards the 60 characters kept.
  AddUpload("HUGE.ZIP", {{"Desc.Sdi", "   " + std::string(200000, 'h') + "\r\n"}});
  // 0x1A ends a DOS text file, so nothing of "after" may show. The literal is split because \x
  // would otherwise take the "af" as further hex digits.
  AddUpload("ZAP.ZIP", {{"Desc.Sdi",
                         "\x1a"
                         "after"}});

  ProgramResult result = Run({"ALL"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("EMPTY.ZIP", "") +
                                 ListEntry("HUGE.ZIP", std::string(60, 'h')) +
                                 ListEntry("ZAP.ZIP", ""));
}

// Files left by a run that stopped after an extraction belong to no later archive.
TEST_F(ComspecRunTest, LeftoverDescriptionFilesAreNotGivenToTheNextArchive) {
  fs::path work = host.home() / "ZTWORK" / "NODE1";
  host.WriteFile(work / "DESC.SDI", "stale one-liner\r\n");
  // This name and the next differ only in case, so clearing just one match would leave the other
  // for CLEAN.ZIP, which is handled first.
  host.WriteFile(work / "file_id.diz", "stale lines\r\n");
  host.WriteFile(work / "File_Id.Diz", "stale too\r\n");
  AddUpload("CLEAN.ZIP", {});
  AddUpload("OWN.ZIP", {{"File_ID.Diz", "own\r\n"}});

  ASSERT_EQ(Run({"ALL"}).exitStatus, 0);
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("OWN.ZIP", "own"));
}

TEST_F(ComspecRunTest, SingleArchiveIsImportedEvenWithoutDescription) {
  // Only the third entry matches: the second lacks the closing backslash, hence /a:3 below.
  host.WriteAreaTable({"C:\\OTHER\\", "C:\\FILES\\NEW", "C:\\FILES\\NEW\\"});
  AddUpload("GAME.ZIP", {});

  ASSERT_EQ(Run({"C:\\FILES\\NEW\\GAME.ZIP/N"}).exitStatus, 0);
  EXPECT_EQ(Commands(),
            (std::vector<std::string>{
                Work() + "|PKUNZIP C:\\FILES\\NEW\\GAME.ZIP Desc.Sdi File_ID.Diz",
                Home() + "|rarize /a:3 /p:1,12,14,73 /f /k /e /N /d:ZTWORK\\NODE1\\AddDesc.Txt",
            }));

  // Without this the first run's commands would still be there and the check for no commands at
  // the end would fail.
  fs::remove(host.root() / "commands");
  ASSERT_EQ(Run({"C:\\FILES\\NEW\\GAME.EXE"}).exitStatus, 0);
  ASSERT_EQ(Run({"C:\\FILES\\ELSE\\GAME.ZIP"}).exitStatus, 2);  // in no area
  EXPECT_FALSE(fs::exists(host.root() / "commands"));
}

TEST_F(ComspecRunTest, AreaOutsideTheTableProcessesNothing) {
  // A described upload in area 1 would leave commands behind if a tail were wrongly taken for that
  // area.
  AddUpload("A.ZIP", {{"File_ID.Diz", "zip\r\n"}});
  // Named areas that are not there are the sysop's to know; 0.4 is area 0, no area at all.
  for (const char* tail : {"2", "-2", "0.4"}) {
    ASSERT_EQ(Run({tail}).exitStatus, tail == std::string("0.4") ? 0 : 2) << tail;
    // The interpreter appends to this file at each start, so its absence proves that no command
    // ran.
    EXPECT_FALSE(fs::exists(host.root() / "commands")) << tail;
  }
}

}  // namespace
}  // namespace descpull::testing
