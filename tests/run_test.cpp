/*
 * Checks how a run starts and how it ends when it cannot go on: the blank tail, the overflow stop,
 * the choice of home and work directories, and the setup errors. The RunTest and RunFailureTest
 * cases call the run's functions in this process over a DOS double, so they can see single
 * requests and their order. The ProgramTest cases start the program on a host tree and judge it by
 * exit status, output, log and the files left behind. Three statuses are told apart throughout: 0
 * for a run that finished or had nothing to do, 1 for a stopping failure, 2 for a setup that no
 * run can work with.
 */
#include "run/run.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "fsvc/fs_service_state.h"
#include "support/archives.h"
#include "support/host_tree.h"
#include "support/memory_dos.h"
#include "support/saved_process_state.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;
using testing::MemoryDos;

// The address differs between builds, so only its shape is fixed: two groups of four uppercase hex
// digits. Used with regex_match, which must cover the whole text, so anything printed before or
// after the report fails the test.
const std::regex kOverflowReport(
    "\r\nOverflow in module DESCPULL at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

// A name that was never requested gives requests.size(), so callers test for presence by comparing
// the result with the size.
size_t IndexOf(const std::vector<std::string>& requests, const std::string& name) {
  return std::find(requests.begin(), requests.end(), name) - requests.begin();
}

TEST(RunTest, EmptyTailTouchesNothing) {
  // A carriage return ends the tail, so in the last case ALL stands behind the end and must not
  // start a run.
  for (std::string tail : {"", "    ", "\r", "  \rALL"}) {
    MemoryDos dos;
    EXPECT_EQ(RunDescpull(dos, tail), 0);
    EXPECT_TRUE(dos.requests.empty()) << "tail '" << tail << "' reached " << dos.requests[0];
  }
}

// The console stays the host's: a run without a table says why on standard error alone.
TEST(RunTest, ClearsTheScreenFirstAndTellsAMissingTableOnStandardError) {
  MemoryDos dos;
  EXPECT_EQ(RunDescpull(dos, "ALL"), 2);
  ASSERT_FALSE(dos.requests.empty());
  EXPECT_EQ(dos.requests.front(), "ClearScreen");
  EXPECT_EQ(dos.console, "");
  // The current directory here is the root, whose path already ends in a backslash; the home
  // directory adds its own, so the message shows two.
  EXPECT_EQ(dos.errors, "no file-area table: no FileArea.Dat in C:\\\\\n");
}

// A real drive with a file-area table, whose console is recorded and may claim a terminal.
class ConsoleRecordingDos : public testing::ScriptedDos {
 public:
  explicit ConsoleRecordingDos(Dos& inner) : ScriptedDos(inner) {}
  void WriteConsole(std::string_view text) override { console += text; }
  bool ConsoleIsInteractive() override { return interactive; }
  // Keeps the state at the moment of waiting, because both the console and the request list go on
  // growing afterwards. Without this copy a test could not tell whether the files were closed
  // before the key or after it.
  void WaitForKey() override {
    waitedAfter = console;
    closedBeforeKey = IndexOf(Functions(), "close-all") < Functions().size();
  }

  bool interactive = false;
  std::string console;
  std::optional<std::string> waitedAfter;  // the console's text when the key was awaited
  bool closedBeforeKey = false;
};

// The order of the members matters: the environment is saved before the constructor's body clears
// ZTNODEID, and the drive must exist before the recording wrapper takes a reference to its DOS.
// With no node number the work directory is ZTWORK\NODE, the folder made here.
class RunFailureTest : public ::testing::Test {
 protected:
  RunFailureTest() {
    unsetenv("ZTNODEID");
    drive.MakeFolder("BBS/ZTWORK/NODE");
    drive.WriteFile("BBS/FileArea.Dat", testing::AreaRecord("C:\\FILES\\"));
  }
  testing::SavedProcessState saved{{"ZTNODEID", "COMSPEC"}};
  testing::TempDrive drive;
  ConsoleRecordingDos dos{drive.dos()};
};

TEST_F(RunFailureTest, StoppingFailureIsReportedAndEndsWithStatusOne) {
  // An area number is held in a signed 16-bit integer, whose top is 32767, so 40000 overflows.
  EXPECT_EQ(RunDescpull(dos, "40000"), 1);
  EXPECT_TRUE(std::regex_match(dos.console, kOverflowReport)) << dos.console;
  EXPECT_LT(IndexOf(dos.Functions(), "close-all"), dos.Functions().size());
  EXPECT_FALSE(dos.waitedAfter) << "nobody is watching";
  EXPECT_TRUE(dos.openHandles().empty());
}

TEST_F(RunFailureTest, InteractiveConsoleWaitsForAKeyAfterClosingFiles) {
  dos.interactive = true;
  // The fraction is rounded, not dropped: 32767.5 becomes 32768, one past the top. Cut to 32767 it
  // would fit and no report would come.
  EXPECT_EQ(RunDescpull(dos, "32767.5"), 1);
  const std::string prompt = "\r\nHit any key to return to system";
  ASSERT_TRUE(dos.waitedAfter);
  ASSERT_TRUE(dos.waitedAfter->ends_with(prompt)) << *dos.waitedAfter;
  // With the prompt taken off the end, what is left must be the overflow report and nothing else.
  EXPECT_TRUE(std::regex_match(dos.waitedAfter->substr(0, dos.waitedAfter->size() - prompt.size()),
                               kOverflowReport));
  // After the key only a line end is written, so the host's next output starts on a fresh line.
  EXPECT_EQ(dos.console, *dos.waitedAfter + "\r\n");
  EXPECT_TRUE(dos.closedBeforeKey);
}

TEST(RunTest, DirectoriesComeFromTheCurrentDriveAndTheNodeNumber) {
  struct Case {
    char drive;
    std::string startDir;
    std::optional<std::string> node;
    std::string homeDir;
    std::string workDir;
  };
  // The home directory is absolute and ends in a backslash, while the work directory is relative
  // to it and has none. The root start gives the doubled backslash again, and the unset and the
  // empty node number must both give the bare NODE.
  const std::vector<Case> cases = {
      {'C', "BBS", "3", "C:\\BBS\\", "ZTWORK\\NODE3"},
      {'C', "", "3", "C:\\\\", "ZTWORK\\NODE3"},
      {'D', "host/bbs", "12", "D:\\HOST\\BBS\\", "ZTWORK\\NODE12"},
      {'C', "BBS", std::nullopt, "C:\\BBS\\", "ZTWORK\\NODE"},
      {'C', "BBS", "", "C:\\BBS\\", "ZTWORK\\NODE"},
  };
  testing::SavedProcessState saved({"ZTNODEID", "ztnodeid"});
  // It stays set through all the cases: a lookup that ignored case would turn the two without a
  // number into NODE9.
  setenv("ztnodeid", "9", 1);  // the name is matched with its case
  for (const Case& c : cases) {
    if (c.node) setenv("ZTNODEID", c.node->c_str(), 1);
    else unsetenv("ZTNODEID");
    testing::TempDrive drive(c.drive, c.startDir);
    // Each case has a drive of its own, so the file service is pointed at it before the
    // directories are looked up.
    FsAttachPlatform(drive.dos());
    RunContext run(drive.dos());
    FindRunDirectories(run);
    EXPECT_EQ(run.homeDir, c.homeDir);
    EXPECT_EQ(run.workDir, c.workDir);
    EXPECT_EQ(run.workPrefix, c.workDir + "\\");
  }
}

// The files below a folder, with their contents, to see that a run left them alone.
std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& root) {
  // Sorted, since directory iteration promises no order and two snapshots are compared element by
  // element. Folders are listed with empty contents, so one that appears or vanishes shows too;
  // times are not compared.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string contents = entry.is_regular_file() ? testing::HostTree::ReadFile(entry.path()) : "";
    entries.emplace_back(entry.path().string(), contents);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(ProgramTest, EmptyTailExitsAtOnce) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\NEW\\"});
  auto before = Snapshot(host.root());
  // Several blank arguments must count as an empty tail just as no arguments do.
  for (std::vector<std::string> arguments : {std::vector<std::string>{},
                                             std::vector<std::string>{"   "},
                                             std::vector<std::string>{"", " ", ""}}) {
    testing::ProgramResult result = host.Run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(Snapshot(host.root()), before);
  }
}

TEST(ProgramTest, MalformedDriveMapIsASetupError) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\NEW\\"});
  auto before = Snapshot(host.root());
  // One entry without a path, one whose path is not absolute, and one whose drive is not a letter.
  for (std::string drives : {"C", "C=relative/path", "1=/tmp"}) {
    testing::ProgramResult result = host.Run({"ALL"}, {{"DESCPULL_DRIVES", drives}});
    EXPECT_EQ(result.exitStatus, 2) << drives;
    EXPECT_TRUE(result.output.starts_with("descpull: ")) << result.output;
    // Together with the check for a final newline, a count of one means the message is exactly one
    // line.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_TRUE(result.output.ends_with("\n"));
    EXPECT_EQ(Snapshot(host.root()), before);
  }
}

// A node number becomes part of the work directory's path, so only decimal digits are one. The
// upload named FILE_ID.DIZ stands where '1\..\..\..\UP' would lead, and must survive.
TEST(ProgramTest, NodeNumberOtherThanDigitsIsASetupError) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\UP\\"});
  host.WriteFile(host.MakeFolder("UP") / "FILE_ID.DIZ", "an upload\r\n");
  // With this folder in place '1\A' would name a real work directory, so its refusal comes from
  // the digits rule and not from a missing path.
  host.MakeFolder("BBS/ZTWORK/NODE1/A");
  auto before = Snapshot(host.root());
  // From ZTWORK\NODE1 below BBS, three steps up reach the root, and UP is then the upload folder.
  // The signed and padded numbers are ones a lenient number parser would take.
  for (std::string node : {"1\\..\\..\\..\\UP", "1/../../..", "1\\A", "x", "-1", " 1", "1 ", "+1"}) {
    testing::ProgramResult result = host.Run({"ALL"}, {{"ZTNODEID", node}});
    EXPECT_EQ(result.exitStatus, 2) << node;
    EXPECT_EQ(result.output, "descpull: ZTNODEID must be a node number of decimal digits, not '" +
                                 node + "'\n");
    EXPECT_EQ(Snapshot(host.root()), before) << node;
  }
  EXPECT_TRUE(host.Imports().empty());
}

// An empty ZTNODEID, as a missing one, gives the work directory ZTWORK\NODE, as it always did.
TEST(ProgramTest, MissingNodeNumberUsesTheBareNodeFolder) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\"});
  testing::MakeZip(host.MakeFolder("FILES") / "A.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
  host.MakeFolder("BBS/ZTWORK/NODE");
  testing::ProgramResult result = host.Run({"ALL"}, {{"ZTNODEID", ""}});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  ASSERT_EQ(host.Imports().size(), 1u);
  EXPECT_EQ(host.Imports()[0].arguments.back(), "/d:ZTWORK\\NODE\\AddDesc.Txt");
}

// A run that cannot see the areas did nothing, and says so: exit status 2 and one line.
TEST(ProgramTest, AreaTableThatCannotBeHadIsASetupError) {
  struct Case {
    std::string what;
    std::function<void(testing::HostTree&)> spoil;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no table", [](testing::HostTree& host) { fs::remove(host.home() / "FileArea.Dat"); },
       "descpull: no file-area table: no FileArea.Dat in C:\\BBS\\\n"},
      {"no work directory",
       [](testing::HostTree& host) { fs::remove_all(host.home() / "ZTWORK"); },
       "descpull: no file-area table: FileArea.Dat cannot be copied to "
       "C:\\BBS\\ZTWORK\\NODE1\\FArea.Dat: Path not found\n"},
      {"unreadable table",
       [](testing::HostTree& host) {
         fs::permissions(host.home() / "FileArea.Dat", fs::perms::none);
       },
       "descpull: no file-area table: FileArea.Dat cannot be copied to "
       "C:\\BBS\\ZTWORK\\NODE1\\FArea.Dat: Path/File access error\n"},
  };
  for (const Case& c : cases) {
    testing::HostTree host;
    host.WriteAreaTable({"C:\\FILES\\"});
    if (c.what == "unreadable table" && geteuid() == 0) continue;  // root reads it all the same
    c.spoil(host);
    fs::path log = host.root() / "run.log";
    testing::ProgramResult result = host.Run({"ALL"}, {{"DESCPULL_LOG", log.string()}});
    EXPECT_EQ(result.exitStatus, 2) << c.what;
    EXPECT_EQ(result.output, c.line) << c.what;
    std::string logged = testing::HostTree::ReadFile(log);
    // Drops the 10 characters of "descpull: " in front and the newline at the end, 11 in all,
    // because the log holds the message without them.
    EXPECT_NE(logged.find(c.line.substr(10, c.line.size() - 11)), std::string::npos) << logged;
    EXPECT_NE(logged.find("end, exit status 2"), std::string::npos) << logged;
  }
}

// A setup error found before the run starts is logged as well.
TEST(ProgramTest, MalformedDriveMapIsLogged) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\"});
  fs::path log = host.root() / "run.log";
  testing::ProgramResult result =
      host.Run({"ALL"}, {{"DESCPULL_DRIVES", "C"}, {"DESCPULL_LOG", log.string()}});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(testing::HostTree::ReadFile(log).find(" setup error: "), std::string::npos);
}

TEST(ProgramTest, AreaNumberTooLargeStopsWithOverflow) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\NEW\\"});
  testing::ProgramResult result = host.Run({"40000"});
  EXPECT_EQ(result.exitStatus, 1);
  // The match covers the whole output, so it also shows that no key prompt follows when the output
  // is captured.
  EXPECT_TRUE(std::regex_match(result.output, kOverflowReport)) << result.output;
}

}  // namespace
}  // namespace descpull
