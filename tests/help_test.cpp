#include "run/usage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;
using testing::HostTree;

TEST(UsageTest, AnswersOnlyWholeTails) {
  for (std::string tail : {"--help", "-h", "/?"}) {
    std::optional<std::string> text = UsageOrVersion(tail);
    ASSERT_TRUE(text) << tail;
    EXPECT_EQ(text->rfind("Usage: descpull", 0), 0u) << tail;
  }
  EXPECT_EQ(UsageOrVersion("--version"), "descpull " DESCPULL_VERSION "\n");

  for (std::string tail : {"", "HELP", "help", "-H", "-H X", "-h X", "--HELP", " --help",
                           "--help ", "/?/T", "/? 1", "?", "--version 1", "-V"})
    EXPECT_FALSE(UsageOrVersion(tail)) << "'" << tail << "'";
}

// Every path below the root with its size and time, so that any change shows.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string state = std::to_string(entry.last_write_time().time_since_epoch().count());
    if (entry.is_regular_file()) state += " " + std::to_string(entry.file_size());
    entries[entry.path().string()] = state;
  }
  return entries;
}

// A tree where any run of an area does something that can be seen: area 1 holds a described
// upload, so its import runs.
class HelpRunTest : public ::testing::Test {
 protected:
  HelpRunTest() {
    tree.WriteAreaTable({"C:\\FILES\\"});
    testing::MakeZip(tree.MakeFolder("FILES") / "GAME.ZIP", {{"FILE_ID.DIZ", "A game\r\n"}});
  }
  HostTree tree;
};

TEST_F(HelpRunTest, HelpAndVersionExitZeroAndTouchNothing) {
  const std::map<std::string, std::string> before = Snapshot(tree.driveC());
  const std::vector<std::vector<std::string>> requests = {
      {"--help"}, {"-h"}, {"/?"}, {"--version"}};
  for (const std::vector<std::string>& arguments : requests) {
    // Even a drive map that no run could start with does not stand in the way.
    for (const std::string& drives : {"C=" + tree.driveC().string(), std::string("no drive map")}) {
      testing::ProgramResult result = tree.Run(arguments, {{"DESCPULL_DRIVES", drives}});
      EXPECT_EQ(result.exitStatus, 0) << arguments[0] << " with " << drives;
      EXPECT_EQ(result.output, *UsageOrVersion(arguments[0])) << arguments[0];
    }
  }
  EXPECT_EQ(Snapshot(tree.driveC()), before);
  EXPECT_TRUE(tree.Imports().empty());
}

TEST_F(HelpRunTest, OtherTailsKeepTheirMeaning) {
  // Words beside a help word make a run: here one that selects area 1 and imports it.
  const std::vector<std::vector<std::string>> areaRuns = {
      {"--help/1"}, {"-h", "/1"}, {"/?/1"}, {"--version/1"}, {"HELP/1"}};
  for (size_t run = 0; run < areaRuns.size(); ++run) {
    testing::ProgramResult result = tree.Run(areaRuns[run]);
    EXPECT_EQ(result.exitStatus, 0) << areaRuns[run][0];
    EXPECT_EQ(result.output, "") << areaRuns[run][0];
    ASSERT_EQ(tree.Imports().size(), run + 1) << areaRuns[run][0];
    EXPECT_EQ(tree.Imports().back().arguments.front(), "/a:1") << areaRuns[run][0];
  }

  // Tails that only look like a request for help reach the platform's setup, which rejects this
  // drive map; a help request would not have looked at it.
  const std::vector<std::vector<std::string>> otherTails = {
      {"HELP"}, {"-H"}, {"-H", "X"}, {"-h", "x"}, {"--HELP"}, {"--help", "x"}, {"?"}};
  for (const std::vector<std::string>& arguments : otherTails) {
    testing::ProgramResult result = tree.Run(arguments, {{"DESCPULL_DRIVES", "no drive map"}});
    EXPECT_EQ(result.exitStatus, 2) << arguments[0];
    EXPECT_EQ(result.output.rfind("descpull: ", 0), 0u) << result.output;
  }
}

}  // namespace
}  // namespace descpull
