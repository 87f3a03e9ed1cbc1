/*
 * Checks what a run reports and returns, and how its directories are chosen, against substitute
 * DOS services. Cases that need no drive use MemoryDos, which keeps the requests and the output
 * texts. Cases that must get past the file-area table use RunFailureTest, whose
 * ConsoleRecordingDos wraps a temporary drive and catches the console text and the wait for a key.
 * ZTNODEID belongs to the whole process, so the tests that change it construct a SavedProcessState
 * first.
 */
#include "run/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

// Used with regex_match, so the report must be the entire text given; the address may be whatever
// the run produced.
const std::regex kOverflowReport(
    "\r\nOverflow in module DESCPULL at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

// Gives the first position, or requests.size() when the name is absent, so "less than size()"
// means that the call was made.
size_t IndexOf(const std::vector<std::string>& requests, const std::string& name) {
  return std::find(requests.begin(), requests.end(), name) - requests.begin();
}

TEST(RunTest, EmptyTailTouchesNothing) {
  // The last tail shows that text after a carriage return does not count: "ALL" behind it starts
  // nothing.
  for (std::string tail : {"", "    ", "\r", "  \rALL"}) {
    MemoryDos dos;
    EXPECT_EQ(RunDescpull(dos, tail), 0);
    // The message is evaluated just when the check fails, so requests[0] is not read from an empty
    // vector.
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
  // The literal ends in two backslashes and a line feed: a run in the root has the home directory
  // "C:" with two backslashes, as the directories test below also expects.
  EXPECT_EQ(dos.errors, "no file-area table: no FileArea.Dat in C:\\\\\n");
}

// A real drive with a file-area table, whose console is recorded and may claim a terminal.
class ConsoleRecordingDos : public testing::ScriptedDos {
 public:
  explicit ConsoleRecordingDos(Dos& inner) : ScriptedDos(inner) {}
  void WriteConsole(std::string_view text) override { console += text; }
  bool ConsoleIsInteractive() override { return interactive; }
  void WaitForKey() override {
    // Copies the console text at this moment, so later output can be told apart, and returns at
    // once so that the test does not block.
    waitedAfter = console;
    closedBeforeKey = IndexOf(Functions(), "close-all") < Functions().size();
  }

  bool interactive = false;
  std::string console;
  std::optional<std::string> waitedAfter;  // the console's text when the key was awaited
  bool closedBeforeKey = false;
};

class RunFailureTest : public ::testing::Test {
 protected:
  RunFailureTest() {
    unsetenv("ZTNODEID");
    drive.MakeFolder("BBS/ZTWORK/NODE");
    drive.WriteFile("BBS/FileArea.Dat", testing::AreaRecord("C:\\FILES\\"));
  }
  // Declaration order matters: the state is saved before the constructor's body unsets ZTNODEID,
  // and the drive exists before dos wraps its services.
  testing::SavedProcessState saved{{"ZTNODEID", "COMSPEC"}};
  testing::TempDrive drive;
  ConsoleRecordingDos dos{drive.dos()};
};

TEST_F(RunFailureTest, StoppingFailureIsReportedAndEndsWithStatusOne) {
  EXPECT_EQ(RunDescpull(dos, "40000"), 1);
  EXPECT_TRUE(std::regex_match(dos.console, kOverflowReport)) << dos.console;
  EXPECT_LT(IndexOf(dos.Functions(), "close-all"), dos.Functions().size());
  EXPECT_FALSE(dos.waitedAfter) << "nobody is watching";
  EXPECT_TRUE(dos.openHandles().empty());
}

TEST_F(RunFailureTest, InteractiveConsoleWaitsForAKeyAfterClosingFiles) {
  dos.interactive = true;
  // 32767.5 is just above 32767, the largest signed 16-bit value, and must overflow as 40000 does.
  EXPECT_EQ(RunDescpull(dos, "32767.5"), 1);
  const std::string prompt = "\r\nHit any key to return to system";
  ASSERT_TRUE(dos.waitedAfter);
  // Stops the test if the prompt is missing, since the substr below subtracts its length from the
  // text's.
  ASSERT_TRUE(dos.waitedAfter->ends_with(prompt)) << *dos.waitedAfter;
  EXPECT_TRUE(std::regex_match(dos.waitedAfter->substr(0, dos.waitedAfter->size() - prompt.size()),
                               kOverflowReport));
  // After the key, one line end is all that may still be written.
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
  // An unset node number and an empty one must both give a plain NODE folder.
  const std::vector<Case> cases = {
      {'C', "BBS", "3", "C:\\BBS\\", "ZTWORK\\NODE3"},
      {'C', "", "3", "C:\\\\", "ZTWORK\\NODE3"},
      {'D', "host/bbs", "12", "D:\\HOST\\BBS\\", "ZTWORK\\NODE12"},
      {'C', "BBS", std::nullopt, "C:\\BBS\\", "ZTWORK\\NODE"},
      {'C', "BBS", "", "C:\\BBS\\", "ZTWORK\\NODE"},
  };
  testing::SavedProcessState saved({"ZTNODEID", "ztnodeid"});
  setenv("ztnodeid", "9", 1);  // the name is matched with its case
  for (const Case& c : cases) {
    if (c.node)
      setenv("ZTNODEID", c.node->c_str(), 1);
    else
      unsetenv("ZTNODEID");
    testing::TempDrive drive(c.drive, c.startDir);
    // The drive lives for one pass of the loop, so the file service is attached to the new one
    // before the directories are looked for.
    FsAttachPlatform(drive.dos());
    RunContext run(drive.dos());
    FindRunDirectories(run);
    EXPECT_EQ(run.homeDir, c.homeDir);
    EXPECT_EQ(run.workDir, c.workDir);
    EXPECT_EQ(run.workPrefix, c.workDir + "\\");
  }
}

}  // namespace
}  // namespace descpull
