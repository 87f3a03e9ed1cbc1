// The one place that lists a host directory. A listing is kept and handed out again while the
// directory provably has not changed, so a large area is read once per change, not once per path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing/directory_watch.h"
#include "platform/listing/folded_names.h"
#include "platform/listing/packed_names.h"

namespace descpull {

struct DirectoryListing {
  int error = 0;             // errno of a failed listing
  FoldedNames byFoldedName;  // without "." and ".."
};

struct KeptListing;

// Of the names of a directory that equal one name but for the case of a-z, the bytewise
// smallest.
struct CaseVariantLookup {
  int error = 0;  // errno of a failed reading
  std::optional<std::string> name;
};

// A directory's names as read, unordered, for the lookups of single names; or, where the
// spellings of one name were looked for instead, the one found of them.
struct KeptReading {
  std::string hostDirectory;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modifiedNs = 0;
  std::optional<std::string> lookedFor;  // upper-cased; none for a whole reading
  PackedNames names;
};

// The listings one DOS view keeps, checked through its watches.
class DirectoryScans {
 public:
  explicit DirectoryScans(DirectoryWatches& watches);
  ~DirectoryScans();
  DirectoryScans(const DirectoryScans&) = delete;
  DirectoryScans& operator=(const DirectoryScans&) = delete;

  // The directory's entries as they are now: the directory is checked on every call, so changes
  // that other nodes make between calls are seen.
  std::shared_ptr<const DirectoryListing> ScanDirectory(const std::string& hostDirectory);

  // As ScanDirectory, for a directory whose path was just matched through watched directories
  // that reported no change (so it leads to the directory it led to before): while the
  // directory's own watch reports no change either, its kept listing is handed out without
  // looking at it.
  std::shared_ptr<const DirectoryListing> ScanMatchedDirectory(const std::string& hostDirectory);

  // The same without reading: null when no listing of the directory is kept that way.
  std::shared_ptr<const DirectoryListing> KeptMatchedListing(const std::string& hostDirectory);

  // What FindCaseVariant would find of `name` in ScanDirectory's listing: for a view that sets
  // no watches, where a listing would serve a few lookups (a large area's, one), and ordering all
  // its names cost more than they do. The names of the directories read last are kept while each
  // one's stamp was settled when read and is as it was, as for a listing. Where the name has few
  // spellings for the directory's size, they are looked for one by one instead of reading it.
  // `seen`: the directory as the same request just looked at it, which then serves as the look
  // at its stamp.
  CaseVariantLookup LookUpCaseVariant(const std::string& hostDirectory, std::string_view name,
                                      const struct stat* seen = nullptr);

 private:
  DirectoryWatches& watches_;
  std::vector<KeptListing> kept_;  // most recently used first
  std::vector<KeptReading> readings_;  // oldest first
};

// Of the names that equal `name` but for the case of a-z, the bytewise smallest, as long as the
// listing is held.
std::optional<std::string_view> FindCaseVariant(const DirectoryListing& listing,
                                                std::string_view name);


}  // namespace descpull
