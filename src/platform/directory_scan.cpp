/*
 * Reads a whole directory through one opendir handle and returns either its sorted names or an
 * errno with no names.
 */
#include "platform/directory_scan.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace descpull {

DirectoryListing ScanDirectory(const std::string& hostDirectory) {
  DirectoryListing listing;
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) {
    listing.error = errno;
    return listing;
  }
  while (true) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      listing.error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    listing.names.emplace_back(entry->d_name);
  }
  closedir(directory);
  if (listing.error != 0) listing.names.clear();
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

}  // namespace descpull
