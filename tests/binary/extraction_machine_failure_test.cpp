// The machine fails while a description is extracted: that is no archive without a description.
// Under a real file-size limit, a member that cannot be written whole stops the run with
// "Disk full" and status 1, in the log as well, and nothing reaches rarize.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

TEST(ExtractionMachineFailureTest, MemberCutByTheFileSizeLimitStopsTheRun) {
  // Lines well under the limit fit; a description of 50 such lines does not.
  std::string description;
  for (int line = 1; line <= 50; ++line)
    description += "line " + std::to_string(line) + " of it\r\n";
  constexpr uint64_t kLimit = 512;
  ASSERT_GT(description.size(), kLimit);
  struct Case {
    const char* name;
    void (*make)(const fs::path&, const std::string&);
  };
  const Case cases[] = {
      {"GAME.ZIP",
       [](const fs::path& archive, const std::string& text) {
         MakeZip(archive, {{"FILE_ID.DIZ", text}});
       }},
      {"GAME.LZH",
       [](const fs::path& archive, const std::string& text) {
         MakeLzh(archive, {{"FILE_ID.DIZ", text}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTree host;
    host.WriteAreaTable({"C:\\UP\\"});
    c.make(host.MakeFolder("UP") / c.name, description);
    RunSetup setup{{"ALL"},
                   {{"DESCPULL_LOG", (host.root() / "run.log").string()}},
                   host.root() / "run.out",
                   kLimit};
    FinishedRun run = WaitForRun(StartDescpull(host, setup), setup.output);

    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(run.output.starts_with("\r\nDisk full in module DESCPULL at address "))
        << run.output;
    EXPECT_TRUE(host.Imports().empty());
    std::string log = HostTree::ReadFile(host.root() / "run.log");
    EXPECT_NE(log.find("stopped: Disk full at address "), std::string::npos) << log;
    EXPECT_EQ(log.find("description line"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace descpull::testing
