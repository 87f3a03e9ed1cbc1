// DOS paths to host paths: drive, current directory, "." and ".." on the text, and each
// component matched to the host's entries without regard to the case of ASCII letters.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing/listing_cache.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/errno_table.h"

namespace descpull {

struct ResolvedPath {
  DosFailure failure;  // 15 unmapped drive, 3 a directory on the way missing, or the host's error
  uint8_t drive = 0;
  std::vector<std::string> components;  // below the drive's root, in host spelling
  std::string hostPath;
  // Every directory below the current one (at least one) was matched in a watched parent that
  // reported no change, so the path still leads where it led when those were matched.
  bool matchedThroughWatches = false;
  // A file path's last component as resolution just saw it, when it exists and is no link: its
  // type and permission bits, which a stat would report alike.
  std::optional<mode_t> leafMode;
  // With leafMode: which file the last component is, and how many names that file has.
  dev_t leafDevice = 0;
  ino_t leafInode = 0;
  nlink_t leafLinks = 0;
  // The last component led to the caller's knownLeaf and was not looked at.
  bool leafLeftToCaller = false;
  // A file path's last component has no entry of any case in its directory, as a kept listing
  // that its watch holds up to date shows.
  bool leafKnownAbsent = false;
  // A directory path's directory as resolution just looked at it, where it did.
  std::optional<struct stat> directorySeen;
};

// kFile: the last component is matched when it exists and otherwise kept as spelled, so a
// create makes exactly that name. kDirectory: every component must be an existing directory.
enum class PathKind { kFile, kDirectory };

// A path never leaves its drive's root: ".." at the root stays there.
// What is known of the host's directories comes from the cache and goes into it. A file path that
// leads to `knownLeaf` through watched directories, whose kept listing holds its name, is not
// looked at (no leafMode): the caller knows that file by other means.
ResolvedPath ResolvePath(ListingCache& cache, const DriveTable& drives, uint8_t currentDrive,
                         std::string_view dosPath, PathKind kind, std::string_view knownLeaf = {});

// A search pattern split after its last backslash (or after "C:"): "C:\FILES\*.*" is
// directory "C:\FILES\" and name "*.*".
struct SearchPattern {
  std::string_view directory;
  std::string_view name;
};
SearchPattern SplitSearchPattern(std::string_view pattern);

}  // namespace descpull
