// Directories that path resolution matched before, kept while the directory holding them is
// watched and unchanged, so that a path below a busy directory costs no stat per component.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/listing/directory_watch.h"

namespace descpull {

class KnownDirectories {
 public:
  explicit KnownDirectories(DirectoryWatches& watches) : watches_(watches) {}

  // The host name of the directory that `name` matched in the host directory `parent`, when it
  // was matched before and `parent` has not changed up to the last CollectChanges.
  std::optional<std::string> KnownDirectory(const std::string& parent, std::string_view name);

  // Called before a match in `parent` is checked, so that any change after the check is
  // reported.
  void WatchForMatches(const std::string& parent);

  // `hostName` in `parent` was just found to be a directory matching `name`; it is remembered
  // where `parent` is watched and `hostName` is no link to a directory.
  void RememberDirectory(const std::string& parent, std::string_view name,
                         const std::string& hostName);

 private:
  struct Match {
    std::string parent;
    std::string name;
    std::string hostName;
  };

  void Forget(const std::string& parent);

  DirectoryWatches& watches_;
  std::vector<Match> matches_;              // oldest first
  std::map<std::string, WatchId> watchOf_;  // by parent
};

}  // namespace descpull
