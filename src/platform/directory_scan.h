// The one place that lists a host directory, so a later cache has one function to wrap.
#pragma once

#include <string>
#include <vector>

namespace descpull {

struct DirectoryListing {
  int error = 0;                   // errno of a failed listing
  std::vector<std::string> names;  // without "." and "..", in ascending byte order
};

DirectoryListing ScanDirectory(const std::string& hostDirectory);

}  // namespace descpull
