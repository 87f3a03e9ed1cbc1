// The one place that lists a host directory. A listing is kept and handed out again while the
// directory provably has not changed, so a large area is read once per change, not once per path.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing/directory_watch.h"

namespace descpull {

// Names ordered as they are with a-z upper-cased, equal ones in byte order.
struct FoldedNameOrder {
  bool operator()(std::string_view a, std::string_view b) const;
};

// Ordered sets, so that a directory of any size is brought up to date name by name.
struct DirectoryListing {
  int error = 0;                // errno of a failed listing
  std::set<std::string> names;  // without "." and "..", in ascending byte order
  std::set<std::string, FoldedNameOrder> byFoldedName;  // the same names
};

struct KeptListing;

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

 private:
  DirectoryWatches& watches_;
  std::vector<KeptListing> kept_;  // most recently used first
};

// Of the names that equal `name` but for the case of a-z, the bytewise smallest; null when none.
const std::string* FindCaseVariant(const DirectoryListing& listing, std::string_view name);

}  // namespace descpull
