// Directory searches (find first, find next) over one listing of the pattern's directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text_rules.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/dos_time.h"
#include "platform/posix/posix_dos.h"

namespace descpull {
namespace {

// Directories and regular files are all the DOS view shows.
std::optional<uint8_t> AttributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return attribute::kDirectory;
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  bool readOnly = (info.st_mode & S_IWUSR) == 0;
  return attribute::kArchive | (readOnly ? attribute::kReadOnly : 0);
}

// DOS's rule: normal, read-only and archive entries always match; hidden, system and
// directory entries only when the mask asks for them.
bool MaskAdmits(uint8_t attributes, uint8_t mask) {
  constexpr uint8_t kSelective = attribute::kHidden | attribute::kSystem | attribute::kDirectory;
  return (attributes & kSelective & ~mask) == 0;
}

// A valid name without wildcards matches just the names that equal it but for case.
bool IsPlainDosName(std::string_view pattern) {
  return pattern.find_first_of("*?") == std::string_view::npos && IsValidDosName(pattern);
}

}  // namespace

void PosixDos::SetTransferArea(FindData* area) {
  transferArea_ = area != nullptr ? area : &ownTransferArea_;
}

DosCode PosixDos::FindFirst(std::string_view pattern, uint8_t attributeMask) {
  FindData& area = *transferArea_;
  area = FindData{};
  SearchPattern parts = SplitSearchPattern(pattern);
  const bool plainName = IsPlainDosName(parts.name);
  // A wider search sees held files as the files they stand for.
  if (!heldFiles_.empty() && !plainName) {
    if (int error = WriteHeldFiles(); error != 0) return FailWithErrno(error);
  }
  RequestScope request(
      listings_.watches);  // the directory is resolved and listed as of one look at its changes
  ResolvedPath directory = Resolve(parts.directory, PathKind::kDirectory);
  if (directory.failure.code != dos_code::kOk) return Fail(directory.failure);
  // A held file is the only entry of its name.
  if (plainName && HoldsFilesIn(directory.hostPath)) {
    auto held = HeldFileAt(JoinHostPath(directory.hostPath, parts.name));
    if (held != heldFiles_.end() && IsValidDosName(held->name)) {
      area.found = {UpperCased(held->name), attribute::kArchive, DosDateTimeOf(held->modified),
                    held->bytes->size()};
      return dos_code::kOk;
    }
  }
  // Without watches (a run for one upload) a plain name is looked for alone, as path resolution
  // does; any other search lists the directory.
  std::shared_ptr<const DirectoryListing> listing;
  CaseVariants variants;
  if (plainName && !listings_.watches.Started()) {
    variants = listings_.scans.FindCaseVariants(directory.hostPath, parts.name);
  } else {
    listing = directory.matchedThroughWatches
                  ? listings_.scans.ScanMatchedDirectory(directory.hostPath)
                  : listings_.scans.ScanDirectory(directory.hostPath);
    variants.error = listing->error;
  }
  if (variants.error == ENOENT) return Fail(dos_code::kPathNotFound);  // removed meanwhile
  if (variants.error != 0) return FailWithErrno(variants.error);

  // The folded index orders names as their DOS names sort, the case variants of one DOS name
  // side by side in byte order: the first valid one of them is the one path resolution picks.
  std::vector<const std::string*> hostNames;
  std::string lastDosName;
  auto consider = [&](const std::string& name) {
    if (!IsValidDosName(name)) return;
    std::string dosName = UpperCased(name);
    if (!hostNames.empty() && dosName == lastDosName) return;
    if (!DosNameMatches(parts.name, dosName)) return;
    hostNames.push_back(&name);
    lastDosName = std::move(dosName);
  };
  if (!listing) {
    for (const std::string& name : variants.names) consider(name);
  } else if (plainName) {
    // Only its case variants can match, so the rest of a large directory is not looked at.
    std::string upper = UpperCased(parts.name);
    for (auto name = listing->byFoldedName.lower_bound(upper);
         name != listing->byFoldedName.end() && EqualsIgnoringCase(*name, upper); ++name)
      consider(*name);
  } else {
    for (const std::string& name : listing->byFoldedName) consider(name);
  }

  // Each match is looked at within the directory opened once, rather than by its whole path.
  int directoryFd = hostNames.size() > 1
                        ? open(directory.hostPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                        : -1;
  // A kept file is looked at through its descriptor while its name is known to lead to it.
  std::string_view kept = directory.matchedThroughWatches ? KeptFileStillNamed() : "";
  auto lookAt = [&](const std::string& hostName, struct stat& info) {
    if (directoryFd >= 0) return fstatat(directoryFd, hostName.c_str(), &info, 0) == 0;
    std::string path = JoinHostPath(directory.hostPath, hostName);
    return path == kept ? fstat(keptFile_.fd, &info) == 0 : stat(path.c_str(), &info) == 0;
  };
  std::vector<DirEntry> matches;
  matches.reserve(hostNames.size());
  for (const std::string* hostName : hostNames) {
    struct stat info;
    if (!lookAt(*hostName, info)) continue;
    std::optional<uint8_t> attributes = AttributesOf(info);
    if (!attributes || !MaskAdmits(*attributes, attributeMask)) continue;
    bool isDirectory = (*attributes & attribute::kDirectory) != 0;
    matches.push_back({UpperCased(*hostName), *attributes, DosDateTimeOf(info.st_mtime),
                       isDirectory ? 0 : static_cast<uint64_t>(info.st_size)});
  }
  if (directoryFd >= 0) close(directoryFd);
  if (matches.empty()) return Fail(dos_code::kFileNotFound);
  area.found = std::move(matches.front());
  area.pending.assign(std::make_move_iterator(matches.rbegin()),
                      std::make_move_iterator(matches.rend() - 1));
  return dos_code::kOk;
}

DosCode PosixDos::FindNext() {
  FindData& area = *transferArea_;
  if (area.pending.empty()) return Fail(dos_code::kNoMoreFiles);
  area.found = std::move(area.pending.back());
  area.pending.pop_back();
  return dos_code::kOk;
}

}  // namespace descpull
