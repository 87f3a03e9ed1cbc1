// A run killed with SIGKILL at every request in turn (during the copy of the area table, an
// extraction, an append, an import), then run again: the rerun replaces what the crash left,
// continues and imports a list left behind, attaches no description to another archive or area,
// and the host's own files are never damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/archives.h"
#include "support/host_tree.h"
#include "support/saved_process_state.h"
#include "support/staged_commands_dos.h"
#include "support/staged_host.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

struct Crash {
  bool killed = false;
  std::vector<StagedImport> imports;  // what the killed run imported
  std::vector<std::string> workFiles;
  std::string leftoverList;
};

// Runs the tail in a child process that is killed just before request `index`.
Crash RunKilledAt(StagedHost& host, const std::string& tail, size_t index) {
  fs::path record = host.drive().At("imports.record");
  fs::remove(record);
  pid_t child = fork();
  if (child == 0) {
    StagedCommandsDos dos(host.drive().dos());
    dos.RecordImportsIn(record.string());
    dos.KillAt(index);
    RunDescpull(dos, tail);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Crash crash;
  crash.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  crash.imports = RecordedImports(record.string());
  crash.workFiles = host.WorkFiles();
  if (std::count(crash.workFiles.begin(), crash.workFiles.end(), "AddDesc.Txt"))
    crash.leftoverList = host.drive().ReadFile("BBS/ZTWORK/NODE1/AddDesc.Txt");
  return crash;
}

class CrashRerunTest : public ::testing::Test {
 protected:
  // Kills a run of the tail at each of its requests and runs it again; returns how many crashes.
  int CrashEverywhere(const std::string& tail) {
    size_t requests = 0;
    {
      StagedHost host;
      StagedCommandsDos dos(host.drive().dos());
      EXPECT_EQ(RunDescpull(dos, tail), 0);
      requests = dos.trace().size();
    }
    int crashes = 0;
    for (size_t index = 0; index < requests; ++index) {
      StagedHost host;
      const std::map<std::string, std::string> hostFiles = host.HostFiles();
      Crash crash = RunKilledAt(host, tail, index);
      std::string context = tail + " killed before request " + std::to_string(index);
      EXPECT_TRUE(crash.killed) << context;
      crashes += crash.killed;
      EXPECT_EQ(host.HostFiles(), hostFiles) << context << ": the host's files changed";

      StagedCommandsDos rerun(host.drive().dos());
      EXPECT_EQ(RunDescpull(rerun, tail), 0) << context << ": " << rerun.console();
      ExpectRecovered(host, crash, rerun.imports(), context);
      EXPECT_EQ(host.HostFiles(), hostFiles) << context << ": the host's files changed";
    }
    return crashes;
  }

  void ExpectRecovered(const StagedHost& host, const Crash& crash,
                       const std::vector<StagedImport>& rerunImports, const std::string& context) {
    std::vector<StagedImport> imports = crash.imports;
    imports.insert(imports.end(), rerunImports.begin(), rerunImports.end());
    for (const StagedImport& import : imports) {
      for (const std::string& problem : host.ProblemsOf(import))
        ADD_FAILURE() << context << ": " << problem;
    }
    // Whatever the crash left, the rerun replaced or imported and deleted.
    EXPECT_TRUE(host.WorkFiles().empty())
        << context << ": " << ::testing::PrintToString(host.WorkFiles());

    // A list left behind is imported by the rerun, with its entries first.
    if (crash.leftoverList.empty()) return;
    bool imported = false;
    for (const StagedImport& import : rerunImports)
      imported = imported || import.list.starts_with(crash.leftoverList);
    EXPECT_TRUE(imported) << context << ": the list left behind was not imported";
  }

  SavedProcessState saved{std::vector<std::string>{}};
};

// The list a stopped run left goes to the area it was made for: continued when the next run
// begins with that area, else imported alone with it first. A list without a note of its area
// is continued, whatever the area.
TEST_F(CrashRerunTest, ListLeftBehindGoesToItsOwnArea) {
  const std::string leftover = "OLD.ZIP      " + Wide("left behind") + "\r\n";
  struct Case {
    const char* tail;
    const char* note;  // nullptr: no note
    std::vector<std::pair<int, std::string>> imports;
  };
  StagedHost reference;
  const std::string one = reference.ExpectedList(1);
  const std::string two = reference.ExpectedList(2);
  const Case cases[] = {
      {"ALL", "2\r\n", {{2, leftover}, {1, one}, {2, two}}},
      {"2", "2\r\n", {{2, leftover + two}}},
      {"1", "2\r\n", {{2, leftover}, {1, one}}},
      {"C:\\FILES\\TWO\\C.LZH", "2\r\n", {{2, leftover + two}}},
      {"C:\\FILES\\ONE\\A.ZIP", "2\r\n", {{2, leftover}, {1, one.substr(0, one.find("B.ARJ"))}}},
      {"1", nullptr, {{1, leftover + one}}},
      {"1", "9\r\n", {{1, leftover + one}}},  // an area the table does not have
      {"1", "x\r\n", {{1, leftover + one}}},
  };
  for (const Case& c : cases) {
    std::string context = std::string(c.tail) + " with note " + (c.note ? c.note : "none");
    StagedHost host;
    host.drive().WriteFile("BBS/ZTWORK/NODE1/AddDesc.Txt", leftover);
    if (c.note) host.drive().WriteFile("BBS/ZTWORK/NODE1/AddDesc.Are", c.note);
    StagedCommandsDos dos(host.drive().dos());
    EXPECT_EQ(RunDescpull(dos, c.tail), 0) << context;
    std::vector<std::pair<int, std::string>> imports;
    for (const StagedImport& import : dos.imports()) imports.emplace_back(import.area, import.list);
    EXPECT_EQ(imports, c.imports) << context;
    EXPECT_TRUE(host.WorkFiles().empty()) << context;
  }
}

TEST_F(CrashRerunTest, AllAreasKilledAtEveryRequest) { EXPECT_GE(CrashEverywhere("ALL"), 250); }

// Area 2 alone: a list left by a crash in area 2 meets a rerun that starts with area 2.
TEST_F(CrashRerunTest, OneAreaKilledAtEveryRequest) { EXPECT_GE(CrashEverywhere("2"), 100); }

TEST_F(CrashRerunTest, SingleArchiveKilledAtEveryRequest) {
  EXPECT_GE(CrashEverywhere("C:\\FILES\\ONE\\A.ZIP"), 80);
}

}  // namespace
}  // namespace descpull::testing
