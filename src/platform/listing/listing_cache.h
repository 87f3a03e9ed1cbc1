// What one DOS view knows of host directories between its requests: the watches, the listings
// kept through them and the directories that paths matched before. Each view owns its own, so
// two views never share what they know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/listing/directory_scan.h"
#include "platform/listing/directory_watch.h"
#include "platform/listing/known_directories.h"

namespace descpull {

// The directory part of a path that resolution matched through unchanged watches alone, and the
// watches' generation then: the same text, from the same current directory when it is relative,
// resolves alike while that stands still. Kept by its text, so a lookup compares and builds
// nothing.
struct ResolvedDirectory {
  uint8_t drive = 0;
  std::string text;                    // as the path spelled it, up to its last component's name
  std::vector<std::string> startedIn;  // the drive's current directory, for a relative text
  uint64_t generation = 0;
  std::string hostPath;
  std::vector<std::string> components;  // below the drive's root, in host spelling
};

struct ListingCache {
  DirectoryWatches watches;
  DirectoryScans scans{watches};
  KnownDirectories directories{watches};
  std::vector<ResolvedDirectory> resolvedDirectories;
};

}  // namespace descpull
