// Listings of real directories: a kept listing must never hide a change, however the directory's
// time stamp falls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/listing/listing_cache.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

// Each case with the directories watched, as through an area, and without, as for one upload.
class DirectoryScanTest : public ::testing::TestWithParam<bool> {
 protected:
  std::vector<std::string> Names(const fs::path& directory) {
    std::shared_ptr<const DirectoryListing> listing = cache.scans.ScanDirectory(directory.string());
    std::vector<std::string> names(listing->byFoldedName.begin(), listing->byFoldedName.end());
    std::sort(names.begin(), names.end());
    return names;
  }

  timespec StampOf(const fs::path& directory) {
    struct stat info;
    EXPECT_EQ(stat(directory.c_str(), &info), 0);
    return info.st_mtim;
  }

  // Sets access and modification time alike, and StampOf reads back the latter. The ASSERT leaves
  // only this helper, so a test goes on after a failure here.
  void SetStamp(const fs::path& directory, timespec stamp) {
    timespec times[2] = {stamp, stamp};
    ASSERT_EQ(utimensat(AT_FDCWD, directory.c_str(), times, 0), 0);
  }

  // An hour ago: a listing read now is kept.
  timespec LongAgo() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= 3600;
    return now;
  }

  void SetUp() override {
    drive.MakeFolder("area");
    drive.MakeFolder("next");
    if (GetParam()) cache.watches.Start();
  }

  testing::TempDrive drive{'C', ""};
  ListingCache cache;
};

TEST_P(DirectoryScanTest, ChangeWithinTheStampsGranuleIsSeen) {
  // A file system with coarse stamps gives a change made just after a listing the stamp that the
  // directory already had.
  drive.WriteFile("area/a.zip", "");
  fs::path area = drive.At("area");
  timespec stamp = StampOf(area);
  EXPECT_EQ(Names(area), (std::vector<std::string>{"a.zip"}));
  drive.WriteFile("area/b.zip", "");
  SetStamp(area, stamp);
  EXPECT_EQ(Names(area), (std::vector<std::string>{"a.zip", "b.zip"}));
  // And again after the listing was read anew.
  EXPECT_EQ(Names(area), (std::vector<std::string>{"a.zip", "b.zip"}));
  fs::rename(drive.At("area/a.zip"), drive.At("area/c.zip"));
  SetStamp(area, stamp);
  EXPECT_EQ(Names(area), (std::vector<std::string>{"b.zip", "c.zip"}));
}

TEST_P(DirectoryScanTest, ChangesToALongUnchangedDirectoryAreSeen) {
  drive.WriteFile("area/a.zip", "");
  drive.WriteFile("area/b.zip", "");
  fs::path area = drive.At("area");
  SetStamp(area, LongAgo());
  EXPECT_EQ(Names(area), (std::vector<std::string>{"a.zip", "b.zip"}));
  EXPECT_EQ(Names(area), (std::vector<std::string>{"a.zip", "b.zip"}));

  drive.WriteFile("area/c.zip", "");
  EXPECT_EQ(Names(area), (std::vector<std::string>{"a.zip", "b.zip", "c.zip"}));
  SetStamp(area, LongAgo());
  fs::remove(drive.At("area/a.zip"));
  EXPECT_EQ(Names(area), (std::vector<std::string>{"b.zip", "c.zip"}));
}

TEST_P(DirectoryScanTest, AnotherDirectoryMovedIntoPlaceIsSeen) {
  drive.WriteFile("area/old.zip", "");
  drive.WriteFile("next/new.zip", "");
  fs::path area = drive.At("area");
  timespec stamp = LongAgo();
  SetStamp(area, stamp);
  EXPECT_EQ(Names(area), (std::vector<std::string>{"old.zip"}));

  fs::rename(area, drive.At("gone"));
  fs::rename(drive.At("next"), area);
  SetStamp(area, stamp);
  EXPECT_EQ(Names(area), (std::vector<std::string>{"new.zip"}));
}

// The lookups of one name keep a directory's names only while its stamp shows every change.
TEST_P(DirectoryScanTest, CaseVariantsFollowEveryChange) {
  fs::path area = drive.At("area");
  auto variant = [&] { return cache.scans.LookUpCaseVariant(area.string(), "GAME.ZIP").name; };
  using Name = std::optional<std::string>;
  drive.WriteFile("area/game.zip", "");
  timespec recent = StampOf(area);
  EXPECT_EQ(variant(), Name{"game.zip"});
  // A change that leaves a recent stamp as it was (a coarse file system's).
  drive.WriteFile("area/Game.zip", "");
  SetStamp(area, recent);
  EXPECT_EQ(variant(), Name{"Game.zip"});
  // A long unchanged directory is kept, and a change moves its stamp.
  SetStamp(area, LongAgo());
  EXPECT_EQ(variant(), Name{"Game.zip"});
  fs::remove(drive.At("area/Game.zip"));
  EXPECT_EQ(variant(), Name{"game.zip"});
  // Another directory moved into its place.
  SetStamp(area, LongAgo());
  EXPECT_EQ(variant(), Name{"game.zip"});
  drive.WriteFile("next/GAME.ZIP", "");
  timespec stamp = StampOf(area);
  SetStamp(drive.At("next"), stamp);
  fs::rename(area, drive.At("old"));
  fs::rename(drive.At("next"), area);
  SetStamp(area, stamp);
  EXPECT_EQ(variant(), Name{"GAME.ZIP"});
}

TEST_P(DirectoryScanTest, RemovedDirectoryFailsAfterItWasListed) {
  drive.WriteFile("area/a.zip", "");
  fs::path area = drive.At("area");
  SetStamp(area, LongAgo());
  EXPECT_EQ(cache.scans.ScanDirectory(area.string())->error, 0);
  fs::remove_all(area);
  std::shared_ptr<const DirectoryListing> listing = cache.scans.ScanDirectory(area.string());
  EXPECT_EQ(listing->error, ENOENT);
  EXPECT_TRUE(listing->byFoldedName.empty());
}

TEST_P(DirectoryScanTest, CaseVariantIsTheBytewiseSmallest) {
  for (const char* name : {"Game.zip", "game.ZIP", "gamex.zip", "GAMA.ZIP", "\xc9t\xe9.zip", "b"})
    drive.WriteFile(std::string("area/") + name, "");
  DirectoryListing listing = *cache.scans.ScanDirectory(drive.At("area").string());

  struct Case {
    const char* wanted;
    const char* found;  // null: no variant
  };
  const Case cases[] = {
      {"GAME.ZIP", "Game.zip"},  // of two variants, the smaller in byte order
      {"game.zip", "Game.zip"},
      {"GAMEX.ZIP", "gamex.zip"},
      {"gama.zip", "GAMA.ZIP"},
      {"\xc9T\xe9.ZIP", "\xc9t\xe9.zip"},  // bytes from 128 on must match as they are
      {"\xe9T\xe9.ZIP", nullptr},
      {"GAM", nullptr},  // a prefix is no match
      {"GAME.ZIPX", nullptr},
      {"B", "b"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> found = FindCaseVariant(listing, c.wanted);
    // The reading for one name alone finds the same variant.
    CaseVariantLookup variant = cache.scans.LookUpCaseVariant(drive.At("area").string(), c.wanted);
    EXPECT_EQ(variant.error, 0);
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << c.wanted;
      EXPECT_FALSE(variant.name) << c.wanted;
    } else {
      ASSERT_TRUE(found) << c.wanted;
      EXPECT_EQ(*found, c.found) << c.wanted;
      EXPECT_EQ(variant.name, c.found) << c.wanted;
    }
  }
  EXPECT_EQ(cache.scans.LookUpCaseVariant(drive.At("gone").string(), "GAME.ZIP").error, ENOENT);
}

// In a large directory a name of few letters is looked for by its spellings, not by reading
// the directory: the same variant as a listing's, and never a kept listing's.
TEST_P(DirectoryScanTest, CaseVariantOfALargeDirectoryIsThatOfItsListing) {
  // Some 20 KB of directory on ext4 or tmpfs: every name below has few spellings for it.
  for (int i = 0; i < 1000; ++i) drive.WriteFile("area/f" + std::to_string(1000 + i) + ".zip", "");
  for (const char* name : {"Game.zip", "game.ZIP", "GAMA.ZIP", "\xc9t\xe9.zip", "b", "Sub.Dir"})
    drive.WriteFile(std::string("area/") + name, "");
  fs::create_directory_symlink(drive.At("nowhere"), drive.At("area/Link.zip"));
  fs::path area = drive.At("area");
  const timespec settled = LongAgo();
  SetStamp(area, settled);
  ListingCache listed;  // of its own, so that it keeps nothing the lookups could use
  DirectoryListing listing = *listed.scans.ScanDirectory(area.string());

  struct Case {
    const char* wanted;
    const char* found;  // null: no variant
  };
  const Case cases[] = {
      {"GAME.ZIP", "Game.zip"},
      {"game.zip", "Game.zip"},
      {"gama.zip", "GAMA.ZIP"},
      {"F1999.ZIP", "f1999.zip"},
      {"F2000.ZIP", nullptr},
      {"B", "b"},
      {"\xc9T\xe9.ZIP", "\xc9t\xe9.zip"},
      {"\xe9T\xe9.ZIP", nullptr},
      {"LINK.ZIP", "Link.zip"},  // a link that leads nowhere is an entry all the same
      {"SUB.DIR", "Sub.Dir"},
      {"12345", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> inListing = FindCaseVariant(listing, c.wanted);
    CaseVariantLookup variant = cache.scans.LookUpCaseVariant(area.string(), c.wanted);
    EXPECT_EQ(variant.error, 0) << c.wanted;
    EXPECT_EQ(variant.name, c.found ? std::optional<std::string>(c.found) : std::nullopt)
        << c.wanted;
    EXPECT_EQ(variant.name, inListing ? std::optional<std::string>(*inListing) : std::nullopt)
        << c.wanted;
  }
  // The directory was not read: a name never looked for is seen as it is now, even where a
  // change left the settled stamp as it was.
  drive.WriteFile("area/NEW.ZIP", "");
  SetStamp(area, settled);
  EXPECT_EQ(cache.scans.LookUpCaseVariant(area.string(), "new.zip").name, "NEW.ZIP");
  // What the spellings found is kept while the stamp is as it was, and no longer once it moved.
  drive.WriteFile("area/GAME.ZIP", "");
  EXPECT_EQ(cache.scans.LookUpCaseVariant(area.string(), "game.zip").name, "GAME.ZIP");
}

INSTANTIATE_TEST_SUITE_P(WatchedOrNot, DirectoryScanTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Watched" : "Unwatched";
                         });

// The inotify descriptors this process holds: closing one that held watches waits for the kernel.
int InotifyDescriptors() {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// Until watches are started, listings are read and kept by their stamps alone, without any
// inotify descriptor; from the start on, a listing is kept through its watch.
TEST(DirectoryWatchStart, NoDescriptorUntilStarted) {
  testing::TempDrive drive{'C', ""};
  drive.MakeFolder("area");
  const std::string area = drive.At("area").string();
  const int before = InotifyDescriptors();
  {
    ListingCache cache;
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
      drive.WriteFile(std::string("area/") + name, "");
      EXPECT_TRUE(cache.scans.ScanDirectory(area)->byFoldedName.contains(name));
      EXPECT_EQ(cache.scans.KeptMatchedListing(area), nullptr) << "kept without a watch";
    }
    EXPECT_EQ(InotifyDescriptors(), before);
    cache.watches.Start();
    EXPECT_EQ(cache.scans.ScanDirectory(area)->byFoldedName.size(), 3u);
    EXPECT_EQ(InotifyDescriptors(), before + 1);
    ASSERT_NE(cache.scans.KeptMatchedListing(area), nullptr);
    drive.WriteFile("area/d.zip", "");
    EXPECT_TRUE(cache.scans.KeptMatchedListing(area)->byFoldedName.contains("d.zip"));
  }
  EXPECT_EQ(InotifyDescriptors(), before);
}

}  // namespace
}  // namespace descpull
