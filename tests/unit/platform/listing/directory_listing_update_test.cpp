// A watched directory's listing is brought up to date from the names its watch reports: after
// any series of changes it must equal what a fresh reading of the directory shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/listing/listing_cache.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

class DirectoryListingUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.MakeFolder("work");
    cache.watches.Start();
  }

  std::vector<std::string> Listed() {
    std::shared_ptr<const DirectoryListing> listing = cache.scans.ScanDirectory(work().string());
    // The index by folded names must follow every change, or case variants go astray.
    std::vector<std::string> names(listing->byFoldedName.begin(), listing->byFoldedName.end());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<const DirectoryListing> Scanned() {
    return cache.scans.ScanDirectory(work().string());
  }

  std::vector<std::string> OnDisk() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(work()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void Write(const std::string& name) { drive.WriteFile("work/" + name, "x"); }
  fs::path work() const { return drive.At("work"); }

  testing::TempDrive drive{'C', ""};
  ListingCache cache;
};

// Each step changes the directory between two listings, as an extractor and the run do.
TEST_F(DirectoryListingUpdateTest, EverySeriesOfChangesShows) {
  Write("AddDesc.Txt");
  EXPECT_EQ(Listed(), OnDisk());

  struct Step {
    const char* what;
    void (*change)(const fs::path& work);
  };
  const Step steps[] = {
      {"created", [](const fs::path& w) { fs::copy_file(w / "AddDesc.Txt", w / "Desc.Sdi"); }},
      {"made under a hidden name and renamed",
       [](const fs::path& w) {
         fs::copy_file(w / "AddDesc.Txt", w / ".tmp1");
         fs::rename(w / ".tmp1", w / "File_ID.Diz");
       }},
      {"deleted", [](const fs::path& w) { fs::remove(w / "Desc.Sdi"); }},
      {"created and deleted again",
       [](const fs::path& w) {
         fs::copy_file(w / "AddDesc.Txt", w / "gone");
         fs::remove(w / "gone");
       }},
      {"deleted and created again",
       [](const fs::path& w) {
         fs::remove(w / "File_ID.Diz");
         fs::copy_file(w / "AddDesc.Txt", w / "File_ID.Diz");
       }},
      {"renamed over another",
       [](const fs::path& w) { fs::rename(w / "File_ID.Diz", w / "AddDesc.Txt"); }},
      {"a folder made", [](const fs::path& w) { fs::create_directory(w / "SUB"); }},
      {"a folder removed", [](const fs::path& w) { fs::remove(w / "SUB"); }},
      {"moved in from elsewhere",
       [](const fs::path& w) {
         fs::copy_file(w / "AddDesc.Txt", w.parent_path() / "in");
         fs::rename(w.parent_path() / "in", w / "in");
       }},
      {"moved out", [](const fs::path& w) { fs::rename(w / "in", w.parent_path() / "out"); }},
      {"more changes than are kept",
       [](const fs::path& w) {
         for (int i = 0; i < 100; ++i) fs::copy_file(w / "AddDesc.Txt", w / std::to_string(i));
         for (int i = 0; i < 100; i += 3) fs::remove(w / std::to_string(i));
       }},
  };
  for (const Step& step : steps) {
    step.change(work());
    EXPECT_EQ(Listed(), OnDisk()) << step.what;
    EXPECT_EQ(Listed(), OnDisk()) << step.what << ", asked again";
  }
}

TEST_F(DirectoryListingUpdateTest, CaseVariantsFollowTheChanges) {
  Write("desc.sdi");
  EXPECT_EQ(*FindCaseVariant(*Scanned(), "DESC.SDI"), "desc.sdi");
  Write("Desc.Sdi");  // bytewise smaller: now the one a DOS name finds
  EXPECT_EQ(*FindCaseVariant(*Scanned(), "DESC.SDI"), "Desc.Sdi");
  fs::remove(work() / "Desc.Sdi");
  fs::remove(work() / "desc.sdi");
  EXPECT_FALSE(FindCaseVariant(*Scanned(), "DESC.SDI"));
}

// Within one request the changes are taken once; the next request sees what came after.
TEST_F(DirectoryListingUpdateTest, ChangesAfterARequestShowInTheNext) {
  Write("a");
  {
    RequestScope request(cache.watches);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a"}));
  }
  Write("b");
  {
    RequestScope request(cache.watches);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a", "b"}));
    fs::remove(work() / "a");
  }
  RequestScope request(cache.watches);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"b"}));
}

TEST_F(DirectoryListingUpdateTest, DirectoryReplacedAfterChangesIsReadAnew) {
  Write("old");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"old"}));
  Write("older");
  drive.MakeFolder("next");
  drive.WriteFile("next/new", "x");
  fs::rename(work(), drive.At("gone"));
  fs::rename(drive.At("next"), work());
  EXPECT_EQ(Listed(), (std::vector<std::string>{"new"}));
}

// Through the platform: a file name in a directory matched before is looked up in its kept
// listing, which must follow each change another node makes between requests.
TEST_F(DirectoryListingUpdateTest, FileNamesInAKeptDirectoryFollowChanges) {
  drive.MakeFolder("files/area");
  auto contentOf = [&](const char* dosPath) {
    FileHandle handle = 0;
    if (drive.dos().Open(dosPath, OpenAccess::kRead, handle) != dos_code::kOk)
      return std::string("-");
    char buffer[16];
    uint32_t got = 0;
    EXPECT_EQ(drive.dos().Read(handle, buffer, sizeof buffer, got), dos_code::kOk);
    drive.dos().Close(handle);
    return std::string(buffer, got);
  };
  struct Step {
    const char* what;
    void (*change)(const testing::TempDrive& drive);
    const char* content;  // what C:\FILES\AREA\GAME.ZIP opens, "-" for nothing
  };
  const Step steps[] = {
      {"missing", [](const testing::TempDrive&) {}, "-"},
      {"lower-case one made",
       [](const testing::TempDrive& d) { d.WriteFile("files/area/game.zip", "lower"); }, "lower"},
      {"exact one made",
       [](const testing::TempDrive& d) { d.WriteFile("files/area/GAME.ZIP", "exact"); }, "exact"},
      {"exact one deleted",
       [](const testing::TempDrive& d) { fs::remove(d.At("files/area/GAME.ZIP")); }, "lower"},
      {"smaller variant moved in",
       [](const testing::TempDrive& d) {
         d.WriteFile("files/Game.zip", "moved");
         fs::rename(d.At("files/Game.zip"), d.At("files/area/Game.zip"));
       },
       "moved"},
      {"all deleted",
       [](const testing::TempDrive& d) {
         fs::remove(d.At("files/area/Game.zip"));
         fs::remove(d.At("files/area/game.zip"));
       },
       "-"},
  };
  for (const Step& step : steps) {
    step.change(drive);
    EXPECT_EQ(contentOf("C:\\FILES\\AREA\\GAME.ZIP"), step.content) << step.what;
    // A search lists the directory, so the next open finds a kept listing.
    FindData found;
    drive.dos().SetTransferArea(&found);
    drive.dos().FindFirst("C:\\FILES\\AREA\\*.*", 0);
    EXPECT_EQ(contentOf("C:\\FILES\\AREA\\GAME.ZIP"), step.content) << step.what << ", listed";
  }
}

// Another process's change reaches the view through the kernel's signal, not a read of the
// queue at every request: it must show at the next request all the same, also when the view has
// read nothing since it was last up to date.
TEST_F(DirectoryListingUpdateTest, AnotherProcessesChangeShowsAtTheNextRequest) {
  drive.MakeFolder("files/area");
  auto found = [&](const char* dosPath) {
    uint8_t attributes = 0;
    return drive.dos().GetAttributes(dosPath, attributes) == dos_code::kOk;
  };
  FindData listed;
  drive.dos().SetTransferArea(&listed);
  drive.dos().FindFirst("C:\\FILES\\AREA\\*.*", 0);
  EXPECT_FALSE(found("C:\\FILES\\AREA\\GAME.ZIP"));
  for (bool made : {true, false}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string path = drive.At("files/area/GAME.ZIP").string();
      _exit(made ? (creat(path.c_str(), 0644) < 0) : (unlink(path.c_str()) != 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(found("C:\\FILES\\AREA\\GAME.ZIP"), made);
  }
}

}  // namespace
}  // namespace descpull
