#include "platform/listing/known_directories.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/listing/directory_watch.h"

namespace descpull {
namespace {

// Far more than one run uses: the areas' directories and the home and work directories.
constexpr size_t kKeptMatches = 64;

}  // namespace

void KnownDirectories::Forget(const std::string& parent) {
  auto watch = watchOf_.find(parent);
  if (watch == watchOf_.end()) return;
  watches_.StopWatching(watch->second);
  watchOf_.erase(watch);
  std::erase_if(matches_, [&](const Match& match) { return match.parent == parent; });
}

std::optional<std::string> KnownDirectories::KnownDirectory(const std::string& parent,
                                                            std::string_view name) {
  // Names compare byte for byte, so `Games` and `GAMES` are held as two separate matches.
  auto match = std::find_if(matches_.begin(), matches_.end(), [&](const Match& match) {
    return match.parent == parent && match.name == name;
  });
  if (match == matches_.end()) return std::nullopt;
  if (!watches_.HasChanged(watchOf_[parent])) return match->hostName;
  Forget(parent);
  return std::nullopt;
}

void KnownDirectories::WatchForMatches(const std::string& parent) {
  auto watch = watchOf_.find(parent);
  if (watch != watchOf_.end() && !watches_.HasChanged(watch->second)) return;
  Forget(parent);
  if (!watches_.Started()) return;  // spares the look at the parent
  struct stat info;
  if (stat(parent.c_str(), &info) != 0) return;
  WatchId fresh = watches_.WatchDirectory(parent, info.st_dev);
  if (fresh >= 0) watchOf_[parent] = fresh;
}

void KnownDirectories::RememberDirectory(const std::string& parent, std::string_view name,
                                         const std::string& hostName) {
  if (!watchOf_.contains(parent)) return;  // not watched: it could change unseen
  // A link's target can go without a change to the directory that holds the link.
  struct stat info;
  if (lstat((parent == "/" ? "/" + hostName : parent + "/" + hostName).c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode))
    return;
  if (matches_.size() == kKeptMatches) {
    std::string oldest = matches_.front().parent;
    matches_.erase(matches_.begin());
    if (std::none_of(matches_.begin(), matches_.end(),
                     [&](const Match& match) { return match.parent == oldest; }))
      Forget(oldest);
  }
  matches_.push_back({parent, std::string(name), hostName});
}

}  // namespace descpull
