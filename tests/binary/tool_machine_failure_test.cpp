// The machine fails while a host tool extracts a description: that is no archive without one,
// whatever the tool's status says. A real file-size limit on the run, and the work directory on
// a real small tmpfs where this machine lets a test mount one.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// 50 lines of about 200 bytes: more than the limit or the room left, fewer than the tools' own.
std::string LongDescription() {
  std::string text;
  for (int line = 1; line <= 50; ++line)
    text += "line " + std::to_string(line) + " " + std::string(190, 'x') + "\r\n";
  return text;
}

// Archives that only the tools read: ARJ, and a ZIP with two members under one name.
struct ToolArchive {
  const char* name;
  void (*make)(const fs::path&, const std::string&);
};
const ToolArchive kToolArchives[] = {
    {"GAME.ARJ",
     [](const fs::path& archive, const std::string& text) {
       MakeArj(archive, {{"FILE_ID.DIZ", text}});
     }},
    {"GAME.ZIP",
     [](const fs::path& archive, const std::string& text) {
       MakeZip(archive, {{"FILE_ID.DIZ", text}, {"FILE_ID.DIX", text}}, Packing::kStored);
       ReplaceInFile(archive, "FILE_ID.DIX", "FILE_ID.DIZ");
     }},
};

void ExpectStoppedWithDiskFull(const HostTree& host, const FinishedRun& run) {
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(run.output.starts_with("\r\nDisk full in module DESCPULL at address ")) << run.output;
  EXPECT_TRUE(host.Imports().empty());
  std::string log = HostTree::ReadFile(host.root() / "run.log");
  EXPECT_NE(log.find("stopped: Disk full at address "), std::string::npos) << log;
  EXPECT_EQ(log.find("description line"), std::string::npos) << log;
}

TEST(ToolMachineFailureTest, FileSizeLimitOfTheRunHoldsForTheToolsAndStopsIt) {
  for (const ToolArchive& archive : kToolArchives) {
    SCOPED_TRACE(archive.name);
    HostTree host;
    host.WriteAreaTable({"C:\\UP\\"});
    archive.make(host.MakeFolder("UP") / archive.name, LongDescription());
    RunSetup setup{{"ALL"},
                   {{"DESCPULL_LOG", (host.root() / "run.log").string()}},
                   host.root() / "run.out",
                   1024};
    ExpectStoppedWithDiskFull(host, WaitForRun(StartDescpull(host, setup), setup.output));
  }
}

TEST(ToolMachineFailureTest, FullWorkDirectoryStopsTheRunWhateverTheToolReports) {
  for (const ToolArchive& archive : kToolArchives) {
    SCOPED_TRACE(archive.name);
    HostTree host;
    host.WriteAreaTable({"C:\\UP\\"});
    archive.make(host.MakeFolder("UP") / archive.name, LongDescription());
    fs::path work = host.home() / "ZTWORK" / "NODE1";
    // Two pages, where the description does not fit.
    if (mount("tmpfs", work.c_str(), "tmpfs", 0, "size=8k,mode=0755") != 0)
      GTEST_SKIP() << "this machine lets no test mount a tmpfs: " << std::strerror(errno);
    RunSetup setup{{"ALL"},
                   {{"DESCPULL_LOG", (host.root() / "run.log").string()}},
                   host.root() / "run.out",
                   std::nullopt};
    FinishedRun run = WaitForRun(StartDescpull(host, setup), setup.output);
    umount2(work.c_str(), MNT_DETACH);
    ExpectStoppedWithDiskFull(host, run);
  }
}

}  // namespace
}  // namespace descpull::testing
