// What one DOS view knows of host directories between its requests: the watches, the listings
// kept through them and the directories that paths matched before. Each view owns its own, so
// two views never share what they know.
#pragma once

#include "platform/listing/directory_scan.h"
#include "platform/listing/directory_watch.h"
#include "platform/listing/known_directories.h"

namespace descpull {

struct ListingCache {
  DirectoryWatches watches;
  DirectoryScans scans{watches};
  KnownDirectories directories{watches};
};

}  // namespace descpull
