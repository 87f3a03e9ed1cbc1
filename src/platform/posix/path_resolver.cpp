#include "platform/posix/path_resolver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/text_rules.h"
#include "platform/posix/dos_names.h"

namespace descpull {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }  // DOS takes both

// DOS reads a path up to its zero byte.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// No handle or no memory says nothing about the path: reported as "not found", it would send a
// sysop looking for a folder that is there.
bool IsMachineShortage(int hostError) {
  return hostError == EMFILE || hostError == ENFILE || hostError == ENOMEM;
}

// An entry that differs from `name` only in letter case; the bytewise smallest when several do.
// A listing that fails for a device reason or a shortage of the machine is reported as such; any
// other means "no variant". `seen`: the directory as this resolution just looked at it.
std::optional<std::string> CaseVariant(ListingCache& cache, const std::string& directory,
                                       std::string_view name, DosFailure& failure,
                                       const std::optional<struct stat>& seen) {
  auto failed = [&](int error) {
    DosFailure scanFailure = FailureOf(error);
    if (scanFailure.criticalCode || IsMachineShortage(error)) failure = scanFailure;
    return std::nullopt;
  };
  // Without watches (a run for one upload) the one name is looked for alone: ordering every name
  // of a large area for a few lookups cost more than reading the area again for each.
  if (!cache.watches.Started()) {
    CaseVariantLookup variant =
        cache.scans.LookUpCaseVariant(directory, name, seen ? &*seen : nullptr);
    if (variant.error != 0) return failed(variant.error);
    return std::move(variant.name);
  }
  std::shared_ptr<const DirectoryListing> listing = cache.scans.ScanDirectory(directory);
  if (listing->error != 0) return failed(listing->error);
  std::optional<std::string_view> variant = FindCaseVariant(*listing, name);
  if (!variant) return std::nullopt;
  return std::string(*variant);
}

const DosFailure kPathMissing{dos_code::kPathNotFound, std::nullopt};

// `seen` is `parent` as this resolution looked at it, if it did, and then the match.
std::optional<std::string> MatchDirectory(ListingCache& cache, const std::string& parent,
                                          const std::string& name, DosFailure& failure, bool& known,
                                          std::optional<struct stat>& seen) {
  if (std::optional<std::string> match = cache.directories.KnownDirectory(parent, name)) {
    seen.reset();
    return match;
  }
  known = false;
  cache.directories.WatchForMatches(parent);
  struct stat info;
  std::optional<std::string> match;
  if (stat(JoinHostPath(parent, name).c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      failure = kPathMissing;
      return std::nullopt;
    }
    match = name;
  } else if (errno != ENOENT) {
    failure = errno == ENOTDIR ? kPathMissing : FailureOf(errno);
    return std::nullopt;
  } else {
    std::optional<std::string> variant = CaseVariant(cache, parent, name, failure, seen);
    if (failure.code != dos_code::kOk) return std::nullopt;
    if (!variant || stat(JoinHostPath(parent, *variant).c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      failure = kPathMissing;
      return std::nullopt;
    }
    match = variant;
  }
  cache.directories.RememberDirectory(parent, name, *match);
  seen = info;
  return match;
}

// Whether `path` is the host path of the entry `name` in the host directory `parent`.
bool IsHostPathOf(std::string_view path, std::string_view parent, std::string_view name) {
  if (parent == "/") parent = "";
  return path.size() == parent.size() + 1 + name.size() && path.starts_with(parent) &&
         path[parent.size()] == '/' && path.ends_with(name);
}

// The request that uses the leaf reports what is wrong with it, so matching never fails. In a
// directory matched through watches, a kept listing tells a missing name without a look.
std::string MatchLeaf(ListingCache& cache, const std::string& parent, const std::string& name,
                      bool parentMatched, std::string_view knownLeaf,
                      const std::optional<struct stat>& parentSeen, ResolvedPath& resolved) {
  if (parentMatched) {
    std::shared_ptr<const DirectoryListing> listing = cache.scans.KeptMatchedListing(parent);
    if (listing && !listing->byFoldedName.contains(name)) {
      std::optional<std::string_view> variant = FindCaseVariant(*listing, name);
      resolved.leafKnownAbsent = !variant;
      return variant ? std::string(*variant) : name;
    }
    if (listing && IsHostPathOf(knownLeaf, parent, name)) {
      resolved.leafLeftToCaller = true;
      return name;
    }
  }
  const std::string path = JoinHostPath(parent, name);
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      resolved.leafMode = info.st_mode;
      resolved.leafDevice = info.st_dev;
      resolved.leafInode = info.st_ino;
      resolved.leafLinks = info.st_nlink;
    }
    return name;
  }
  if (errno != ENOENT) return name;
  DosFailure ignored;
  return CaseVariant(cache, parent, name, ignored, parentSeen).value_or(name);
}

// Without watches each directory on the way is looked at by its path: where the directories from
// `first` up to `end` lead to a directory as spelled, each of them matches as spelled, as a look
// at each would find, and one look does for them all. `host` then leads there.
bool MatchDirectoriesAsSpelled(std::string& host, const std::vector<std::string>& parts,
                               size_t first, size_t end, std::optional<struct stat>& seen) {
  if (end < first + 2) return false;  // one look either way
  std::string spelled = host;
  for (size_t i = first; i < end; ++i) {
    if (IsDosDeviceName(parts[i])) return false;  // no directory of the view, as the walk says
    spelled = JoinHostPath(spelled, parts[i]);
  }
  struct stat info;
  if (stat(spelled.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  host = std::move(spelled);
  seen = info;
  return true;
}

// The drive, the components as the text gave them (the first `matched` of them in host spelling)
// and how many there are in host spelling.
std::string ResolvedDirectoryKey(uint8_t drive, const std::vector<std::string>& parts,
                                 size_t matched, size_t directoryParts) {
  std::string key(1, static_cast<char>('A' + drive));
  key += std::to_string(matched);
  for (size_t i = 0; i < directoryParts; ++i) {
    key += '\\';
    key += parts[i];
  }
  return key;
}

// Far more than one run uses: the areas' directories and the home and work directories.
constexpr size_t kKeptResolvedDirectories = 64;

void KeepResolvedDirectory(ListingCache& cache, std::string key, const std::string& hostPath,
                           const std::vector<std::string>& parts, size_t directoryParts,
                           size_t directoriesMatched) {
  if (cache.resolvedDirectories.size() >= kKeptResolvedDirectories)
    cache.resolvedDirectories.clear();
  cache.resolvedDirectories[std::move(key)] = {
      cache.watches.Generation(), hostPath,
      std::vector<std::string>(parts.begin(), parts.begin() + directoryParts), directoriesMatched};
}

}  // namespace

ResolvedPath ResolvePath(ListingCache& cache, const DriveTable& drives, uint8_t currentDrive,
                         std::string_view dosPath, PathKind kind, std::string_view knownLeaf) {
  ResolvedPath resolved;
  std::string_view text = UpToZero(dosPath);
  resolved.drive = currentDrive;
  bool validDrive = true;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = UpperCaseLetter(text[0]);
    validDrive = letter >= 'A' && letter <= 'Z';
    resolved.drive = static_cast<uint8_t>(letter - 'A');
    text.remove_prefix(2);
  }
  if (!validDrive || !drives[resolved.drive]) {
    resolved.failure = {dos_code::kInvalidDrive, std::nullopt};
    return resolved;
  }
  const Drive& drive = *drives[resolved.drive];

  // "." and ".." work on the text; the current directory's components are already host names.
  std::vector<std::string>& parts = resolved.components;
  bool relative = text.empty() || !IsSeparator(text[0]);
  parts.reserve((relative ? drive.directory.size() : 0) +
                static_cast<size_t>(std::count_if(text.begin(), text.end(), IsSeparator)) + 1);
  if (relative) parts = drive.directory;
  size_t matched = parts.size();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::find_if(text.begin() + start, text.end(), IsSeparator) - text.begin();
    std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      matched = std::min(matched, parts.size());
      continue;
    }
    parts.emplace_back(part);
  }

  if (matched < parts.size())
    cache.watches.CollectChanges();  // what is known of directories holds as of now
  bool known = true;
  size_t directoriesMatched = 0;
  size_t directoryParts =
      kind == PathKind::kFile && !parts.empty() ? parts.size() - 1 : parts.size();
  std::string key = ResolvedDirectoryKey(resolved.drive, parts, matched, directoryParts);
  std::string host;
  std::optional<struct stat> seen;  // the directory `host` names, where this resolution looked
  size_t firstUnmatched = matched;
  auto kept = cache.resolvedDirectories.find(key);
  if (kept != cache.resolvedDirectories.end() &&
      kept->second.generation == cache.watches.Generation()) {
    std::copy(kept->second.components.begin(), kept->second.components.end(), parts.begin());
    host = kept->second.hostPath;
    directoriesMatched = kept->second.directoriesMatched;
    firstUnmatched = directoryParts;
  } else {
    host =
        HostPathBelow(drive.root, std::vector<std::string>(parts.begin(), parts.begin() + matched));
    if (!cache.watches.Started() &&
        MatchDirectoriesAsSpelled(host, parts, firstUnmatched, directoryParts, seen)) {
      directoriesMatched = directoryParts - firstUnmatched;
      known = false;
      firstUnmatched = directoryParts;
    }
  }
  for (size_t i = firstUnmatched; i < parts.size(); ++i) {
    bool leaf = i + 1 == parts.size() && kind == PathKind::kFile;
    // A device is no file nor directory of the view, whatever the host holds under its name.
    if (IsDosDeviceName(parts[i])) {
      resolved.failure = {leaf ? dos_code::kFileNotFound : dos_code::kPathNotFound, std::nullopt};
      return resolved;
    }
    if (leaf) {
      parts[i] = MatchLeaf(cache, host, parts[i], known && directoriesMatched > 0, knownLeaf, seen,
                           resolved);
    } else {
      std::optional<std::string> directory =
          MatchDirectory(cache, host, parts[i], resolved.failure, known, seen);
      if (!directory) return resolved;
      parts[i] = *directory;
      ++directoriesMatched;
    }
    host = JoinHostPath(host, parts[i]);
    if (i + 1 == directoryParts && i >= firstUnmatched && known && directoriesMatched > 0)
      KeepResolvedDirectory(cache, std::move(key), host, parts, directoryParts, directoriesMatched);
  }
  resolved.hostPath = std::move(host);
  resolved.matchedThroughWatches = known && directoriesMatched > 0;
  if (kind == PathKind::kDirectory) resolved.directorySeen = seen;
  return resolved;
}

SearchPattern SplitSearchPattern(std::string_view pattern) {
  pattern = UpToZero(pattern);
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  return {pattern.substr(0, nameStart), pattern.substr(nameStart)};
}

}  // namespace descpull
