// What a run loads and sets up before and while it reads its uploads, seen from outside through
// strace: the archive libraries only when an upload needs one, and no directory watch for a run
// of one upload, whose descriptor would hold the run up at its end while the kernel tears it down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLoadedLibraries = {"libarchive.so.13", "libunarr.so.1",
                                                   "liblzma.so.5", "liblhasa.so.0"};

struct TracedRun {
  FinishedRun run;
  std::set<std::string> librariesOpened;  // of kLoadedLibraries
  bool watched = false;                   // an inotify descriptor was made
};

// Runs descpull on the tree under strace, following the programs it starts.
TracedRun RunTraced(const HostTree& host, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {}) {
  const fs::path trace = host.root() / "trace";
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "trace=openat,inotify_init1",
                                   "-o", trace.string()};
  for (const std::string& argument : HostTree::RunArguments(arguments)) argv.push_back(argument);
  // LeakSanitizer, in the sanitizers' build, refuses to run under a tracer.
  std::map<std::string, std::string> traceable = environment;
  traceable.emplace("ASAN_OPTIONS", "detect_leaks=0");
  ProgramStart start{argv, host.home(), host.RunEnvironment(traceable), host.root() / "out",
                     std::nullopt};
  TracedRun traced;
  traced.run = WaitForRun(StartProgram(start), start.output);
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("inotify_init1(") != std::string::npos && line.find("= -1") == std::string::npos)
      traced.watched = true;
    for (const std::string& library : kLoadedLibraries)
      if (line.find("/" + library + "\"") != std::string::npos &&
          line.find("= -1") == std::string::npos)
        traced.librariesOpened.insert(library);
  }
  return traced;
}

class UploadRunStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("strace")) GTEST_SKIP() << "strace is missing: it shows what a run opens";
    area = host.MakeFolder("FILES/NEW");
    host.WriteAreaTable({"C:\\FILES\\NEW\\"});
    MakeZip(area / "GAME.ZIP", {{"FILE_ID.DIZ", "Space game\r\n"}});
    // A probe: strace may be refused the tracing of a process (ptrace).
    TracedRun probe = RunTraced(host, {"--version"});
    if (probe.run.exitStatus != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.run.output;
  }

  HostTree host;
  fs::path area;
};

TEST_F(UploadRunStartTest, EachRunOpensWhatItsUploadsNeed) {
  // A ZIP whose member our own reader does not take: libarchive reads it. (zip stores a member
  // that would not shrink, so this one is long enough to.)
  fs::path work = host.root() / "bzip2";
  fs::create_directories(work);
  std::string text;
  for (int i = 0; i < 10; ++i) text += "Packed with bzip2\r\n";
  host.WriteFile(work / "FILE_ID.DIZ", text);
  const std::string bzip2Entry =
      ListEntry("BZIP2.ZIP", std::vector<std::string>(10, "Packed with bzip2"));
  ASSERT_EQ(RunProgram({"zip", "-q", "-Z", "bzip2", (area / "BZIP2.ZIP").string(), "FILE_ID.DIZ"},
                       work)
                .exitStatus,
            0);
  MakeLzh(area / "TOOL.LZH", {{"FILE_ID.DIZ", "A tool\r\n"}});

  struct Case {
    std::vector<std::string> arguments;
    std::set<std::string> libraries;
    bool watched;
    std::string list;
  };
  const Case cases[] = {
      {{"C:\\FILES\\NEW\\GAME.ZIP"}, {}, false, ListEntry("GAME.ZIP", "Space game")},
      // liblzma comes with libarchive, which links it.
      {{"C:\\FILES\\NEW\\BZIP2.ZIP"},
       {"libarchive.so.13", "liblzma.so.5"},
       false,
       bzip2Entry},
      {{"C:\\FILES\\NEW\\TOOL.LZH"}, {"liblhasa.so.0"}, false, ListEntry("TOOL.LZH", "A tool")},
      {{"ALL"},
       {"libarchive.so.13", "liblhasa.so.0", "liblzma.so.5"},
       true,
       bzip2Entry + ListEntry("GAME.ZIP", "Space game") + ListEntry("TOOL.LZH", "A tool")},
  };
  size_t imports = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    TracedRun traced = RunTraced(host, c.arguments);
    ASSERT_EQ(traced.run.exitStatus, 0) << traced.run.output;
    EXPECT_EQ(traced.librariesOpened, c.libraries);
    EXPECT_EQ(traced.watched, c.watched);
    std::vector<ImportRecord> recorded = host.Imports();
    ASSERT_EQ(recorded.size(), ++imports);
    EXPECT_EQ(recorded.back().list, c.list);
  }
}

// A library that is there but cannot be loaded stops the run that needs it, naming the library,
// and only that run: an upload that does not need it is described as ever.
TEST_F(UploadRunStartTest, LibraryThatCannotBeLoadedStopsTheRunThatNeedsIt) {
  MakeLzh(area / "TOOL.LZH", {{"FILE_ID.DIZ", "A tool\r\n"}});
  fs::path broken = host.root() / "broken";
  fs::create_directories(broken);
  host.WriteFile(broken / "liblhasa.so.0", "not a library\n");
  const std::map<std::string, std::string> environment = {{"LD_LIBRARY_PATH", broken.string()}};

  TracedRun lzh = RunTraced(host, {"C:\\FILES\\NEW\\TOOL.LZH"}, environment);
  EXPECT_EQ(lzh.run.exitStatus, 1) << lzh.run.output;
  EXPECT_NE(lzh.run.output.find("The library liblhasa.so.0 cannot be loaded ("), std::string::npos)
      << lzh.run.output;
  EXPECT_NE(lzh.run.output.find("descpull reads LZH and ZOO uploads with it"), std::string::npos)
      << lzh.run.output;
  EXPECT_TRUE(host.Imports().empty());

  TracedRun zip = RunTraced(host, {"C:\\FILES\\NEW\\GAME.ZIP"}, environment);
  ASSERT_EQ(zip.run.exitStatus, 0) << zip.run.output;
  ASSERT_EQ(host.Imports().size(), 1u);
  EXPECT_EQ(host.Imports()[0].list, ListEntry("GAME.ZIP", "Space game"));
}

}  // namespace
}  // namespace descpull::testing
