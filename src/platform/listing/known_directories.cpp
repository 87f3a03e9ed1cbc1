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

struct Match {
  std::string parent;
  std::string name;
  std::string hostName;
};

struct Known {
  std::vector<Match> matches;              // oldest first
  std::map<std::string, WatchId> watchOf;  // by parent
};

Known& State() {
  static Known known;
  return known;
}

void Forget(Known& known, const std::string& parent) {
  auto watch = known.watchOf.find(parent);
  if (watch == known.watchOf.end()) return;
  StopWatching(watch->second);
  known.watchOf.erase(watch);
  std::erase_if(known.matches, [&](const Match& match) { return match.parent == parent; });
}

}  // namespace

std::optional<std::string> KnownDirectory(const std::string& parent, std::string_view name) {
  Known& known = State();
  auto match = std::find_if(known.matches.begin(), known.matches.end(), [&](const Match& match) {
    return match.parent == parent && match.name == name;
  });
  if (match == known.matches.end()) return std::nullopt;
  if (!HasChanged(known.watchOf[parent])) return match->hostName;
  Forget(known, parent);
  return std::nullopt;
}

void WatchForMatches(const std::string& parent) {
  Known& known = State();
  auto watch = known.watchOf.find(parent);
  if (watch != known.watchOf.end() && !HasChanged(watch->second)) return;
  Forget(known, parent);
  struct stat info;
  if (stat(parent.c_str(), &info) != 0) return;
  WatchId fresh = WatchDirectory(parent, info.st_dev);
  if (fresh >= 0) known.watchOf[parent] = fresh;
}

void RememberDirectory(const std::string& parent, std::string_view name,
                       const std::string& hostName) {
  Known& known = State();
  if (!known.watchOf.contains(parent)) return;  // not watched: it could change unseen
  if (known.matches.size() == kKeptMatches) {
    std::string oldest = known.matches.front().parent;
    known.matches.erase(known.matches.begin());
    if (std::none_of(known.matches.begin(), known.matches.end(),
                     [&](const Match& match) { return match.parent == oldest; }))
      Forget(known, oldest);
  }
  known.matches.push_back({parent, std::string(name), hostName});
}

}  // namespace descpull
