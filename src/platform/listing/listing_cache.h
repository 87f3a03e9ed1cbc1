// What one DOS view knows of host directories between its requests: the watches, the listings
// kept through them and the directories that paths matched before. Each view owns its own, so
// two views never share what they know.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/listing/directory_scan.h"
#include "platform/listing/directory_watch.h"
#include "platform/listing/known_directories.h"

namespace descpull {

// The directory part of a path that resolution matched through unchanged watches alone, and the
// watches' generation then: it resolves alike while that stands still.
struct ResolvedDirectory {
  uint64_t generation = 0;
  std::string hostPath;
  std::vector<std::string> components;  // below the drive's root, in host spelling
  size_t directoriesMatched = 0;
};

struct ListingCache {
  DirectoryWatches watches;
  DirectoryScans scans{watches};
  KnownDirectories directories{watches};
  std::map<std::string, ResolvedDirectory> resolvedDirectories;  // by drive and components
};

}  // namespace descpull
