#include "platform/listing/directory_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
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
  std::shared_ptr<DirectoryListing> listing;  // changed in place while no one else holds it
};

namespace {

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
    if (!listing->byFoldedName.AddUnordered(entry->d_name)) {
      listing->error = EOVERFLOW;
      break;
    }
  }
  closedir(directory);
  if (listing->error != 0) {
    listing->byFoldedName.clear();
  } else {
    listing->byFoldedName.Order();
  }
  return listing;
}

// Brings the listing up to date from the reported changes: one pass over its index, never a
// reading of the directory. Each change says whether its name is there after it, so the last one
// for a name decides, whatever the listing already showed. A listing that a caller still holds is
// left as it was: the changes go to a copy. False when the listing cannot take them; it is then
// as it was, and no longer up to date.
bool ApplyChanges(std::shared_ptr<DirectoryListing>& listing,
                  const std::vector<EntryChange>& changes) {
  if (changes.empty()) return true;
  if (listing.use_count() > 1) listing = std::make_shared<DirectoryListing>(*listing);
  return listing->byFoldedName.Apply(changes);
}

// A lookup of one name in a directory costs about what reading two of its entries in a listing
// does (ext4: 0.35 against 0.19 microseconds), and a directory's size tells about how many entries
// a listing would read: some 35 bytes each by ext4's count, 20 on tmpfs, twice the name on btrfs.
// A directory of one block may hold two entries or a hundred; reading it costs about ten lookups,
// and one of few entries fewer system calls than most names' spellings.
constexpr int64_t kDirectoryBytesPerLookup = 64;
constexpr int64_t kOneBlock = 4096;
constexpr size_t kLookupsForOneBlock = 4;
// Past this many letters a name has more spellings than any directory's size allows.
constexpr size_t kMostLettersLookedFor = 20;

size_t SpellingsWorthLookingFor(int64_t directorySize) {
  if (directorySize <= kOneBlock) return kLookupsForOneBlock;
  return static_cast<size_t>(directorySize / kDirectoryBytesPerLookup);
}

bool IsAsciiLetter(char c) { return UpperCaseLetter(c) != LowerCaseLetter(c); }

// How many names differ from `name` only in the case of a-z, itself among them.
size_t SpellingsOf(std::string_view name) {
  size_t letters = static_cast<size_t>(std::count_if(name.begin(), name.end(), IsAsciiLetter));
  return letters > kMostLettersLookedFor ? SIZE_MAX : size_t{1} << letters;
}

// Looks for each spelling of `name` in byte order, upper case before lower case letter by letter,
// so that the first one there is the bytewise smallest variant that a listing would show. An
// entry is there whatever it is or leads to. No answer when a lookup fails otherwise than by a
// missing name: the listing then finds what is there, or fails as it fails.
std::optional<CaseVariantLookup> LookForSpellings(const std::string& hostDirectory,
                                                  std::string_view name) {
  int directory = open(hostDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return std::nullopt;
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i)
    if (IsAsciiLetter(name[i])) letters.push_back(i);
  std::string spelling(name);
  std::optional<CaseVariantLookup> answer = CaseVariantLookup{};
  for (size_t lower = 0; lower < size_t{1} << letters.size(); ++lower) {
    for (size_t i = 0; i < letters.size(); ++i) {
      char& c = spelling[letters[i]];
      c = (lower >> (letters.size() - 1 - i)) & 1 ? LowerCaseLetter(c) : UpperCaseLetter(c);
    }
    struct stat entry;
    if (fstatat(directory, spelling.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      answer->name = spelling;
      break;
    }
    if (errno != ENOENT) {
      answer.reset();
      break;
    }
  }
  close(directory);
  return answer;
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
      std::optional<std::vector<EntryChange>> changes = watches_.TakeEntryChanges(previous->watch);
      if (changes && ApplyChanges(previous->listing, *changes)) {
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
  std::shared_ptr<DirectoryListing> listing = ReadDirectory(hostDirectory);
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
    if (!ApplyChanges(previous->listing, *changes)) {
      // Its changes are taken, so nothing but a new reading brings it up to date.
      watches_.StopWatching(previous->watch);
      kept.erase(previous);
      return nullptr;
    }
    // Its stamp is left as it was, so the next look at the stamp only renews it.
    previous->settled = false;
  }
  std::rotate(kept.begin(), previous, previous + 1);
  return kept.front().listing;
}

CaseVariantLookup DirectoryScans::LookUpCaseVariant(const std::string& hostDirectory,
                                                    std::string_view name,
                                                    const struct stat* seen) {
  CaseVariantLookup variant;
  auto consider = [&](std::string_view found) {
    if (EqualsIgnoringCase(found, name) && (!variant.name || found < *variant.name))
      variant.name = std::string(found);
  };
  struct stat info;
  bool stamped = seen ? (info = *seen, true) : stat(hostDirectory.c_str(), &info) == 0;
  std::erase_if(readings_, [&](const KeptReading& kept) {
    return kept.hostDirectory == hostDirectory &&
           (!stamped || kept.device != info.st_dev || kept.inode != info.st_ino ||
            kept.modifiedNs != Nanoseconds(info.st_mtim));
  });
  auto previous = std::find_if(readings_.begin(), readings_.end(), [&](const KeptReading& kept) {
    return kept.hostDirectory == hostDirectory &&
           (!kept.lookedFor || EqualsIgnoringCase(*kept.lookedFor, name));
  });
  if (previous != readings_.end()) {
    previous->names.ForEach(consider);
    return variant;
  }
  int64_t modifiedNs = stamped ? Nanoseconds(info.st_mtim) : 0;
  timespec readStart;
  clock_gettime(CLOCK_REALTIME, &readStart);
  // A directory whose stamp may still move is not kept: only its variant of the name is.
  const bool settled = stamped && modifiedNs + kTimestampGranuleNs < Nanoseconds(readStart);
  auto keep = [&](std::optional<std::string> lookedFor, PackedNames names) {
    readings_.push_back({hostDirectory, info.st_dev, info.st_ino, modifiedNs, std::move(lookedFor),
                         std::move(names)});
    if (readings_.size() > kKeptListings) readings_.erase(readings_.begin());
  };
  if (stamped && S_ISDIR(info.st_mode) &&
      SpellingsOf(name) <= SpellingsWorthLookingFor(info.st_size)) {
    if (std::optional<CaseVariantLookup> looked = LookForSpellings(hostDirectory, name)) {
      PackedNames found;
      if (settled && (!looked->name || found.Append(*looked->name)))
        keep(UpperCased(name), std::move(found));
      return std::move(*looked);
    }
  }
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) {
    variant.error = errno;
    return variant;
  }
  PackedNames names;
  while (true) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      variant.error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!settled) {
      consider(entry->d_name);
    } else if (!names.Append(entry->d_name)) {
      variant.error = EOVERFLOW;
      break;
    }
  }
  closedir(directory);
  if (variant.error != 0) return {variant.error, std::nullopt};  // what was seen is not all
  if (settled) {
    names.ForEach(consider);
    keep(std::nullopt, std::move(names));
  }
  return variant;
}

std::shared_ptr<const DirectoryListing> DirectoryScans::ScanMatchedDirectory(
    const std::string& hostDirectory) {
  std::shared_ptr<const DirectoryListing> listing = KeptMatchedListing(hostDirectory);
  return listing ? listing : ScanDirectory(hostDirectory);
}

std::optional<std::string_view> FindCaseVariant(const DirectoryListing& listing,
                                                std::string_view name) {
  // Upper case sorts before lower case, so the upper-cased name comes before all its variants.
  auto position = listing.byFoldedName.lower_bound(UpperCased(name));
  if (position == listing.byFoldedName.end() || !EqualsIgnoringCase(*position, name))
    return std::nullopt;
  return *position;
}

}  // namespace descpull
