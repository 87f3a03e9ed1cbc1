// Members held in memory for the requests that read them, instead of files written and read back.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/text_rules.h"
#include "platform/command/library_extractor.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/posix_dos.h"

namespace descpull {
namespace {

struct SplitHostPath {
  std::string_view directory;
  std::string_view name;
};

// The views point into hostPath, which must outlive them. "/in/A.ZIP" gives "/in" and "A.ZIP";
// "/A.ZIP" keeps "/" as its directory, and a name without a slash gets an empty one.
SplitHostPath Split(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return {{}, hostPath};
  return {std::string_view(hostPath).substr(0, slash == 0 ? 1 : slash),
          std::string_view(hostPath).substr(slash + 1)};
}

}  // namespace

// The path ends in a backslash at any depth: drive index 2 gives "C:\" at its root and "C:\IN\"
// with the one component IN.
std::string PosixDos::CurrentDirectoryPath() const {
  std::string path{static_cast<char>('A' + currentDrive_), ':', '\\'};
  for (const std::string& component : drives_[currentDrive_]->directory) path += component + '\\';
  return path;
}

std::string PosixDos::CurrentHostDirectory() const {
  const Drive& drive = *drives_[currentDrive_];
  return HostPathBelow(drive.root, drive.directory);
}

// True only when a listing proves the absence. False can also mean that it cannot tell, as for a
// directory not matched through watches, a name with a separator or a device name.
bool PosixDos::KnownAbsentIn(const ResolvedPath& directory, std::string_view name) {
  if (!directory.matchedThroughWatches || name.find_first_of("\\/:") != std::string_view::npos ||
      IsDosDeviceName(name))
    return false;
  std::shared_ptr<const DirectoryListing> listing =
      listings_.scans.ScanMatchedDirectory(directory.hostPath);
  return listing->error == 0 && !listing->byFoldedName.contains(name) &&
         !FindCaseVariant(*listing, name);
}

// The counterpart for a run whose watches have not started: it asks for the exact name first, then
// for its case variants. A failure that leaves the answer open counts as not absent.
bool PosixDos::AbsentByALook(const ResolvedPath& directory, std::string_view name) {
  if (listings_.watches.Started() || name.find_first_of("\\/:") != std::string_view::npos ||
      IsDosDeviceName(name))
    return false;
  struct stat entry;
  // lstat also finds a link that leads nowhere, which stat would report as ENOENT.
  if (lstat(JoinHostPath(directory.hostPath, name).c_str(), &entry) == 0 || errno != ENOENT)
    return false;
  CaseVariantLookup variant = listings_.scans.LookUpCaseVariant(directory.hostPath, name);
  return variant.error == 0 && !variant.name;
}

// Held only where no entry of the name, in any case, is in the directory: then the held file is
// the one entry every spelling of the name resolves to.
bool PosixDos::HoldMember(const ResolvedPath& directory, const std::string& name,
                          std::string& bytes, const std::optional<timespec>& modified) {
  if (!KnownAbsentIn(directory, name) && !AbsentByALook(directory, name)) return false;
  // A later member replaces one whose name differs only in case, so a directory holds one file per
  // name. Handles already open on the old one share its bytes and still read them.
  auto replaced = HeldFileAt(JoinHostPath(directory.hostPath, name));
  if (replaced != heldFiles_.end()) heldFiles_.erase(replaced);
  heldFiles_.push_back({directory.hostPath, name,
                        std::make_shared<const std::string>(std::move(bytes)),
                        modified ? modified->tv_sec : time(nullptr)});
  return true;
}

// The directory must match byte for byte, the name only but for case: "/in/a.zip" finds A.ZIP held
// in "/in", not one held in "/IN".
std::vector<PosixDos::HeldFile>::iterator PosixDos::HeldFileAt(const std::string& hostPath) {
  if (heldFiles_.empty()) return heldFiles_.end();
  SplitHostPath place = Split(hostPath);
  return std::find_if(heldFiles_.begin(), heldFiles_.end(), [&](const HeldFile& file) {
    return file.directory == place.directory && EqualsIgnoringCase(file.name, place.name);
  });
}

std::optional<ResolvedPath> PosixDos::ResolveHeldFile(std::string_view dosPath) {
  SearchPattern parts = SplitSearchPattern(dosPath);
  if (std::none_of(heldFiles_.begin(), heldFiles_.end(), [&](const HeldFile& file) {
        return EqualsIgnoringCase(file.name, parts.name);
      }))
    return std::nullopt;  // spares the directory's resolution
  ResolvedPath directory =
      ResolvePath(listings_, drives_, currentDrive_, parts.directory, PathKind::kDirectory);
  if (directory.failure.code != dos_code::kOk) return std::nullopt;
  auto held = HeldFileAt(JoinHostPath(directory.hostPath, parts.name));
  if (held == heldFiles_.end()) return std::nullopt;
  // The result takes the held file's own spelling, so asking for a.zip yields the path of A.ZIP.
  directory.hostPath = JoinHostPath(directory.hostPath, held->name);
  directory.components.push_back(held->name);
  return directory;
}

bool PosixDos::HoldsFilesIn(const std::string& hostDirectory) const {
  return std::any_of(heldFiles_.begin(), heldFiles_.end(),
                     [&](const HeldFile& file) { return file.directory == hostDirectory; });
}

int PosixDos::WriteHeldFiles() {
  std::vector<HeldFile> files = std::move(heldFiles_);
  heldFiles_.clear();
  for (const HeldFile& file : files) {
    const timespec modified{file.modified, 0};
    if (int error = WriteMemberFile(file.directory, file.name, *file.bytes, modified)) return error;
  }
  return 0;
}

// Null when the handle is not one of a held file.
PosixDos::OpenHeldFile* PosixDos::OpenHeldFileOf(FileHandle handle) {
  if (openHeldFiles_.empty()) return nullptr;
  auto open = openHeldFiles_.find(handle);
  return open == openHeldFiles_.end() ? nullptr : &open->second;
}

DosCode PosixDos::AddHeldHandle(const HeldFile& file, FileHandle& handle) {
  DosCode code = AddHandle(kHeld, handle);
  if (code == dos_code::kOk) openHeldFiles_[handle] = {file.bytes, file.modified};
  return code;
}

DosCode PosixDos::ReadHeld(OpenHeldFile& file, char* buffer, uint32_t count, uint32_t& got) {
  uint64_t size = file.bytes->size();
  // A position past the end is brought back to the size, so the subtraction below cannot wrap.
  // With 100 bytes, position 90 and count 32, got is 10 and the position becomes 100; the next
  // read gets 0 and still returns kOk.
  uint64_t from = std::min(file.position, size);
  got = static_cast<uint32_t>(std::min<uint64_t>(count, size - from));
  std::copy_n(file.bytes->data() + from, got, buffer);
  file.position += got;
  return dos_code::kOk;
}

}  // namespace descpull
