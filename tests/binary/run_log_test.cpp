#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/program_runs.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;
using testing::HostTree;
using testing::ProgramResult;

// Runs see a zone ten hours east of UTC, so a stamp in UTC would not pass for local time.
constexpr const char* kZone = "LOG-10";
constexpr std::time_t kZoneOffset = 10 * 3600;

std::string StampAt(std::time_t utc) {
  std::time_t local = utc + kZoneOffset;
  std::tm fields{};
  gmtime_r(&local, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
  return std::string(text) + "+10:00";
}

struct LogLine {
  std::string stamp;
  std::string node;
  std::string event;
};

// Every line must be a whole, stamped event ending in a line feed.
std::vector<LogLine> ReadLog(const fs::path& log) {
  static const std::regex kLine(
      "(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{2}:\\d{2}) node (\\S+) (.*)");
  std::string text = HostTree::ReadFile(log);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
  std::vector<LogLine> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    std::smatch parts;
    if (!std::regex_match(line, parts, kLine)) {
      ADD_FAILURE() << "not a stamped event: '" << line << "'";
      continue;
    }
    lines.push_back({parts[1], parts[2], parts[3]});
  }
  return lines;
}

// What varies from run to run: the place of a stopping failure, which moves with the code, and
// the time a run took, which ends its last line.
const std::regex kAddress(" at address [0-9A-F]{4}:[0-9A-F]{4}$");
const std::regex kTimeTaken(", [0-9]+\\.[0-9]{2} s$");

std::string WithoutVarying(const std::string& event) {
  return std::regex_replace(std::regex_replace(event, kAddress, ""), kTimeTaken, "");
}

std::vector<std::string> Events(const std::vector<LogLine>& lines) {
  std::vector<std::string> events;
  for (const LogLine& line : lines) events.push_back(WithoutVarying(line.event));
  return events;
}

// The sums a run without archives ends on.
const std::string kNothingDone =
    ": 0 archives seen, 0 described, 0 areas imported, 0 imports failed";

// Five areas, one of each kind: uploads with and without a description, an empty directory
// entry, a folder without files, a folder with no archive, a single-line description.
class RunLogTest : public ::testing::Test {
 protected:
  RunLogTest() {
    tree.WriteAreaTable({"C:\\FILES\\GAMES\\", "", "C:\\FILES\\EMPTY\\", "C:\\FILES\\DOCS\\",
                         "C:\\FILES\\TOOLS\\"});
    fs::path games = tree.MakeFolder("FILES/GAMES");
    testing::MakeZip(games / "GAME.ZIP",
                     {{"DESC.SDI", "Game 1.0\r\n"}, {"FILE_ID.DIZ", "A game\r\n\r\nfor two\r\n"}});
    testing::MakeZip(games / "NODESC.ZIP", {{"README.TXT", "no description\r\n"}});
    tree.WriteFile(games / "NOTES.TXT", "not an upload\r\n");
    tree.MakeFolder("FILES/EMPTY");
    tree.WriteFile(tree.MakeFolder("FILES/DOCS") / "GUIDE.TXT", "a guide\r\n");
    testing::MakeZip(tree.MakeFolder("FILES/TOOLS") / "TOOL.ZIP", {{"Desc.Sdi", "A tool\r\n"}});
  }

  ProgramResult RunLogged(const std::vector<std::string>& arguments,
                          std::map<std::string, std::string> environment = {}) {
    environment.emplace("DESCPULL_LOG", log.string());
    environment.emplace("TZ", kZone);
    return tree.Run(arguments, environment);
  }

  HostTree tree;
  fs::path log = tree.root() / "descpull.log";
};

TEST_F(RunLogTest, AllRunRecordsEveryEventStampedWithLocalTimeAndNode) {
  std::string earliest = StampAt(std::time(nullptr));
  ProgramResult result = RunLogged({"all"});
  std::string latest = StampAt(std::time(nullptr));
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  ASSERT_EQ(tree.Imports().size(), 2u);

  std::vector<LogLine> lines = ReadLog(log);
  const std::string import = " /p:1,12,14,73 /f /k /e /d:ZTWORK\\NODE1\\AddDesc.Txt";
  EXPECT_EQ(Events(lines), (std::vector<std::string>{
                               "start ALL",
                               "archive C:\\FILES\\GAMES\\GAME.ZIP: 3 description lines",
                               "archive C:\\FILES\\GAMES\\NODESC.ZIP: no description",
                               "import rarize /a:1" + import,
                               "area 2 skipped: empty directory entry",
                               "area 3 skipped: no files",
                               "area 4 skipped: nothing described",
                               "archive C:\\FILES\\TOOLS\\TOOL.ZIP: 1 description line",
                               "import rarize /a:5" + import,
                               "end, exit status 0: 3 archives seen, 2 described, "
                               "2 areas imported, 0 imports failed",
                           }));
  EXPECT_TRUE(std::regex_search(lines.back().event, kTimeTaken)) << lines.back().event;
  for (const LogLine& line : lines) {
    EXPECT_EQ(line.node, "1");
    EXPECT_GE(line.stamp, earliest);
    EXPECT_LE(line.stamp, latest);
  }
}

// No tool can read an encrypted member without its password either: the log says why the
// archive has no description, which only the reader in process can tell.
TEST_F(RunLogTest, EncryptedMemberIsNamedAsTheReason) {
  testing::MakeZip(tree.MakeFolder("FILES/GAMES") / "LOCKED.ZIP", {{"FILE_ID.DIZ", "A secret\r\n"}},
                   testing::Packing::kCompressed, "secret");
  ProgramResult result = RunLogged({"C:\\FILES\\GAMES\\LOCKED.ZIP"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  std::vector<std::string> events = Events(ReadLog(log));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1],
            "archive C:\\FILES\\GAMES\\LOCKED.ZIP: no description (File_ID.Diz is encrypted)");
}

TEST_F(RunLogTest, EventsOfRunsThatEndOtherwise) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string node;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {{"40000"},
       {},
       "1",
       {"start 40000", "stopped: Overflow", "end, exit status 1" + kNothingDone}},
      {{"9"},
       {},
       "1",
       {"start 9", "not found: area 9: not in the file-area table, which has 5 areas",
        "end, exit status 2" + kNothingDone}},
      {{"C:\\FILES\\GAMES\\GAME.TXT"},
       {},
       "1",
       {"start C:\\FILES\\GAMES\\GAME.TXT",
        "archive C:\\FILES\\GAMES\\GAME.TXT skipped: not a ZIP, ARJ or LZH name",
        "end, exit status 0" + kNothingDone}},
      {{"c:\\elsewhere\\game.zip"},
       {},
       "1",
       {"start C:\\ELSEWHERE\\GAME.ZIP",
        "not found: archive C:\\ELSEWHERE\\GAME.ZIP: no file area has its directory",
        "end, exit status 2" + kNothingDone}},
      // A line feed in the tail must not split an event over two lines.
      {{"C:\\UP\\A\nB.ZIP"},
       {},
       "1",
       {"start C:\\UP\\A?B.ZIP",
        "not found: archive C:\\UP\\A?B.ZIP: no file area has its directory",
        "end, exit status 2" + kNothingDone}},
      // Without a node number the work directory is ZTWORK\NODE, which does not exist.
      {{"ALL"},
       {{"ZTNODEID", ""}},
       "?",
       {"start ALL",
        "no file-area table: FileArea.Dat cannot be copied to C:\\BBS\\ZTWORK\\NODE\\FArea.Dat: "
        "Path not found",
        "end, exit status 2" + kNothingDone}},
      // A node number is digits: anything else could lead the work directory anywhere.
      {{"ALL"},
       {{"ZTNODEID", "1\\..\\..\\..\\UP"}},
       "1\\..\\..\\..\\UP",
       {"start ALL",
        "setup error: ZTNODEID must be a node number of decimal digits, not "
        "'1\\..\\..\\..\\UP'",
        "end, exit status 2" + kNothingDone}},
  };
  for (const Case& test : cases) {
    fs::remove(log);
    RunLogged(test.arguments, test.environment);
    std::vector<LogLine> lines = ReadLog(log);
    EXPECT_EQ(Events(lines), test.events) << test.arguments[0];
    for (const LogLine& line : lines) EXPECT_EQ(line.node, test.node) << test.arguments[0];
  }
}

TEST_F(RunLogTest, RunsAppendToTheLog) {
  RunLogged({"4"});
  RunLogged({"2"});
  EXPECT_EQ(Events(ReadLog(log)), (std::vector<std::string>{
                                      "start 4",
                                      "area 4 skipped: nothing described",
                                      "end, exit status 0" + kNothingDone,
                                      "start 2",
                                      "area 2 skipped: empty directory entry",
                                      "end, exit status 0" + kNothingDone,
                                  }));
}

// The run is in the work directory while an extractor runs, and a failure there is logged from
// there; a relative log name still means the one file beside where the program was started.
TEST_F(RunLogTest, RelativeLogNameIsTakenFromTheStartingDirectory) {
  const std::string longDir = "C:\\" + std::string(120, 'D') + "\\";
  tree.WriteAreaTable({longDir});
  ProgramResult result = RunLogged({longDir + "A.ZIP"}, {{"DESCPULL_LOG", "node.log"}});
  ASSERT_EQ(result.exitStatus, 1) << result.output;  // the extractor's command is too long

  EXPECT_EQ(
      Events(ReadLog(tree.home() / "node.log")),
      (std::vector<std::string>{"start " + longDir + "A.ZIP", "stopped: Illegal function call",
                                "end, exit status 1" + kNothingDone}));
  EXPECT_FALSE(fs::exists(tree.home() / "ZTWORK" / "NODE1" / "node.log"));
}

TEST_F(RunLogTest, UnwritableLogLeavesTheRunAsItIs) {
  // A directory, a missing folder, a full disk, and a FIFO that nobody reads, which must not
  // hold the run up.
  const fs::path fifo = tree.root() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::vector<std::string> unwritable = {tree.root().string(),
                                               (tree.root() / "missing" / "x.log").string(),
                                               "/dev/full", fifo.string()};
  for (std::string tail : {"ALL", "40000", "C:\\FILES\\TOOLS\\TOOL.ZIP"}) {
    size_t before = tree.Imports().size();
    ProgramResult plain = tree.Run({tail});
    size_t plainImports = tree.Imports().size() - before;
    for (const std::string& path : unwritable) {
      before = tree.Imports().size();
      ProgramResult logged = tree.Run({tail}, {{"DESCPULL_LOG", path}});
      EXPECT_EQ(logged.exitStatus, plain.exitStatus) << tail << " logged to " << path;
      EXPECT_EQ(logged.output, plain.output) << tail << " logged to " << path;
      EXPECT_EQ(tree.Imports().size() - before, plainImports) << tail << " logged to " << path;
    }
  }
}

struct SocketRun {
  pid_t pid = -1;
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;  // what came through the socket
};

// Runs descpull with standard error on a Unix socket, as a systemd service's journal gives it,
// and standard output in a file of its own. underJournal sets JOURNAL_STREAM to the socket's
// device and inode, as systemd does.
SocketRun RunWithStandardErrorOnSocket(const HostTree& tree,
                                       const std::vector<std::string>& arguments,
                                       std::map<std::string, std::string> environment,
                                       bool underJournal = false) {
  const fs::path output = tree.root() / "stdout";
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  struct stat socketStatus {};
  if (underJournal && fstat(ends[1], &socketStatus) == 0)
    environment["JOURNAL_STREAM"] =
        std::to_string(socketStatus.st_dev) + ":" + std::to_string(socketStatus.st_ino);

  SocketRun run;
  run.pid =
      testing::StartProgram({HostTree::RunArguments(arguments), tree.home(),
                             tree.RunEnvironment(environment), output, std::nullopt, ends[1]});
  close(ends[1]);
  char block[4096];
  for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;)
    run.standardError.append(block, static_cast<size_t>(got));
  close(ends[0]);
  testing::FinishedRun finished = testing::WaitForRun(run.pid, output);
  run.exitStatus = finished.exitStatus;
  run.standardOutput = finished.output;
  return run;
}

// With DESCPULL_LOG=-, every event is a line in the syslog form on standard error, with the
// level that tells a journal reader what needs a look; standard output gets none of it.
TEST_F(RunLogTest, DashLogsToStandardErrorEvenWhenItIsASocket) {
  struct Case {
    std::string tail;
    std::vector<std::string> lines;  // level and event, after "descpull[PID]: "; or a plain line
  };
  const std::vector<Case> cases = {
      {"4",
       {"info: node 1 start 4", "info: node 1 area 4 skipped: nothing described",
        "info: node 1 end, exit status 0" + kNothingDone}},
      {"9",
       {"info: node 1 start 9",
        "error: node 1 not found: area 9: not in the file-area table, which has 5 areas",
        "error: node 1 end, exit status 2" + kNothingDone}},
      {"C:\\FILES\\TOOLS\\TOOL.ZIP",
       {"info: node 1 start C:\\FILES\\TOOLS\\TOOL.ZIP",
        "info: node 1 archive C:\\FILES\\TOOLS\\TOOL.ZIP: 1 description line",
        "info: node 1 import rarize /a:5 /p:1,12,14,73 /f /k /e /d:ZTWORK\\NODE1\\AddDesc.Txt",
        "info: node 1 end, exit status 0: 1 archive seen, 1 described, 1 area imported, "
        "0 imports failed"}},
      {"C:\\FILES\\GAMES\\GAME.TXT",
       {"info: node 1 start C:\\FILES\\GAMES\\GAME.TXT",
        "warning: node 1 archive C:\\FILES\\GAMES\\GAME.TXT skipped: not a ZIP, ARJ or LZH name",
        "info: node 1 end, exit status 0" + kNothingDone}},
      {"40000",
       {"info: node 1 start 40000", "error: node 1 stopped: Overflow",
        "error: node 1 end, exit status 1" + kNothingDone}},
  };
  for (const Case& test : cases) {
    SocketRun run = RunWithStandardErrorOnSocket(tree, {test.tail}, {{"DESCPULL_LOG", "-"}});
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(run.exitStatus, test.tail == "40000" ? 1
                              : test.tail == "9"   ? 2
                                                   : 0)
        << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find("node 1"), std::string::npos) << run.standardOutput;

    const std::string prefix = "descpull[" + std::to_string(run.pid) + "]: ";
    ASSERT_TRUE(run.standardError.ends_with("\n")) << run.standardError;
    std::vector<std::string> lines;
    std::istringstream stream(run.standardError);
    for (std::string line; std::getline(stream, line);) {
      if (line.starts_with("descpull: ")) {
        lines.push_back(line);  // the run's own line for whoever started it
        continue;
      }
      ASSERT_TRUE(line.starts_with(prefix)) << line;
      lines.push_back(WithoutVarying(line.substr(prefix.size())));
    }
    EXPECT_EQ(lines, test.lines) << test.tail;
  }
  EXPECT_FALSE(fs::exists(tree.home() / "-"));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(WithoutVarying(line));
  return lines;
}

// Under systemd every line on standard error starts with its syslog priority, whether it is an
// event of the log or the line that tells whoever started the run; and no message comes twice.
TEST_F(RunLogTest, UnderTheJournalEveryLineCarriesItsPriorityOnce) {
  // The import into area 1 fails; the other areas import as before.
  const fs::path bin = tree.root() / "bin";
  fs::rename(bin / "rarize", bin / "rarize.real");
  tree.WriteFile(bin / "rarize",
                 "#!/bin/sh\ncase \"$1\" in /a:1) exit 2 ;; esac\n"
                 "exec \"$(dirname \"$0\")/rarize.real\" \"$@\"\n");
  fs::permissions(bin / "rarize", fs::perms::owner_all);
  const std::string failed = "import into area 1 failed: rarize exited with status 2";
  const std::string sums = ": 3 archives seen, 2 described, 1 area imported, 1 import failed";

  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;
    int exitStatus;
    std::vector<std::string> lines;  // after the PID, where the line has one
  };
  const std::vector<Case> cases = {
      // Without a log, only the lines for whoever started the run.
      {{}, {"ALL"}, 3, {"<3>descpull: " + failed}},
      {{{"DESCPULL_DRIVES", "C"}},
       {"ALL"},
       2,
       {"<3>descpull: DESCPULL_DRIVES: 'C' is not LETTER=PATH"}},
      {{}, {"--bogus"}, 2, {"<3>descpull: unknown option '--bogus'; see 'descpull --help'"}},
      {{}, {"9"}, 2, {"<3>descpull: area 9: not in the file-area table, which has 5 areas"}},
      // With the log on standard error, its events say it all.
      {{{"DESCPULL_LOG", "-"}},
       {"ALL"},
       3,
       {"<6>]: info: node 1 start ALL",
        "<6>]: info: node 1 archive C:\\FILES\\GAMES\\GAME.ZIP: 3 description lines",
        "<6>]: info: node 1 archive C:\\FILES\\GAMES\\NODESC.ZIP: no description",
        "<6>]: info: node 1 import rarize /a:1 /p:1,12,14,73 /f /k /e "
        "/d:ZTWORK\\NODE1\\AddDesc.Txt",
        "<3>]: error: node 1 " + failed, "<6>]: info: node 1 area 2 skipped: empty directory entry",
        "<6>]: info: node 1 area 3 skipped: no files",
        "<6>]: info: node 1 area 4 skipped: nothing described",
        "<6>]: info: node 1 archive C:\\FILES\\TOOLS\\TOOL.ZIP: 1 description line",
        "<6>]: info: node 1 import rarize /a:5 /p:1,12,14,73 /f /k /e "
        "/d:ZTWORK\\NODE1\\AddDesc.Txt",
        "<3>]: error: node 1 end, exit status 3" + sums}},
      {{{"DESCPULL_LOG", "-"}},
       {"C:\\FILES\\GAMES\\GAME.TXT"},
       0,
       {"<6>]: info: node 1 start C:\\FILES\\GAMES\\GAME.TXT",
        "<4>]: warning: node 1 archive C:\\FILES\\GAMES\\GAME.TXT skipped: not a ZIP, ARJ or LZH "
        "name",
        "<6>]: info: node 1 end, exit status 0" + kNothingDone}},
      {{{"DESCPULL_LOG", "-"}},
       {"9"},
       2,
       {"<6>]: info: node 1 start 9",
        "<3>]: error: node 1 not found: area 9: not in the file-area table, which has 5 areas",
        "<3>]: error: node 1 end, exit status 2" + kNothingDone}},
      // A stopping failure stays on standard output, and the log has it as an error.
      {{{"DESCPULL_LOG", "-"}},
       {"40000"},
       1,
       {"<6>]: info: node 1 start 40000", "<3>]: error: node 1 stopped: Overflow",
        "<3>]: error: node 1 end, exit status 1" + kNothingDone}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.arguments[0] +
                 (test.environment.empty() ? "" : " with " + test.environment.begin()->first));
    SocketRun run = RunWithStandardErrorOnSocket(tree, test.arguments, test.environment, true);
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(run.exitStatus, test.exitStatus) << run.standardOutput;
    const std::string pid = "descpull[" + std::to_string(run.pid);
    std::vector<std::string> lines = Lines(run.standardError);
    for (std::string& line : lines)
      if (size_t at = line.find(pid); at != std::string::npos) line.erase(at, pid.size());
    EXPECT_EQ(lines, test.lines) << run.standardError;
    if (test.exitStatus == 1) {
      EXPECT_NE(run.standardOutput.find("Overflow in module DESCPULL"), std::string::npos)
          << run.standardOutput;
    }
    EXPECT_EQ(run.standardOutput.find("<"), std::string::npos) << run.standardOutput;
  }
}

// JOURNAL_STREAM is inherited by whatever a service starts; once standard error is another
// file, lines are plain again.
TEST_F(RunLogTest, JournalStreamOfAnotherFileLeavesLinesPlain) {
  struct stat other {};
  ASSERT_EQ(stat(tree.home().c_str(), &other), 0);
  SocketRun run = RunWithStandardErrorOnSocket(
      tree, {"C:\\FILES\\GAMES\\GAME.TXT"},
      {{"DESCPULL_LOG", "-"},
       {"JOURNAL_STREAM", std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino)}});
  ASSERT_GT(run.pid, 0);
  const std::string prefix = "descpull[" + std::to_string(run.pid) + "]: ";
  EXPECT_EQ(Lines(run.standardError),
            (std::vector<std::string>{
                prefix + "info: node 1 start C:\\FILES\\GAMES\\GAME.TXT",
                prefix + "warning: node 1 archive C:\\FILES\\GAMES\\GAME.TXT skipped: not a ZIP, "
                         "ARJ or LZH name",
                prefix + "info: node 1 end, exit status 0" + kNothingDone}));
}

}  // namespace
}  // namespace descpull
