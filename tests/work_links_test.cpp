// Links in the node's work directory, made by a careless sysop or an extractor, never lead a run
// to write into the file they reach: the host's table stays as it is and no list goes elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

using MakeLink = std::function<void(const fs::path& target, const fs::path& link)>;

struct LinkKind {
  std::string name;
  MakeLink make;
};

const std::vector<LinkKind> kLinkKinds = {
    {"symbolic link", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); }},
    {"hard link", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); }},
};

class WorkLinksTest : public ::testing::Test {
 protected:
  WorkLinksTest() {
    host.WriteAreaTable({"C:\\FILES\\"});
    MakeZip(host.MakeFolder("FILES") / "A.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
    table = HostTree::ReadFile(host.home() / "FileArea.Dat");
  }
  fs::path Work(const std::string& name) const { return host.home() / "ZTWORK" / "NODE1" / name; }

  HostTree host;
  std::string table;
};

TEST_F(WorkLinksTest, CopyOfTheTableNeverEmptiesTheTable) {
  for (const LinkKind& kind : kLinkKinds) {
    fs::remove(Work("FArea.Dat"));
    kind.make(host.home() / "FileArea.Dat", Work("FArea.Dat"));
    ProgramResult result = host.Run({"ALL"});
    EXPECT_EQ(result.exitStatus, 0) << kind.name << ": " << result.output;
    EXPECT_EQ(HostTree::ReadFile(host.home() / "FileArea.Dat"), table) << kind.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Work("FArea.Dat")))) << kind.name;
  }
  EXPECT_EQ(host.Imports().size(), kLinkKinds.size());
}

// The note of the list's area is written to its own name; the file a link reaches keeps its bytes.
TEST_F(WorkLinksTest, AreaNoteIsNeverWrittenThroughALink) {
  for (const LinkKind& kind : kLinkKinds) {
    host.WriteFile(host.root() / "victim", "keep me\r\n");
    kind.make(host.root() / "victim", Work("AddDesc.Are"));
    ProgramResult result = host.Run({"ALL"});
    EXPECT_EQ(result.exitStatus, 0) << kind.name << ": " << result.output;
    EXPECT_EQ(HostTree::ReadFile(host.root() / "victim"), "keep me\r\n") << kind.name;
    fs::remove(host.root() / "victim");
  }
}

// A list reached through a link is not ours to continue: the run stops, the file it reaches
// keeps its bytes, and they never go to the import as a list.
TEST_F(WorkLinksTest, ListIsNeverAppendedThroughALink) {
  for (const LinkKind& kind : kLinkKinds) {
    host.WriteFile(host.root() / "victim", "somebody's file\r\n");
    kind.make(host.root() / "victim", Work("AddDesc.Txt"));
    ProgramResult result = host.Run({"ALL"});
    EXPECT_EQ(result.exitStatus, 1) << kind.name;
    EXPECT_TRUE(result.output.starts_with("\r\nPath/File access error in module DESCPULL"))
        << kind.name << ": " << result.output;
    EXPECT_EQ(HostTree::ReadFile(host.root() / "victim"), "somebody's file\r\n") << kind.name;
    EXPECT_TRUE(host.Imports().empty()) << kind.name;
    fs::remove(Work("AddDesc.Txt"));
    fs::remove(Work("AddDesc.Are"));
    fs::remove(host.root() / "victim");
  }
}

}  // namespace
}  // namespace descpull::testing
