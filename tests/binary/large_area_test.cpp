// An area with more uploads than a DOS directory count can hold, run through the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kUploads = 40000;

std::string Entry(const std::string& name) { return ListEntry(name, "An upload"); }

// Names come in DOS order: A.ZIP first, then F00000 to F39999, then ZZZ.ZIP. The count stops at
// 32767, the name of F32765, so F32765.ZIP ends the first listing and F32766.ZIP begins the next.
TEST(LargeArea, UploadsBeyondTheCountAreProcessedOnceEach) {
  HostTree host;
  fs::path area = host.MakeFolder("FILES/BIG");
  host.WriteAreaTable({"C:\\FILES\\BIG\\"});
  MakeZip(area / "A.ZIP", {{"FILE_ID.DIZ", "An upload\r\n"}});
  const std::set<int> kArchives = {32765, 32766, 35000};
  for (int i = 0; i < kUploads; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.%s", i, kArchives.count(i) ? "ZIP" : "TXT");
    if (kArchives.count(i)) {
      fs::create_hard_link(area / "A.ZIP", area / name);
      continue;
    }
    int fd = open((area / name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  fs::create_hard_link(area / "A.ZIP", area / "ZZZ.ZIP");

  ProgramResult result = host.Run({"ALL"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  auto imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u) << result.output;
  EXPECT_EQ(imports[0].list, Entry("A.ZIP") + Entry("F32765.ZIP") + Entry("F32766.ZIP") +
                                 Entry("F35000.ZIP") + Entry("ZZZ.ZIP"));
}

}  // namespace
}  // namespace descpull::testing
