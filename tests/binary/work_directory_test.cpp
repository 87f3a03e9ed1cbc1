// What is left in the node's work directory, by a careless sysop, an extractor or a run that
// stopped: links never lead a run to write into the file they reach, and a description file
// that cannot be deleted is never given to another archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"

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

class WorkDirectoryTest : public ::testing::Test {
 protected:
  WorkDirectoryTest() {
    host.WriteAreaTable({"C:\\FILES\\"});
    MakeZip(host.MakeFolder("FILES") / "A.ZIP", {{"FILE_ID.DIZ", "described\r\n"}});
    table = HostTree::ReadFile(host.home() / "FileArea.Dat");
  }
  fs::path Work(const std::string& name) const { return host.home() / "ZTWORK" / "NODE1" / name; }

  HostTree host;
  std::string table;
};

TEST_F(WorkDirectoryTest, CopyOfTheTableNeverEmptiesTheTable) {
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
TEST_F(WorkDirectoryTest, AreaNoteIsNeverWrittenThroughALink) {
  for (const LinkKind& kind : kLinkKinds) {
    host.WriteFile(host.root() / "victim", "keep me\r\n");
    kind.make(host.root() / "victim", Work("AddDesc.Are"));
    ProgramResult result = host.Run({"ALL"});
    EXPECT_EQ(result.exitStatus, 0) << kind.name << ": " << result.output;
    EXPECT_EQ(HostTree::ReadFile(host.root() / "victim"), "keep me\r\n") << kind.name;
    fs::remove(host.root() / "victim");
  }
}

// A list reached through a link is not ours to continue nor to import: it is deleted unread,
// the file it reaches keeps its bytes, and they never go to the import, also when no archive of
// the area gets a description.
TEST_F(WorkDirectoryTest, ListReachedThroughALinkIsNeverImported) {
  const std::string entry = "A.ZIP        described" + std::string(51, ' ') + "\r\n";
  for (bool described : {true, false}) {
    if (!described) fs::remove(host.home() / ".." / "FILES" / "A.ZIP");
    for (const LinkKind& kind : kLinkKinds) {
      std::string context = kind.name + (described ? ", an archive described" : ", none");
      host.WriteFile(host.root() / "victim", "somebody's file\r\n");
      kind.make(host.root() / "victim", Work("AddDesc.Txt"));
      fs::path log = host.root() / "run.log";
      fs::remove(log);
      size_t before = host.Imports().size();
      ProgramResult result = host.Run({"ALL"}, {{"DESCPULL_LOG", log.string()}});
      EXPECT_EQ(result.exitStatus, 0) << context << ": " << result.output;
      EXPECT_EQ(HostTree::ReadFile(host.root() / "victim"), "somebody's file\r\n") << context;
      std::vector<ImportRecord> imports = host.Imports();
      ASSERT_EQ(imports.size(), before + (described ? 1 : 0)) << context;
      if (described) {
        EXPECT_EQ(imports.back().list, entry) << context;
      }
      EXPECT_NE(HostTree::ReadFile(log).find("list ZTWORK\\NODE1\\AddDesc.Txt is a link"),
                std::string::npos)
          << context;
      EXPECT_FALSE(fs::exists(fs::symlink_status(Work("AddDesc.Txt")))) << context;
      fs::remove(host.root() / "victim");
    }
  }
}

// A run killed while it wrote leaves half an entry at the list's end; the next run imports only
// the whole entries before it, then its own, whether it continues the list or imports it alone.
TEST_F(WorkDirectoryTest, PartialLastEntryOfAListLeftBehindIsCutOff) {
  const std::string whole =
      ListEntry("OLD.ZIP", std::vector<std::string>{"left whole", "second line"});
  const std::string entry = ListEntry("A.ZIP", "described");
  struct Case {
    std::string left;
    std::vector<std::string> tail;
    std::string imported;
  };
  const std::vector<Case> cases = {
      {whole + "CUT.ZIP      half a li", {"ALL"}, whole + entry},
      {whole + "CUT.ZIP      " + std::string(60, 'x') + "\r", {"ALL"}, whole + entry},
      {whole + std::string(13, ' ') + "a continuation cut", {"1"}, whole + entry},
      {"CUT.ZIP      nothing whole", {"ALL"}, entry},
      {whole + "CUT.ZIP  ", {"C:\\FILES\\A.ZIP"}, whole + entry},
  };
  for (const Case& c : cases) {
    host.WriteFile(Work("AddDesc.Txt"), c.left);
    host.WriteFile(Work("AddDesc.Are"), "1\r\n");
    size_t before = host.Imports().size();
    ProgramResult result = host.Run(c.tail);
    EXPECT_EQ(result.exitStatus, 0) << c.left << ": " << result.output;
    std::vector<ImportRecord> imports = host.Imports();
    ASSERT_EQ(imports.size(), before + 1) << c.left;
    EXPECT_EQ(imports.back().list, c.imported) << c.left;
  }
}

// A read-only description file in any spelling, as an extractor that keeps a member's attributes
// leaves it: read, it would be every later archive's description.
TEST_F(WorkDirectoryTest, LeftoverThatCannotBeDeletedStopsTheRunNamingIt) {
  MakeZip(host.home() / ".." / "FILES" / "B.ZIP", {{"README.TXT", "no description\r\n"}});
  fs::remove(host.home() / ".." / "FILES" / "A.ZIP");
  for (std::string name : {"FILE_ID.DIZ", "desc.sdi"}) {
    host.WriteFile(Work(name), "planted text\r\n");
    fs::permissions(Work(name), fs::perms::owner_read | fs::perms::group_read);
    fs::path log = host.root() / "run.log";
    ProgramResult result = host.Run({"ALL"}, {{"DESCPULL_LOG", log.string()}});
    EXPECT_EQ(result.exitStatus, 1) << name;
    EXPECT_NE(result.output.find("descpull: ZTWORK\\NODE1\\"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("cannot be deleted\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Path/File access error in module DESCPULL"), std::string::npos);
    EXPECT_NE(HostTree::ReadFile(log).find("leftover ZTWORK\\NODE1\\"), std::string::npos);
    EXPECT_TRUE(host.Imports().empty()) << name;
    fs::permissions(Work(name), fs::perms::owner_all);
    fs::remove(Work(name));
  }
}

// Something else than a file by a description file's name: a link, wherever it leads, and a
// FIFO are our own transient names and go, so the extraction's member is read; a folder cannot
// be taken for ours to empty, so the run stops naming it. None may hide the description.
TEST_F(WorkDirectoryTest, LeftoverThatIsNoFileGoesOrStopsTheRun) {
  MakeArj(host.home() / ".." / "FILES" / "B.ARJ", {{"DESC.SDI", "through arj\r\n"}});
  fs::path victim = host.root() / "victim";
  fs::path folder = host.root() / "folder";
  fs::create_directories(folder);
  struct Case {
    std::string name;
    std::string kind;
    std::function<void(const fs::path&)> make;
    bool stops;
  };
  const std::vector<Case> cases = {
      {"FILE_ID.DIZ", "symbolic link to a file",
       [&](const fs::path& p) { fs::create_symlink(victim, p); }, false},
      {"file_id.diz", "symbolic link to a folder",
       [&](const fs::path& p) { fs::create_symlink(folder, p); }, false},
      {"Desc.Sdi", "dangling symbolic link",
       [&](const fs::path& p) { fs::create_symlink(host.root() / "nothing", p); }, false},
      {"File_Id.Diz", "FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, false},
      {"DESC.SDI", "FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }, false},
      {"FILE_ID.DIZ", "folder", [](const fs::path& p) { fs::create_directory(p); }, true},
      {"desc.sdi", "folder with a file",
       [](const fs::path& p) {
         fs::create_directory(p);
         std::ofstream(p / "inside") << "kept";
       },
       true},
  };
  const std::string expected = "A.ZIP        " + std::string("described") + std::string(51, ' ') +
                               "\r\nB.ARJ        through arj" + std::string(49, ' ') + "\r\n";
  size_t imports = 0;
  for (const Case& c : cases) {
    std::string context = c.kind + " " + c.name;
    host.WriteFile(victim, "keep me\r\n");
    c.make(Work(c.name));
    ProgramResult result = host.Run({"ALL"});
    EXPECT_EQ(HostTree::ReadFile(victim), "keep me\r\n") << context;
    if (c.stops) {
      EXPECT_EQ(result.exitStatus, 1) << context;
      EXPECT_NE(result.output.find("ZTWORK\\NODE1\\"), std::string::npos) << result.output;
      EXPECT_NE(result.output.find("cannot be deleted"), std::string::npos) << result.output;
      EXPECT_EQ(host.Imports().size(), imports) << context;
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(Work(c.name)))) << context;
      fs::remove_all(Work(c.name));
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0) << context << ": " << result.output;
    ASSERT_EQ(host.Imports().size(), ++imports) << context << ": " << result.output;
    EXPECT_EQ(host.Imports().back().list, expected) << context;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Work(c.name)))) << context;
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace descpull::testing
