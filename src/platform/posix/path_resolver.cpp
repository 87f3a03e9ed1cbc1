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

// Where the last backslash or slash is, or npos; by hand, as a search for a set of two
// characters looks up every character of the text in the set.
size_t LastSeparator(std::string_view text) {
  for (size_t at = text.size(); at > 0; --at)
    if (IsSeparator(text[at - 1])) return at - 1;
  return std::string_view::npos;
}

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

// Whether the listing holds `name` as spelled, and its bytewise smallest case variant, in one
// look: the variants sit side by side in the listing's order, the upper-cased spelling first.
bool HoldsExactly(const DirectoryListing& listing, const std::string& name,
                  std::optional<std::string_view>& variant) {
  const FoldedNames& names = listing.byFoldedName;
  for (auto at = names.lower_bound(UpperCased(name)); at != names.end(); ++at) {
    std::string_view entry = *at;
    if (!EqualsIgnoringCase(entry, name)) break;
    if (!variant) variant = entry;
    if (entry == name) return true;
  }
  return false;
}

// The request that uses the leaf reports what is wrong with it, so matching never fails. In a
// directory matched through watches, a kept listing tells a missing name without a look.
std::string MatchLeaf(ListingCache& cache, const std::string& parent, const std::string& name,
                      bool parentMatched, std::string_view knownLeaf,
                      const std::optional<struct stat>& parentSeen, ResolvedPath& resolved) {
  if (parentMatched) {
    std::shared_ptr<const DirectoryListing> listing = cache.scans.KeptMatchedListing(parent);
    std::optional<std::string_view> variant;
    if (listing && !HoldsExactly(*listing, name, variant)) {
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

// Where a path's text keeps what resolution matched: a directory's whole text; a file's text up to
// its last component, which must be a name ("A\.." and "A\" are resolved afresh each time).
struct KeptSplit {
  std::string_view directory;
  std::string_view leaf;  // a file's
};

std::optional<KeptSplit> SplitForKeeping(std::string_view text, PathKind kind) {
  if (kind == PathKind::kDirectory) return KeptSplit{text, {}};
  size_t cut = LastSeparator(text);
  size_t leafStart = cut == std::string_view::npos ? 0 : cut + 1;
  std::string_view leaf = text.substr(leafStart);
  if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
  return KeptSplit{text.substr(0, leafStart), leaf};
}

bool IsRelative(std::string_view text) { return text.empty() || !IsSeparator(text[0]); }

ResolvedDirectory* KeptDirectory(ListingCache& cache, uint8_t drive,
                                 const std::vector<std::string>& currentDirectory,
                                 std::string_view text) {
  bool relative = IsRelative(text);
  for (ResolvedDirectory& kept : cache.resolvedDirectories)
    if (kept.drive == drive && kept.text == text &&
        (!relative || kept.startedIn == currentDirectory))
      return &kept;
  return nullptr;
}

// Far more than one run uses: the areas' directories and the home and work directories.
constexpr size_t kKeptResolvedDirectories = 64;

void KeepResolvedDirectory(ListingCache& cache, uint8_t drive,
                           const std::vector<std::string>& currentDirectory, std::string_view text,
                           const std::string& hostPath, const std::vector<std::string>& parts,
                           size_t directoryParts) {
  ResolvedDirectory* kept = KeptDirectory(cache, drive, currentDirectory, text);
  if (!kept) {
    if (cache.resolvedDirectories.size() >= kKeptResolvedDirectories)
      cache.resolvedDirectories.clear();
    kept = &cache.resolvedDirectories.emplace_back();
    kept->drive = drive;
    kept->text = text;
    if (IsRelative(text)) kept->startedIn = currentDirectory;
  }
  kept->generation = cache.watches.Generation();
  kept->hostPath = hostPath;
  kept->components.assign(parts.begin(), parts.begin() + directoryParts);
}

// The path through a directory kept while the watches stand still: only a file's name is matched.
void ResolveThroughKept(ListingCache& cache, const ResolvedDirectory& kept, KeptSplit split,
                        PathKind kind, std::string_view knownLeaf, ResolvedPath& resolved) {
  resolved.components.reserve(kept.components.size() + 1);
  resolved.components = kept.components;
  if (kind == PathKind::kDirectory) {
    resolved.hostPath = kept.hostPath;
    resolved.matchedThroughWatches = true;
    return;
  }
  std::string& leaf = resolved.components.emplace_back(split.leaf);
  // A device is no file of the view, whatever the host holds under its name.
  if (IsDosDeviceName(leaf)) {
    resolved.failure = {dos_code::kFileNotFound, std::nullopt};
    return;
  }
  leaf = MatchLeaf(cache, kept.hostPath, leaf, true, knownLeaf, std::nullopt, resolved);
  resolved.hostPath = JoinHostPath(kept.hostPath, leaf);
  resolved.matchedThroughWatches = true;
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
  std::optional<KeptSplit> split = SplitForKeeping(text, kind);
  if (split) {
    if (ResolvedDirectory* kept =
            KeptDirectory(cache, resolved.drive, drive.directory, split->directory)) {
      cache.watches.CollectChanges();  // what is known of directories holds as of now
      if (kept->generation == cache.watches.Generation()) {
        ResolveThroughKept(cache, *kept, *split, kind, knownLeaf, resolved);
        return resolved;
      }
    }
  }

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
  std::string host =
      HostPathBelow(drive.root, std::vector<std::string>(parts.begin(), parts.begin() + matched));
  std::optional<struct stat> seen;  // the directory `host` names, where this resolution looked
  size_t firstUnmatched = matched;
  if (!cache.watches.Started() &&
      MatchDirectoriesAsSpelled(host, parts, firstUnmatched, directoryParts, seen)) {
    directoriesMatched = directoryParts - firstUnmatched;
    known = false;
    firstUnmatched = directoryParts;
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
    if (split && i + 1 == directoryParts && known && directoriesMatched > 0)
      KeepResolvedDirectory(cache, resolved.drive, drive.directory, split->directory, host, parts,
                            directoryParts);
  }
  resolved.hostPath = std::move(host);
  resolved.matchedThroughWatches = known && directoriesMatched > 0;
  if (kind == PathKind::kDirectory) resolved.directorySeen = seen;
  return resolved;
}

SearchPattern SplitSearchPattern(std::string_view pattern) {
  pattern = UpToZero(pattern);
  size_t cut = LastSeparator(pattern);
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  return {pattern.substr(0, nameStart), pattern.substr(nameStart)};
}

}  // namespace descpull
