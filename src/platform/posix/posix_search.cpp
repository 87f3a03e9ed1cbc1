// Directory searches (find first, find next) over one listing of the pattern's directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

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

// Whether the name, upper-cased, comes no later than `after` in byte order.
bool FoldedAtMost(std::string_view name, std::string_view after) {
  size_t common = std::min(name.size(), after.size());
  for (size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(UpperCaseLetter(name[i]));
    auto y = static_cast<unsigned char>(after[i]);
    if (x != y) return x < y;
  }
  return name.size() <= after.size();
}

// The candidates of a search in the folded order of a listing that no one changes while the
// search holds it (changes go to a copy). Each is looked at only when the search reaches it, so
// a listing continued late in a large directory looks at no more names than it reports.
struct ListingSearch final : SearchCursor {
  std::shared_ptr<const DirectoryListing> listing;
  FoldedNames::Iterator next;
  FoldedNames::Iterator end;
  std::string hostDirectory;
  std::string namePattern;
  uint8_t attributeMask = 0;
  std::string keptPath;     // a kept file's, which is looked at through its descriptor
  std::string lastDosName;  // the DOS name of the last candidate taken
  bool tookOne = false;
  // The listed directory, opened at the second look by path, so that a search of many matches
  // looks at each within it and not through the whole path again; one that looks at a single
  // match opens nothing. It lives as long as the search, which the end of its listing ends.
  int directory = -1;  // stays -1 when the open fails: the looks go by path then
  bool lookedByPath = false;
  bool openedDirectory = false;

  ListingSearch() = default;
  ListingSearch(const ListingSearch&) = delete;
  ListingSearch& operator=(const ListingSearch&) = delete;
  ~ListingSearch() override {
    if (directory >= 0) close(directory);
  }

  // Looks at a listed name as stat does; 0, or -1 with errno.
  int LookAt(std::string_view hostName, struct stat& info) {
    if (!openedDirectory && lookedByPath) {
      openedDirectory = true;
      directory = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    lookedByPath = true;
    if (directory >= 0) return fstatat(directory, std::string(hostName).c_str(), &info, 0);
    return stat(JoinHostPath(hostDirectory, hostName).c_str(), &info);
  }
};

}  // namespace

void PosixDos::SetTransferArea(FindData* area) {
  transferArea_ = area != nullptr ? area : &ownTransferArea_;
}

DosCode PosixDos::FindFirst(std::string_view pattern, uint8_t attributeMask) {
  return FindFirstAfter(pattern, attributeMask, "");
}

DosCode PosixDos::FindFirstAfter(std::string_view pattern, uint8_t attributeMask,
                                 std::string_view after) {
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
      std::string name = UpperCased(held->name);
      if (name <= after) return Fail(dos_code::kFileNotFound);
      area.found = {std::move(name), attribute::kArchive, DosDateTimeOf(held->modified),
                    held->bytes->size()};
      return dos_code::kOk;
    }
  }
  // Without watches (a run for one upload) a plain name is looked for alone, as path resolution
  // does; any other search lists the directory.
  auto search = std::make_unique<ListingSearch>();
  if (plainName && !listings_.watches.Started()) {
    CaseVariantLookup variant = listings_.scans.LookUpCaseVariant(
        directory.hostPath, parts.name,
        directory.directorySeen ? &*directory.directorySeen : nullptr);
    if (variant.error == ENOENT) return Fail(dos_code::kPathNotFound);  // removed meanwhile
    if (variant.error != 0) return FailWithErrno(variant.error);
    // Its case variants share its DOS name, so the smallest is the one a search would take.
    auto own = std::make_shared<DirectoryListing>();
    // A name of one reading, within a host name's length: it always fits.
    if (variant.name) {
      own->byFoldedName.AddUnordered(*variant.name);
      own->byFoldedName.Order();
    }
    search->listing = std::move(own);
  } else {
    search->listing = directory.matchedThroughWatches
                          ? listings_.scans.ScanMatchedDirectory(directory.hostPath)
                          : listings_.scans.ScanDirectory(directory.hostPath);
    if (search->listing->error == ENOENT) return Fail(dos_code::kPathNotFound);
    if (search->listing->error != 0) return FailWithErrno(search->listing->error);
  }
  // The folded index orders names as their DOS names sort, the case variants of one DOS name
  // side by side in byte order: the first valid one of them is the one path resolution picks.
  const auto& names = search->listing->byFoldedName;
  search->next = names.begin();
  search->end = names.end();
  if (plainName) {
    // Only its case variants can match, so the rest of a large directory is not looked at.
    search->next = names.lower_bound(UpperCased(parts.name));
    search->end = search->next;
    while (search->end != names.end() && EqualsIgnoringCase(*search->end, parts.name))
      ++search->end;
  }
  // Names sort as their DOS names do, so those up to `after` come first.
  while (search->next != search->end && FoldedAtMost(*search->next, after)) ++search->next;
  search->hostDirectory = std::move(directory.hostPath);
  search->namePattern = std::move(parts.name);
  search->attributeMask = attributeMask;
  // A kept file is looked at through its descriptor while its name is known to lead to it.
  if (directory.matchedThroughWatches) search->keptPath = KeptFileStillNamed();
  area.rest = std::move(search);
  if (!TakeNextMatch(area)) return Fail(dos_code::kFileNotFound);
  return dos_code::kOk;
}

// Moves the search on to its next match, into `found`; false at its end, which lets the listing go.
bool PosixDos::TakeNextMatch(FindData& area) {
  auto& search = static_cast<ListingSearch&>(*area.rest);
  bool taken = false;
  while (!taken && search.next != search.end) {
    std::string_view hostName = *search.next++;
    if (!IsValidDosName(hostName)) continue;
    std::string dosName = UpperCased(hostName);
    if (search.tookOne && dosName == search.lastDosName) continue;
    if (!DosNameMatches(search.namePattern, dosName)) continue;
    search.tookOne = true;
    search.lastDosName = dosName;
    struct stat info;
    bool throughKept = false;
    if (!search.keptPath.empty() && keptFile_.fd >= 0) {
      std::string path = JoinHostPath(search.hostDirectory, hostName);
      throughKept = path == search.keptPath && keptFile_.hostPath == path;
    }
    if ((throughKept ? fstat(keptFile_.fd, &info) : search.LookAt(hostName, info)) != 0) continue;
    std::optional<uint8_t> attributes = AttributesOf(info);
    if (!attributes || !MaskAdmits(*attributes, search.attributeMask)) continue;
    bool isDirectory = (*attributes & attribute::kDirectory) != 0;
    area.found = {std::move(dosName), *attributes, DosDateTimeOf(info.st_mtime),
                  isDirectory ? 0 : static_cast<uint64_t>(info.st_size)};
    taken = true;
  }
  if (search.next == search.end) area.rest.reset();
  return taken;
}

DosCode PosixDos::FindNext() {
  FindData& area = *transferArea_;
  if (!area.rest || !TakeNextMatch(area)) return Fail(dos_code::kNoMoreFiles);
  return dos_code::kOk;
}

}  // namespace descpull
