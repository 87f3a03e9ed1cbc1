// A second run on a node while the first is still at work, as when a sysop starts one by hand
// during the host's own event: two real processes of the binary. The second waits, says so, and
// then does the whole job itself; nothing of the two interleaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// "Extracts" a description naming the archive, after noting that it got that far; the first
// extraction of the first run waits until the gate opens, so that run holds the node meanwhile.
constexpr const char* kInterpreter = R"sh(#!/bin/sh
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
  host.WriteFile(host.root() / "interpreter", kInterpreter);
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

}  // namespace
}  // namespace descpull::testing
