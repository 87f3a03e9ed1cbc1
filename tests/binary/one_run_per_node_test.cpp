// A second run on a node while the first is still at work, as when a sysop starts one by hand
// during the host's own event: two real processes of the binary. The second waits, says so, and
// then does the whole job itself; nothing of the two interleaves. The node stays held while an
// import that a stopped run left runs, and a node that cannot be held is no node to work in.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// "Extracts" a description naming the archive, after noting that it got that far; the first
// extraction of the first run waits until the gate opens, so that run holds the node meanwhile.
constexpr const char* kGatedInterpreter = R"sh(#!/bin/sh
here=$(dirname "$0")
set -- $2
case "$1" in
  PKUNZIP)
    echo "$2" >> "$GATE/extracted"
    if [ ! -e "$GATE/first" ]; then
      touch "$GATE/first"
      i=0
      while [ ! -e "$GATE/open" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
    fi
    printf '%s\r\n' "$2" > File_ID.Diz ;;
  rarize) shift; exec "$here/bin/rarize" "$@" ;;
esac
exit 0
)sh";

// Polls for a condition for up to ten seconds; whether it came true.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

TEST(OneRunPerNodeTest, SecondRunWaitsForTheFirstAndSaysSo) {
  HostTree host;
  host.WriteAreaTable({"C:\\UP\\"});
  for (const char* name : {"A.ZIP", "B.ZIP"}) host.WriteFile(host.MakeFolder("UP") / name, "z");
  host.WriteFile(host.root() / "interpreter", kGatedInterpreter);
  fs::permissions(host.root() / "interpreter", fs::perms::owner_all);
  fs::path gate = host.root() / "gate";
  fs::create_directories(gate);
  auto setup = [&](const char* output) {
    return RunSetup{{"ALL"},
                    {{"COMSPEC", (host.root() / "interpreter").string()},
                     {"GATE", gate.string()},
                     {"DESCPULL_LOG", (host.root() / "run.log").string()}},
                    host.root() / output,
                    std::nullopt};
  };

  RunSetup firstSetup = setup("first.out");
  pid_t first = StartDescpull(host, firstSetup);
  ASSERT_TRUE(Eventually([&] { return fs::exists(gate / "first"); }));
  RunSetup secondSetup = setup("second.out");
  pid_t second = StartDescpull(host, secondSetup);
  bool told = Eventually([&] {
    return HostTree::ReadFile(secondSetup.output).find("waiting for it to end") !=
           std::string::npos;
  });
  // While it waits, the second run has extracted nothing.
  std::string extractedMeanwhile = HostTree::ReadFile(gate / "extracted");
  host.WriteFile(gate / "open", "");
  FinishedRun firstRun = WaitForRun(first, firstSetup.output);
  FinishedRun secondRun = WaitForRun(second, secondSetup.output);

  EXPECT_TRUE(told) << secondRun.output;
  EXPECT_EQ(secondRun.output,
            "descpull: another run works in ZTWORK\\NODE1; waiting for it to end\n");
  EXPECT_EQ(extractedMeanwhile, "C:\\UP\\A.ZIP\n");
  EXPECT_EQ(firstRun.exitStatus, 0) << firstRun.output;
  EXPECT_EQ(secondRun.exitStatus, 0) << secondRun.output;
  const std::string whole =
      ListEntry("A.ZIP", "C:\\UP\\A.ZIP") + ListEntry("B.ZIP", "C:\\UP\\B.ZIP");
  std::vector<ImportRecord> imports = host.Imports();
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].list, whole);
  EXPECT_EQ(imports[1].list, whole);
  std::string log = HostTree::ReadFile(host.root() / "run.log");
  EXPECT_NE(log.find("node 1 waiting: another run works in ZTWORK\\NODE1\n"), std::string::npos)
      << log;
  EXPECT_TRUE(fs::is_empty(host.home() / "ZTWORK" / "NODE1"));
}

// An import that ignores SIGTERM, as DOSBox does; the first one notes its process id and reads
// its list only once the gate opens, then hands over to the recording rarize.
constexpr const char* kSlowImport = R"sh(#!/bin/sh
trap '' TERM
if [ ! -e "$GATE/import.pid" ]; then
  echo $$ > "$GATE/import.part" && mv "$GATE/import.part" "$GATE/import.pid"
  i=0
  while [ ! -e "$GATE/open" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
fi
exec "$RECORDING_RARIZE" "$@"
)sh";

// A process that has not ended, nor only waits to be reaped.
bool StillRuns(pid_t pid) {
  std::string stat = HostTree::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat.find(") Z ") == std::string::npos;
}

// A stop signal leaves a started import to finish; the node stays held until it has, so the next
// run neither continues nor deletes the list the import is about to read. The same holds for a
// run killed outright.
TEST(OneRunPerNodeTest, StoppedRunHoldsTheNodeUntilItsImportEnds) {
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    HostTree host;
    host.WriteAreaTable({"C:\\UP\\"});
    MakeZip(host.MakeFolder("UP") / "A.ZIP", {{"FILE_ID.DIZ", "first upload\r\n"}});
    fs::path slow = host.root() / "slow";
    fs::create_directories(slow);
    host.WriteFile(slow / "rarize", kSlowImport);
    fs::permissions(slow / "rarize", fs::perms::owner_all);
    fs::path gate = host.root() / "gate";
    fs::create_directories(gate);
    auto setup = [&](const char* output) {
      return RunSetup{{"ALL"},
                      {{"PATH", slow.string() + ":" + std::getenv("PATH")},
                       {"RECORDING_RARIZE", (host.root() / "bin" / "rarize").string()},
                       {"GATE", gate.string()},
                       {"DESCPULL_LOG", (host.root() / "run.log").string()}},
                      host.root() / output,
                      std::nullopt};
    };

    RunSetup firstSetup = setup("first.out");
    pid_t first = StartDescpull(host, firstSetup);
    ASSERT_TRUE(Eventually([&] { return fs::exists(gate / "import.pid"); }));
    pid_t import = std::stoi(HostTree::ReadFile(gate / "import.pid"));
    // As a service manager stops a unit: every process of it gets SIGTERM.
    kill(first, signal);
    kill(import, SIGTERM);
    FinishedRun firstRun = WaitForRun(first, firstSetup.output);
    EXPECT_EQ(firstRun.signal, signal) << firstRun.output;
    EXPECT_TRUE(StillRuns(import));

    RunSetup secondSetup = setup("second.out");
    pid_t second = StartDescpull(host, secondSetup);
    bool told = Eventually([&] {
      return HostTree::ReadFile(secondSetup.output).find("waiting for it to end") !=
             std::string::npos;
    });
    // While it waits, the second run has imported nothing and left the list where it was.
    size_t importsMeanwhile = host.Imports().size();
    bool listThere = fs::exists(host.home() / "ZTWORK" / "NODE1" / "AddDesc.Txt");
    host.WriteFile(gate / "open", "");
    FinishedRun secondRun = WaitForRun(second, secondSetup.output);

    EXPECT_TRUE(told) << secondRun.output;
    EXPECT_EQ(importsMeanwhile, 0u);
    EXPECT_TRUE(listThere);
    EXPECT_EQ(secondRun.exitStatus, 0) << secondRun.output;
    const std::string entry = ListEntry("A.ZIP", "first upload");
    std::vector<ImportRecord> imports = host.Imports();
    ASSERT_FALSE(imports.empty());
    EXPECT_EQ(imports[0].list, entry) << "the stopped run's import found no whole list";
    // The list it left goes to area 1 again, and may be continued there: only whole entries of A.
    for (const ImportRecord& record : imports) {
      EXPECT_EQ(record.arguments.at(0), "/a:1");
      ASSERT_FALSE(record.list.empty());
      for (size_t at = 0; at < record.list.size(); at += entry.size())
        EXPECT_EQ(record.list.substr(at, entry.size()), entry);
    }
    EXPECT_TRUE(fs::is_empty(host.home() / "ZTWORK" / "NODE1"));
  }
}

// Where the lock cannot be had for another reason than another run's (a network file system whose
// lock service does not answer gives ENOLCK, made here by a preloaded flock), two runs would go on
// side by side: a setup error, with nothing extracted or imported.
TEST(OneRunPerNodeTest, NodeThatCannotBeHeldIsASetupError) {
  HostTree host;
  host.WriteAreaTable({"C:\\UP\\"});
  MakeZip(host.MakeFolder("UP") / "A.ZIP", {{"FILE_ID.DIZ", "an upload\r\n"}});
  fs::path log = host.root() / "run.log";
  // The loader splits LD_PRELOAD at spaces and colons, which a build folder may hold; the host
  // tree's temporary folder holds neither unless TMPDIR does.
  fs::path preload = host.root() / "failing_flock.so";
  fs::copy_file(DESCPULL_FAILING_FLOCK, preload);
  if (preload.string().find_first_of(" :") != std::string::npos)
    GTEST_SKIP() << "LD_PRELOAD cannot name " << preload << ": it holds a space or a colon";
  // AddressSanitizer wants its runtime first among the libraries; the preloaded one needs none.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  std::string asan =
      (asanOptions ? std::string(asanOptions) + ":" : "") + "verify_asan_link_order=0";
  ProgramResult result = host.Run({"ALL"}, {{"LD_PRELOAD", preload.string()},
                                            {"ASAN_OPTIONS", asan},
                                            {"DESCPULL_LOG", log.string()}});
  if (result.output.find("AddressSanitizer") != std::string::npos)
    GTEST_SKIP() << "the sanitizer runtime refuses the preloaded flock: " << result.output;

  EXPECT_EQ(result.exitStatus, 2);
  const std::string line =
      "cannot hold the work directory C:\\BBS\\ZTWORK\\NODE1: No locks available";
  EXPECT_EQ(result.output, "descpull: " + line + "\n");
  EXPECT_TRUE(host.Imports().empty());
  EXPECT_TRUE(fs::is_empty(host.home() / "ZTWORK" / "NODE1"));
  std::string logged = HostTree::ReadFile(log);
  EXPECT_NE(logged.find("node 1 setup error: " + line + "\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("node 1 end, exit status 2: 0 archives seen,"), std::string::npos)
      << logged;
}

}  // namespace
}  // namespace descpull::testing
