// The real binary with the built-in interpreter, killed while an extraction tool or the import
// utility runs: the rerun recovers as it does from a kill at any request.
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
#include "support/list_entry.h"
#include "support/saved_process_state.h"
#include "support/staged_commands_dos.h"
#include "support/staged_host.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// The real binary with the built-in interpreter, killed while the ARJ tool or the import utility
// runs, just before or just after its work: a wrapper of each kills the run at the n-th call of
// either.
std::string KillingWrapper(const std::string& realProgram) {
  return R"sh(#!/bin/sh
here=$(dirname "$0")
n=$(($(cat "$here/../calls" 2>/dev/null || echo 0) + 1))
echo $n > "$here/../calls"
if [ "$n" = "$KILL_AT_CALL" ] && [ "$KILL_WHEN" = before ]; then kill -9 $PPID; exit 1; fi
')sh" + realProgram +
         R"sh(' "$@"
status=$?
if [ "$n" = "$KILL_AT_CALL" ]; then kill -9 $PPID; fi
exit $status
)sh";
}

std::string ProgramOnPath(const std::string& name) {
  std::string path = std::getenv("PATH");
  for (size_t start = 0;;) {
    size_t end = path.find(':', start);
    fs::path candidate = fs::path(path.substr(start, end - start)) / name;
    if (fs::exists(candidate)) return candidate.string();
    if (end == std::string::npos) return name;
    start = end + 1;
  }
}

// Area 1: A.ZIP, B.ARJ; area 2: C.ARJ, D.ARJ (no description), E.LZH; the archives copied from
// the store, the wrappers in front of arj and of the recording rarize.
void MakeKillableHost(HostTree& host, const fs::path& store) {
  host.WriteAreaTable({"C:\\FILES\\ONE\\", "C:\\FILES\\TWO\\"});
  fs::path one = host.MakeFolder("FILES/ONE");
  fs::path two = host.MakeFolder("FILES/TWO");
  for (const char* name : {"A.ZIP", "B.ARJ"}) fs::copy_file(store / name, one / name);
  for (const char* name : {"C.ARJ", "D.ARJ", "E.LZH"}) fs::copy_file(store / name, two / name);
  fs::path bin = host.root() / "bin";
  fs::rename(bin / "rarize", bin / "rarize.real");
  host.WriteFile(bin / "rarize", KillingWrapper((bin / "rarize.real").string()));
  host.WriteFile(bin / "arj", KillingWrapper(ProgramOnPath("arj")));
  for (const char* name : {"rarize", "arj"}) fs::permissions(bin / name, fs::perms::owner_all);
}

TEST(RealCrashTest, KilledDuringEachExtractionToolAndImport) {
  HostTree stock;
  const fs::path store = stock.root() / "store";
  fs::create_directories(store);
  MakeZip(store / "A.ZIP", {{"FILE_ID.DIZ", "alpha\r\n"}});
  // Archives that only arj reads, so that the tool runs: two members for one name, which one
  // lands being arj's affair, and a header that fails its CRC.
  MakeArjWith(store / "B.ARJ", {{"DESC.SDI", "bravo\r\n"}, {"desc.sdi", "bravo\r\n"}}, {"a"});
  MakeArjWith(store / "C.ARJ", {{"FILE_ID.DIZ", "charlie\r\n"}, {"file_id.diz", "charlie\r\n"}},
              {"a"});
  MakeArjWith(store / "D.ARJ", {{"README", "none\r\n"}}, {"a"});
  ReplaceInFile(store / "D.ARJ", "README", "READMF");
  MakeLzh(store / "E.LZH", {{"FILE_ID.DIZ", "echo\r\n"}});
  const std::map<std::string, std::pair<int, std::string>> entries = {
      {"A.ZIP", {1, ListEntry("A.ZIP", "alpha")}},
      {"B.ARJ", {1, ListEntry("B.ARJ", "bravo")}},
      {"C.ARJ", {2, ListEntry("C.ARJ", "charlie")}},
      {"E.LZH", {2, ListEntry("E.LZH", "echo")}}};

  int calls = 0;
  {
    HostTree host;
    MakeKillableHost(host, store);
    ProgramResult clean = host.Run({"ALL"});
    ASSERT_EQ(clean.exitStatus, 0) << clean.output;
    calls = std::stoi(HostTree::ReadFile(host.root() / "calls"));
  }
  ASSERT_GE(calls, 6);

  int crashes = 0;
  for (int call = 1; call <= calls; ++call) {
    for (const char* when : {"before", "after"}) {
      std::string context = std::string("killed ") + when + " call " + std::to_string(call);
      HostTree host;
      MakeKillableHost(host, store);
      const std::map<std::string, std::string> hostFiles = {
          {"table", HostTree::ReadFile(host.home() / "FileArea.Dat")},
          {"C.ARJ", HostTree::ReadFile(host.driveC() / "FILES" / "TWO" / "C.ARJ")}};

      ProgramResult crashed =
          host.Run({"ALL"}, {{"KILL_AT_CALL", std::to_string(call)}, {"KILL_WHEN", when}});
      EXPECT_EQ(crashed.exitStatus, 128 + SIGKILL) << context << ": " << crashed.output;
      crashes += crashed.exitStatus == 128 + SIGKILL;
      ProgramResult rerun = host.Run({"ALL"});
      EXPECT_EQ(rerun.exitStatus, 0) << context << ": " << rerun.output;

      // Every import holds only its own area's archives, each with its own description; the
      // rerun's last import of each area ends with all of that area, after what a list left
      // behind for it held.
      std::map<int, std::string> last;
      for (const ImportRecord& import : host.Imports()) {
        int area = std::stoi(import.arguments.at(0).substr(3));
        last[area] = import.list;
        for (std::string rest = import.list; !rest.empty();) {
          auto entry = entries.find(rest.substr(0, rest.find(' ')));
          if (entry == entries.end() || entry->second.first != area ||
              !rest.starts_with(entry->second.second)) {
            ADD_FAILURE() << context << ": area " << area << " imported " << rest;
            break;
          }
          rest.erase(0, entry->second.second.size());
        }
      }
      EXPECT_TRUE(last[1].ends_with(entries.at("A.ZIP").second + entries.at("B.ARJ").second))
          << context << ": " << last[1];
      EXPECT_TRUE(last[2].ends_with(entries.at("C.ARJ").second + entries.at("E.LZH").second))
          << context << ": " << last[2];
      EXPECT_EQ(HostTree::ReadFile(host.home() / "FileArea.Dat"), hostFiles.at("table"));
      EXPECT_EQ(HostTree::ReadFile(host.driveC() / "FILES" / "TWO" / "C.ARJ"),
                hostFiles.at("C.ARJ"));
      // Only the hidden folder of a tool that the crash cut short may stay behind.
      for (const auto& left : fs::directory_iterator(host.home() / "ZTWORK" / "NODE1"))
        EXPECT_TRUE(left.path().filename().string().starts_with(".descpull-"))
            << context << ": " << left.path();
    }
  }
  EXPECT_EQ(crashes, 2 * calls);
}

}  // namespace
}  // namespace descpull::testing
