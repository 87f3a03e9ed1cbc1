// The real binary's setup: an empty command line touches nothing, and setup errors (drive map,
// node number, area table, too few file handles, what is named but missing) end with status 2
// and their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/program_runs.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

const std::regex kOverflowReport(
    "\r\nOverflow in module DESCPULL at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

// The files below a folder, with their contents, to see that a run left them alone.
std::vector<std::pair<std::string, std::string>> FilesAndContents(const fs::path& root) {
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
  auto before = FilesAndContents(host.root());
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"   "},
        std::vector<std::string>{"", " ", ""}}) {
    testing::ProgramResult result = host.Run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(FilesAndContents(host.root()), before);
  }
}

TEST(ProgramTest, MalformedDriveMapIsASetupError) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\NEW\\"});
  auto before = FilesAndContents(host.root());
  // A line feed in the map must not split the complaint in two.
  for (std::string drives : {"C", "C=relative/path", "1=/tmp", "C\n=/tmp"}) {
    testing::ProgramResult result = host.Run({"ALL"}, {{"DESCPULL_DRIVES", drives}});
    EXPECT_EQ(result.exitStatus, 2) << drives;
    EXPECT_TRUE(result.output.starts_with("descpull: ")) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_TRUE(result.output.ends_with("\n"));
    EXPECT_EQ(FilesAndContents(host.root()), before);
  }
}

// A node number becomes part of the work directory's path, so only decimal digits are one. The
// upload named FILE_ID.DIZ stands where '1\..\..\..\UP' would lead, and must survive.
TEST(ProgramTest, NodeNumberOtherThanDigitsIsASetupError) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\UP\\"});
  host.WriteFile(host.MakeFolder("UP") / "FILE_ID.DIZ", "an upload\r\n");
  host.MakeFolder("BBS/ZTWORK/NODE1/A");
  auto before = FilesAndContents(host.root());
  for (std::string node :
       {"1\\..\\..\\..\\UP", "1/../../..", "1\\A", "x", "-1", " 1", "1 ", "+1"}) {
    testing::ProgramResult result = host.Run({"ALL"}, {{"ZTNODEID", node}});
    EXPECT_EQ(result.exitStatus, 2) << node;
    EXPECT_EQ(result.output,
              "descpull: ZTNODEID must be a node number of decimal digits, not '" + node + "'\n");
    EXPECT_EQ(FilesAndContents(host.root()), before) << node;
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
      {"no work directory", [](testing::HostTree& host) { fs::remove_all(host.home() / "ZTWORK"); },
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

// What the command line names and the run cannot find is a sysop's typo or a stale event: one
// line, status 2, nothing imported. A name that is no archive's is any upload the host reports,
// and stays quiet, as do area 0 (no area at all) and an empty area.
TEST(ProgramTest, NamedButMissingIsASetupError) {
  struct Case {
    std::string argument;
    std::string line;  // empty: a quiet run
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\NEW\\TYPO.ZIP", "archive C:\\FILES\\NEW\\TYPO.ZIP: no such file"},
      {"C:\\TEMP\\GAME.ZIP", "archive C:\\TEMP\\GAME.ZIP: no file area has its directory"},
      {"99", "area 99: not in the file-area table, which has 3 areas"},
      {"-2", "area -2: not in the file-area table, which has 3 areas"},
      // A line feed in the name must not split the line in two.
      {"C:\\TEMP\\A\nB.ZIP", "archive C:\\TEMP\\A?B.ZIP: no file area has its directory"},
      {"C:\\FILES\\NEW\\README.TXT", ""},
      {"0", ""},
      {"2", ""},
  };
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\NEW\\", "", "C:\\FILES\\OLD\\"});
  fs::path area = host.MakeFolder("FILES/NEW");
  testing::MakeZip(area / "GAME.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
  host.WriteFile(area / "README.TXT", "not an archive\r\n");
  testing::MakeZip(host.MakeFolder("TEMP") / "GAME.ZIP", {{"FILE_ID.DIZ", "elsewhere\r\n"}});
  fs::path log = host.root() / "run.log";
  for (const Case& c : cases) {
    fs::remove(log);
    testing::ProgramResult result = host.Run({c.argument}, {{"DESCPULL_LOG", log.string()}});
    std::string logged = testing::HostTree::ReadFile(log);
    if (c.line.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << c.argument;
      EXPECT_EQ(result.output, "") << c.argument;
      EXPECT_EQ(logged.find("not found"), std::string::npos) << logged;
    } else {
      EXPECT_EQ(result.exitStatus, 2) << c.argument;
      EXPECT_EQ(result.output, "descpull: " + c.line + "\n") << c.argument;
      EXPECT_NE(logged.find(" not found: " + c.line + "\n"), std::string::npos) << logged;
      EXPECT_NE(logged.find(" end, exit status 2: 0 archives seen,"), std::string::npos) << logged;
    }
  }
  EXPECT_TRUE(host.Imports().empty());
}

// With too few file handles the run cannot get as far as its table. Each limit runs out at
// another step (the search for the table, its copy; with fewer, the dynamic loader fails before
// the run starts), and each time the reason is the machine's, not a file or folder that is
// missing, also where the work folders are found in their parents' listings (lower case).
TEST(ProgramTest, TooFewFileHandlesAreNamedAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (its checks of memory open "
                  "a pipe), so under them these limits fail their checks, not the run";
#endif
  for (bool lowerCaseWork : {false, true}) {
    for (uint64_t limit : {4, 5}) {
      SCOPED_TRACE(::testing::Message()
                   << "limit " << limit << (lowerCaseWork ? ", lower case" : ""));
      testing::HostTree host;
      host.WriteAreaTable({"C:\\FILES\\"});
      if (lowerCaseWork) {
        std::filesystem::rename(host.home() / "ZTWORK" / "NODE1", host.home() / "ZTWORK" / "node1");
        std::filesystem::rename(host.home() / "ZTWORK", host.home() / "ztwork");
      }
      testing::MakeZip(host.MakeFolder("FILES") / "A.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
      testing::RunSetup setup{{"ALL"}, {}, host.root() / "out", std::nullopt};
      setup.fileHandleLimit = limit;
      testing::FinishedRun run =
          testing::WaitForRun(testing::StartDescpull(host, setup), setup.output);
      EXPECT_EQ(run.exitStatus, 2) << limit << ": " << run.output;
      EXPECT_TRUE(run.output.starts_with("descpull: ")) << limit << ": " << run.output;
      EXPECT_TRUE(run.output.ends_with(": Too many open files\n")) << limit << ": " << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
      EXPECT_TRUE(host.Imports().empty()) << limit;
    }
  }
}

TEST(ProgramTest, AreaNumberTooLargeStopsWithOverflow) {
  testing::HostTree host;
  host.WriteAreaTable({"C:\\FILES\\NEW\\"});
  testing::ProgramResult result = host.Run({"40000"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(std::regex_match(result.output, kOverflowReport)) << result.output;
}

}  // namespace
}  // namespace descpull
