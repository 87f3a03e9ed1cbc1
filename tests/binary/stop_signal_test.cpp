// The real binary stopped by a signal while an extraction tool runs: SIGTERM, SIGINT and SIGHUP
// end the tool and leave none of the run's hidden folders or files in the work directory; what a
// SIGKILL leaves, the next run removes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/program_runs.h"
#include "support/staged_host.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// An arj that, when TOOL_PID_FILE is set, notes its process id and sleeps instead of extracting.
std::string SleepingArj(const std::string& realArj) {
  return R"(#!/bin/sh
if [ -n "$TOOL_PID_FILE" ]; then
  echo $$ > "$TOOL_PID_FILE.part" && mv "$TOOL_PID_FILE.part" "$TOOL_PID_FILE"
  exec sleep 60
fi
exec ')" +
         realArj + R"(' "$@"
)";
}

std::string RealArj(const std::string& path) {
  for (size_t start = 0;;) {
    size_t end = path.find(':', start);
    fs::path candidate = fs::path(path.substr(start, end - start)) / "arj";
    if (fs::exists(candidate)) return candidate.string();
    if (end == std::string::npos) return "arj";
    start = end + 1;
  }
}

class StopSignalTest : public ::testing::Test {
 protected:
  StopSignalTest() {
    host.WriteAreaTable({"C:\\FILES\\"});
    // Two members for one name: which one lands is arj's affair, so the tool runs.
    MakeArjWith(host.MakeFolder("FILES") / "A.ARJ",
                {{"FILE_ID.DIZ", "described\r\n"}, {"file_id.diz", "described\r\n"}}, {"a"});
    fs::path bin = host.root() / "bin";
    // Found before the real arj, which the stand-in runs when it is not told to sleep.
    std::string path = std::getenv("PATH");
    fs::create_directories(bin / "tools");
    host.WriteFile(bin / "tools" / "arj", SleepingArj(RealArj(path)));
    fs::permissions(bin / "tools" / "arj", fs::perms::owner_all);
    environment = {{"PATH", (bin / "tools").string() + ":" + bin.string() + ":" + path},
                   {"DESCPULL_LOG", (host.root() / "run.log").string()}};
  }

  std::vector<std::string> Transients() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host.home() / "ZTWORK" / "NODE1"))
      if (entry.path().filename().string().starts_with(".descpull-"))
        names.push_back(entry.path().filename().string());
    return names;
  }

  // Starts ALL and sends the signal once the tool sleeps; the tool's process id.
  pid_t StopWhileToolRuns(int signal, FinishedRun& run) {
    fs::path pidFile = host.root() / "tool.pid";
    fs::remove(pidFile);
    RunSetup setup{{"ALL"}, environment, host.root() / "out", std::nullopt};
    setup.environment["TOOL_PID_FILE"] = pidFile.string();
    pid_t pid = StartDescpull(host, setup);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(pidFile)) << "the tool never started";
    EXPECT_FALSE(Transients().empty()) << "the tool runs in a folder of the run's own";
    kill(pid, signal);
    run = WaitForRun(pid, setup.output);
    return fs::exists(pidFile) ? std::stoi(HostTree::ReadFile(pidFile)) : -1;
  }

  HostTree host;
  std::map<std::string, std::string> environment;
};

// A process that is gone or only waits to be reaped has ended.
bool HasEnded(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string stat;
    try {
      stat = HostTree::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (...) {
    }
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(StopSignalTest, StopSignalEndsTheToolAndLeavesNothing) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::string name = sigabbrev_np(signal);
    FinishedRun run;
    pid_t tool = StopWhileToolRuns(signal, run);
    EXPECT_EQ(run.signal, signal) << name << ": exit status " << run.exitStatus << run.output;
    EXPECT_TRUE(Transients().empty()) << name << ": " << ::testing::PrintToString(Transients());
    EXPECT_TRUE(tool > 0 && HasEnded(tool)) << name << ": the tool still runs";
    // The log's last line names the signal and sums up the run so far.
    std::string log = HostTree::ReadFile(host.root() / "run.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex(" stopped by signal SIG" + name +
                        ": 0 archives seen, 0 described, 0 areas imported, 0 imports failed, "
                        "[0-9]+\\.[0-9]{2} s\n$")))
        << log;
    EXPECT_TRUE(host.Imports().empty()) << name;
  }
}

TEST_F(StopSignalTest, NextRunRemovesWhatAKilledRunLeft) {
  FinishedRun run;
  pid_t tool = StopWhileToolRuns(SIGKILL, run);
  EXPECT_EQ(run.signal, SIGKILL);
  ASSERT_GT(tool, 0) << "the tool never started";  // kill(-1) would reach every process
  kill(tool, SIGKILL);
  ASSERT_EQ(Transients().size(), 1u) << "a killed run leaves its folder";
  // And a temporary file of an in-process extraction, as one killed mid-write leaves it.
  host.WriteFile(host.home() / "ZTWORK" / "NODE1" / ".descpull-Ab12Cd", "half a member");

  ProgramResult rerun = host.Run({"ALL"}, environment);
  EXPECT_EQ(rerun.exitStatus, 0) << rerun.output;
  EXPECT_TRUE(Transients().empty()) << ::testing::PrintToString(Transients());
  ASSERT_EQ(host.Imports().size(), 1u) << HostTree::ReadFile(host.root() / "run.log");
  EXPECT_EQ(host.Imports()[0].list, "A.ARJ        " + Wide("described") + "\r\n");
}

}  // namespace
}  // namespace descpull::testing
