#include "platform/listing/directory_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <numeric>
#include <optional>

#include "base/text_rules.h"
#include "platform/listing/directory_watch.h"

namespace descpull {
namespace {

// A listing is handed out again while the directory's identity and time stamp are as they were
// and one of two things holds. Either a watch on the directory has reported no change since (on
// local file systems), or the stamp was already settled when the listing was read: a stamp only
// moves in steps of its file system's granule (2 s on FAT, 1 s on some network file systems, a
// clock tick elsewhere), so a change just after a listing can leave a recent stamp as it was, but
// must move one older than this.
constexpr int64_t kTimestampGranuleNs = 3'000'000'000;

// How many directories are kept: an area, the home and work directories, with room to spare.
constexpr size_t kKeptListings = 8;

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

struct KeptListing {
  std::string hostDirectory;
  dev_t device;
  ino_t inode;
  int64_t modifiedNs;
  bool settled;  // the stamp was older than the granule when the listing was read
  WatchId watch;
  std::shared_ptr<const DirectoryListing> listing;
};

namespace {

bool FoldedLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(UpperCaseLetter(x)) <
           static_cast<unsigned char>(UpperCaseLetter(y));
  });
}

void IndexByFoldedName(DirectoryListing& listing) {
  const std::vector<std::string>& names = listing.names;
  listing.byFoldedName.resize(names.size());
  std::iota(listing.byFoldedName.begin(), listing.byFoldedName.end(), 0u);
  std::stable_sort(listing.byFoldedName.begin(), listing.byFoldedName.end(),
                   [&](uint32_t a, uint32_t b) { return FoldedLess(names[a], names[b]); });
}

std::shared_ptr<DirectoryListing> ReadDirectory(const std::string& hostDirectory) {
  auto listing = std::make_shared<DirectoryListing>();
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) {
    listing->error = errno;
    return listing;
  }
  while (true) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      listing->error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    listing->names.emplace_back(entry->d_name);
  }
  closedir(directory);
  if (listing->error != 0) {
    listing->names.clear();
    return listing;
  }
  std::sort(listing->names.begin(), listing->names.end());
  IndexByFoldedName(*listing);
  return listing;
}

// The listing as the reported changes left the directory. Each change says whether its name is
// there after it, so the last one for a name decides, whatever the listing already showed.
std::shared_ptr<const DirectoryListing> WithChanges(const DirectoryListing& listing,
                                                    const std::vector<EntryChange>& changes) {
  auto changed = std::make_shared<DirectoryListing>();
  std::vector<std::string>& names = changed->names;
  names = listing.names;
  for (const EntryChange& change : changes) {
    auto position = std::lower_bound(names.begin(), names.end(), change.name);
    bool present = position != names.end() && *position == change.name;
    if (change.added && !present) names.insert(position, change.name);
    if (!change.added && present) names.erase(position);
  }
  IndexByFoldedName(*changed);
  return changed;
}

}  // namespace

DirectoryScans::DirectoryScans(DirectoryWatches& watches) : watches_(watches) {}

DirectoryScans::~DirectoryScans() = default;

std::shared_ptr<const DirectoryListing> DirectoryScans::ScanDirectory(
    const std::string& hostDirectory) {
  std::vector<KeptListing>& kept = kept_;
  struct stat info;
  bool stamped = stat(hostDirectory.c_str(), &info) == 0;
  auto previous = std::find_if(kept.begin(), kept.end(), [&](const KeptListing& listing) {
    return listing.hostDirectory == hostDirectory;
  });
  WatchId watch = -1;
  if (previous != kept.end()) {
    // Another directory moved into this place shows in its identity.
    bool same = stamped && previous->device == info.st_dev && previous->inode == info.st_ino;
    if (same && previous->modifiedNs == Nanoseconds(info.st_mtim)) {
      watches_.CollectChanges();
      if (previous->settled || !watches_.HasChanged(previous->watch)) {
        std::rotate(kept.begin(), previous, previous + 1);
        return kept.front().listing;
      }
    }
    // A watched directory's listing is brought up to date from the names it reports, unread.
    if (same && previous->watch >= 0) {
      watches_.CollectChanges();
      if (std::optional<std::vector<EntryChange>> changes = watches_.TakeEntryChanges(previous->watch)) {
        previous->listing = WithChanges(*previous->listing, *changes);
        previous->modifiedNs = Nanoseconds(info.st_mtim);
        previous->settled = false;  // from now on it holds by the watch alone
        std::rotate(kept.begin(), previous, previous + 1);
        return kept.front().listing;
      }
    }
    if (same && watches_.RenewWatch(previous->watch)) {
      watch = previous->watch;
    } else {
      watches_.StopWatching(previous->watch);
    }
    kept.erase(previous);
  }

  // Watched before it is read, so that no change after the reading can go unreported.
  if (watch < 0 && stamped) watch = watches_.WatchDirectory(hostDirectory, info.st_dev);
  timespec readStart;
  clock_gettime(CLOCK_REALTIME, &readStart);
  std::shared_ptr<const DirectoryListing> listing = ReadDirectory(hostDirectory);
  int64_t modifiedNs = stamped ? Nanoseconds(info.st_mtim) : 0;
  bool settled = stamped && modifiedNs + kTimestampGranuleNs < Nanoseconds(readStart);
  if (listing->error != 0 || !(settled || watch >= 0)) {
    watches_.StopWatching(watch);
    return listing;
  }
  kept.insert(kept.begin(),
              {hostDirectory, info.st_dev, info.st_ino, modifiedNs, settled, watch, listing});
  if (kept.size() > kKeptListings) {
    watches_.StopWatching(kept.back().watch);
    kept.pop_back();
  }
  return listing;
}

std::shared_ptr<const DirectoryListing> DirectoryScans::KeptMatchedListing(
    const std::string& hostDirectory) {
  std::vector<KeptListing>& kept = kept_;
  auto previous = std::find_if(kept.begin(), kept.end(), [&](const KeptListing& listing) {
    return listing.hostDirectory == hostDirectory;
  });
  if (previous == kept.end() || previous->watch < 0) return nullptr;
  watches_.CollectChanges();
  if (watches_.HasChanged(previous->watch)) {
    std::optional<std::vector<EntryChange>> changes = watches_.TakeEntryChanges(previous->watch);
    if (!changes) return nullptr;
    previous->listing = WithChanges(*previous->listing, *changes);
    // Its stamp is left as it was, so the next look at the stamp only renews it.
    previous->settled = false;
  }
  std::rotate(kept.begin(), previous, previous + 1);
  return kept.front().listing;
}

std::shared_ptr<const DirectoryListing> DirectoryScans::ScanMatchedDirectory(
    const std::string& hostDirectory) {
  std::shared_ptr<const DirectoryListing> listing = KeptMatchedListing(hostDirectory);
  return listing ? listing : ScanDirectory(hostDirectory);
}

const std::string* FindCaseVariant(const DirectoryListing& listing, std::string_view name) {
  auto position = std::lower_bound(listing.byFoldedName.begin(), listing.byFoldedName.end(), name,
                                   [&](uint32_t entry, std::string_view wanted) {
                                     return FoldedLess(listing.names[entry], wanted);
                                   });
  if (position == listing.byFoldedName.end()) return nullptr;
  const std::string& found = listing.names[*position];
  return EqualsIgnoringCase(found, name) ? &found : nullptr;
}

}  // namespace descpull
