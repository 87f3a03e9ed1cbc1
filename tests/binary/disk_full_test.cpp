// A disk that fills up: drive C: on a small tmpfs where this machine lets tests mount one, and a
// file-size limit on the run everywhere. "Disk full" stops the run cleanly, and what was already
// imported stays imported.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// "Extracts" by linking the twin folder's description files into the work directory, so that
// reading and deleting them gives no room back on the drive. A twin that holds a file "fill"
// then fills the drive to the last byte, once, as another upload arriving would.
constexpr const char* kDiskFillingInterpreter = R"sh(#!/bin/sh
here=$(dirname "$0")
set -- $2
case "$1" in
  PKUNZIP)
    twin="$here/twins/$(printf '%s' "$2" | tr '\\:' '__')"
    for file in "$twin"/*; do
      case "$file" in */fill) ;; *) ln -s "$file" . ;; esac
    done
    if [ -f "$twin/fill" ]; then
      rm "$twin/fill"
      mkdir -p "$FILLER"
      i=0
      while head -c 65536 /dev/zero > "$FILLER/$i" 2>/dev/null; do i=$((i + 1)); done
      while head -c 512 /dev/zero > "$FILLER/small$i" 2>/dev/null; do i=$((i + 1)); done
    fi ;;
  rarize) shift; exec "$here/bin/rarize" "$@" ;;
esac
exit 0
)sh";

class DiskFullTest : public ::testing::Test {
 protected:
  void MakeTree() {
    fs::create_directories(host.home() / "ZTWORK" / "NODE1");
    host.WriteAreaTable({"C:\\FILES\\ONE\\", "C:\\FILES\\TWO\\"});
    host.WriteFile(host.root() / "interpreter", kDiskFillingInterpreter);
    fs::permissions(host.root() / "interpreter", fs::perms::owner_all);
    AddUpload("FILES/ONE", "A.ZIP", "first of area one");
    AddUpload("FILES/TWO", "C.ZIP", "fills the disk", true);
    AddUpload("FILES/TWO", "D.ZIP", "after the fill");
  }

  void AddUpload(const std::string& folder, const std::string& name, const std::string& text,
                 bool fills = false) {
    host.WriteFile(host.MakeFolder(folder) / name, "archive bytes");
    // Named as the interpreter names it: the archive's DOS path with '\\' and ':' as '_'.
    std::string twinName = "C__" + folder + "_" + name;
    std::replace(twinName.begin(), twinName.end(), '/', '_');
    fs::path twin = host.root() / "twins" / twinName;
    fs::create_directories(twin);
    host.WriteFile(twin / "File_ID.Diz", text + "\r\n");
    if (fills) host.WriteFile(twin / "fill", "");
  }

  ProgramResult Run() {
    return host.Run({"ALL"}, {{"COMSPEC", (host.root() / "interpreter").string()},
                              {"FILLER", (host.driveC() / "FILLER").string()}});
  }

  HostTree host;
};

class TmpfsDiskFullTest : public DiskFullTest {
 protected:
  void SetUp() override {
    if (mount("tmpfs", host.driveC().c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
      GTEST_SKIP() << "this machine lets no test mount a tmpfs: " << std::strerror(errno);
    }
    mounted = true;
    MakeTree();
  }
  void TearDown() override {
    if (mounted) umount2(host.driveC().c_str(), MNT_DETACH);
  }

  bool mounted = false;
};

TEST_F(TmpfsDiskFullTest, FullDiskStopsTheRunAndKeepsWhatWasImported) {
  ProgramResult result = Run();

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.output.starts_with("\r\nDisk full in module DESCPULL at address "))
      << result.output;
  std::vector<ImportRecord> imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("A.ZIP", "first of area one"));

  // With room again, the next run does all of it; nothing of area two was lost or doubled.
  fs::remove_all(host.driveC() / "FILLER");
  result = Run();
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  imports = host.Imports();
  ASSERT_EQ(imports.size(), 3u);
  EXPECT_EQ(imports[0].list, ListEntry("A.ZIP", "first of area one"));
  EXPECT_EQ(imports[1].list, ListEntry("A.ZIP", "first of area one"));
  EXPECT_EQ(imports[2].list,
            ListEntry("C.ZIP", "fills the disk") + ListEntry("D.ZIP", "after the fill"));
  EXPECT_TRUE(fs::is_empty(host.home() / "ZTWORK" / "NODE1"));
}

// The private copy of the database does not fit: the run ends at once, as when the table cannot
// be had, saying why, with no partial copy left and the host's database untouched.
TEST_F(TmpfsDiskFullTest, DiskFullBeforeTheRunEndsItAtTheTable) {
  const std::string table = HostTree::ReadFile(host.home() / "FileArea.Dat");
  fs::path filler = host.driveC() / "FILLER";
  fs::create_directories(filler);
  for (int i = 0;; ++i) {
    std::ofstream out(filler / std::to_string(i), std::ios::binary);
    if (!(out << std::string(4096, 'f') << std::flush)) break;
  }

  ProgramResult result = Run();

  EXPECT_EQ(result.exitStatus, 2) << result.output;
  EXPECT_EQ(result.output,
            "descpull: no file-area table: FileArea.Dat cannot be copied to "
            "C:\\BBS\\ZTWORK\\NODE1\\FArea.Dat: Disk full\n");
  EXPECT_TRUE(host.Imports().empty());
  EXPECT_TRUE(fs::is_empty(host.home() / "ZTWORK" / "NODE1"));
  EXPECT_EQ(HostTree::ReadFile(host.home() / "FileArea.Dat"), table);
}

// Where no tmpfs can be had: a limit on the size of every file the run writes. The database's
// copy (606 bytes) and the first list fit; the second list, of ten entries, does not.
TEST_F(DiskFullTest, FileSizeLimitStopsTheRunAtTheList) {
  MakeTree();
  for (const char* name : {"E.ZIP", "F.ZIP", "G.ZIP", "H.ZIP", "I.ZIP", "J.ZIP", "K.ZIP", "L.ZIP"})
    AddUpload("FILES/TWO", name, "one of many");

  RunSetup setup{{"ALL"},
                 {{"COMSPEC", (host.root() / "interpreter").string()},
                  {"FILLER", (host.root() / "nowhere").string()}},
                 host.root() / "run.out",
                 700};
  fs::remove(host.root() / "twins" / "C__FILES_TWO_C.ZIP" / "fill");
  FinishedRun run = WaitForRun(StartDescpull(host, setup), setup.output);

  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(run.output.starts_with("\r\nDisk full in module DESCPULL at address ")) << run.output;
  std::vector<ImportRecord> imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ListEntry("A.ZIP", "first of area one"));

  // The entry that did not fit is gone whole: the list left holds the nine before it, so the
  // next run imports it (for area two, before area one) as whole entries, none glued on.
  const std::string nine =
      ListEntry("C.ZIP", "fills the disk") + ListEntry("D.ZIP", "after the fill") + [] {
        std::string rest;
        for (const char* name : {"E.ZIP", "F.ZIP", "G.ZIP", "H.ZIP", "I.ZIP", "J.ZIP", "K.ZIP"})
          rest += ListEntry(name, "one of many");
        return rest;
      }();
  EXPECT_EQ(HostTree::ReadFile(host.home() / "ZTWORK" / "NODE1" / "AddDesc.Txt"), nine);
  ProgramResult next = Run();
  ASSERT_EQ(next.exitStatus, 0) << next.output;
  imports = host.Imports();
  ASSERT_EQ(imports.size(), 4u);
  EXPECT_EQ(imports[1].list, nine);
  EXPECT_EQ(imports[3].list, nine + ListEntry("L.ZIP", "one of many"));
}

}  // namespace
}  // namespace descpull::testing
