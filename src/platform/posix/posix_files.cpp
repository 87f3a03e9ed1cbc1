// File requests: handles from 5 up over descriptors, DOS's read-only rule also for root.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/command/library_extractor.h"
#include "platform/posix/dos_time.h"
#include "platform/posix/posix_dos.h"
#include "platform/system/system_calls.h"

namespace descpull {
namespace {

constexpr FileHandle kFirstHandle = 5;  // 0 to 4 are DOS's standard handles
constexpr size_t kHandleCount = 250;    // DOS's handle table holds 255 with those five
// The farthest position a seek reaches without asking the host: DOS's positions are 32-bit and
// signed, and every host file system takes a file this long, so no such seek can fail there.
constexpr int64_t kFarthestKnownPosition = 0x7fffffff;

bool IsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The file's type and permission bits: as resolution just saw them, else as a stat sees them.
std::optional<mode_t> ModeOf(const ResolvedPath& file) {
  if (file.leafMode) return file.leafMode;
  struct stat info;
  if (stat(file.hostPath.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode;
}

int OpenFlags(OpenAccess access) {
  switch (access) {
    case OpenAccess::kWrite:
      return O_WRONLY;
    case OpenAccess::kReadWrite:
      return O_RDWR;
    case OpenAccess::kRead:
      break;
  }
  return O_RDONLY;
}

// A descriptor that is open but not for this direction is "access denied" to DOS.
int AccessError(int hostError) { return hostError == EBADF ? EACCES : hostError; }

// Only regular files can be opened: a FIFO would hang the open, a device is no DOS file.
bool IsOtherThanRegular(const ResolvedPath& file) {
  std::optional<mode_t> mode = ModeOf(file);
  return mode && !S_ISREG(*mode);
}

// Writing needs the owner-write bit even for root. The file was opened non-blocking in case it
// was replaced by a FIFO since it was looked at; it keeps that mode, which reads and writes of a
// regular file ignore.
// A file with more names than this one is written through none of them.
DosFailure CheckOpenedFile(int fd, bool forWriting, struct stat& info) {
  if (fstat(fd, &info) != 0) return FailureOf(errno);
  if (!S_ISREG(info.st_mode) || (forWriting && (IsReadOnly(info.st_mode) || info.st_nlink > 1)))
    return {dos_code::kAccessDenied, std::nullopt};
  return {};
}

// A symbolic link, or a writable file that has other names: emptying it would empty a file
// elsewhere, so a create gives the name a new file of its own instead.
bool IsLinkToReplace(const std::string& hostPath) {
  struct stat info;
  if (lstat(hostPath.c_str(), &info) != 0) return false;
  return S_ISLNK(info.st_mode) ||
         (S_ISREG(info.st_mode) && info.st_nlink > 1 && !IsReadOnly(info.st_mode));
}

// A descriptor is kept open beyond the handles only where the host gives the process this many,
// so that it never takes the last one from the run.
constexpr rlim_t kDescriptorsToKeepOne = 64;

// Asked where a list is first opened, about once an area: little beside the open itself.
bool HasDescriptorsToSpare() {
  rlimit own;
  return getrlimit(RLIMIT_NOFILE, &own) == 0 && own.rlim_cur >= kDescriptorsToKeepOne;
}

}  // namespace

void PosixDos::NoteKeptFile(const ResolvedPath& file, const struct stat& opened,
                            FileHandle handle) {
  ForgetKeptFile();
  if (!file.matchedThroughWatches || !HasDescriptorsToSpare()) return;
  keptFile_ = {handle, -1, file.hostPath, opened.st_dev, opened.st_ino, -1, false};
  WatchKeptName();
}

// Watched (afresh) first, then seen to be the file the name leads to: no change between the two
// goes unseen.
void PosixDos::WatchKeptName() {
  keptFile_.named = false;
  if (keptFile_.watch >= 0 && !listings_.watches.RenewWatch(keptFile_.watch)) keptFile_.watch = -1;
  if (keptFile_.watch < 0) {
    std::string directory = keptFile_.hostPath.substr(0, keptFile_.hostPath.rfind('/'));
    keptFile_.watch = listings_.watches.WatchDirectory(directory, keptFile_.device);
    if (keptFile_.watch < 0) return;
  }
  struct stat named;
  keptFile_.named = lstat(keptFile_.hostPath.c_str(), &named) == 0 &&
                    named.st_dev == keptFile_.device && named.st_ino == keptFile_.inode;
}

std::string_view PosixDos::KeptFileStillNamed() {
  if (keptFile_.fd < 0 || !keptFile_.named) return {};
  listings_.watches.CollectChanges();
  keptFile_.named = !listings_.watches.HasChanged(keptFile_.watch);
  return keptFile_.named ? std::string_view(keptFile_.hostPath) : std::string_view();
}

// Takes the kept descriptor for an open of `file` for reading and writing when the name still
// leads to what it was, as the open's own checks would find it; else it is closed. Resolution
// did not look at a file whose name its watch vouches for: its descriptor is looked at instead.
bool PosixDos::ReopenKeptFile(const ResolvedPath& file, FileHandle& handle, DosCode& code) {
  if (keptFile_.fd < 0 || keptFile_.hostPath != file.hostPath) return false;
  struct stat info;
  bool seen = file.leafMode.has_value();  // else a link, or nothing by that name
  if (seen) {
    info.st_mode = *file.leafMode;
    info.st_dev = file.leafDevice;
    info.st_ino = file.leafInode;
    info.st_nlink = file.leafLinks;
  } else if (file.leafLeftToCaller) {
    seen = fstat(keptFile_.fd, &info) == 0;
  }
  bool same = seen && S_ISREG(info.st_mode) && !IsReadOnly(info.st_mode) && info.st_nlink == 1 &&
              info.st_dev == keptFile_.device && info.st_ino == keptFile_.inode;
  int fd = std::exchange(keptFile_.fd, -1);
  if (!same) {
    close(fd);
    ForgetKeptFile();
    return false;
  }
  code = AddHandle(fd, handle);
  if (code != dos_code::kOk) {
    ForgetKeptFile();
    return true;
  }
  keptFile_.handle = handle;
  if (!keptFile_.named) WatchKeptName();
  return true;
}

void PosixDos::ForgetKeptFile() {
  if (keptFile_.fd >= 0) close(keptFile_.fd);
  if (keptFile_.watch >= 0) listings_.watches.StopWatching(keptFile_.watch);
  keptFile_ = {};
}

DosCode PosixDos::AddHandle(int fd, FileHandle& handle) {
  auto slot = std::find(descriptors_.begin(), descriptors_.end(), -1);
  if (slot == descriptors_.end()) {
    if (descriptors_.size() >= kHandleCount) {
      close(fd);
      return Fail(dos_code::kTooManyOpenFiles);
    }
    slot = descriptors_.insert(descriptors_.end(), -1);
    positions_.push_back(0);
  }
  *slot = fd;
  positions_[slot - descriptors_.begin()] = 0;  // an open starts at the beginning
  handle = static_cast<FileHandle>(kFirstHandle + (slot - descriptors_.begin()));
  return dos_code::kOk;
}

bool PosixDos::IsOpenHere(int fd) const {
  struct stat file;
  if (fstat(fd, &file) != 0) return false;
  return std::any_of(descriptors_.begin(), descriptors_.end(), [&](int open) {
    if (open == kHeld) return false;
    struct stat other;
    return open >= 0 && fstat(open, &other) == 0 && other.st_dev == file.st_dev &&
           other.st_ino == file.st_ino;
  });
}

int PosixDos::DescriptorOf(FileHandle handle) const {
  if (handle < kFirstHandle || handle - kFirstHandle >= static_cast<int>(descriptors_.size()))
    return -1;
  return descriptors_[handle - kFirstHandle];
}

DosCode PosixDos::Open(std::string_view path, OpenAccess access, FileHandle& handle) {
  ResolvedPath file =
      Resolve(path, PathKind::kFile, access == OpenAccess::kReadWrite ? KeptFileStillNamed() : "");
  if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  if (auto held = HeldFileAt(file.hostPath); held != heldFiles_.end()) {
    if (access == OpenAccess::kRead) return AddHeldHandle(*held, handle);
    if (int error = WriteHeldFiles(); error != 0) return FailWithErrno(error);
    file = Resolve(path, PathKind::kFile);
    if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  }
  if (file.leafKnownAbsent) return FailWithErrno(ENOENT);
  if (DosCode code; access == OpenAccess::kReadWrite && ReopenKeptFile(file, handle, code))
    return code;
  if (IsOtherThanRegular(file)) return Fail(dos_code::kAccessDenied);
  bool forWriting = access != OpenAccess::kRead;
  // What is written goes to this name alone: never through a link to a file elsewhere.
  int fd = open(file.hostPath.c_str(),
                OpenFlags(access) | O_CLOEXEC | O_NONBLOCK | (forWriting ? O_NOFOLLOW : 0));
  if (fd < 0 && errno == ELOOP) return Fail(dos_code::kAccessDenied);
  if (fd < 0) return FailWithErrno(errno);
  struct stat info;
  DosFailure refused = CheckOpenedFile(fd, forWriting, info);
  if (refused.code != dos_code::kOk) {
    close(fd);
    return Fail(refused);
  }
  DosCode code = AddHandle(fd, handle);
  if (code == dos_code::kOk && access == OpenAccess::kReadWrite) NoteKeptFile(file, info, handle);
  return code;
}

DosCode PosixDos::ReadPlainFile(std::string_view path, size_t limit, std::string& bytes) {
  bytes.clear();
  ResolvedPath file = Resolve(path, PathKind::kFile);
  if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  if (int error = WriteHeldFiles(); error != 0) return FailWithErrno(error);
  // Opened first, then looked at: a check of the name before an open by name can be raced by a
  // link or a FIFO put in between.
  int fd = open(file.hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? Fail(dos_code::kAccessDenied) : FailWithErrno(errno);
  struct stat info;
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
               static_cast<uint64_t>(info.st_size) <= limit;
  bool whole = plain && ReadWholeFile(fd, info.st_size, bytes);
  int error = errno;
  close(fd);
  if (!plain) return Fail(dos_code::kAccessDenied);
  if (!whole) return FailWithErrno(error);
  return dos_code::kOk;
}

DosCode PosixDos::Create(std::string_view path, uint8_t attributes, FileHandle& handle) {
  ResolvedPath file = Resolve(path, PathKind::kFile);
  if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  if (HeldFileAt(file.hostPath) != heldFiles_.end()) {
    if (int error = WriteHeldFiles(); error != 0) return FailWithErrno(error);
    file = Resolve(path, PathKind::kFile);
    if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  }
  if (keptFile_.hostPath == file.hostPath) ForgetKeptFile();
  bool readOnly = (attributes & attribute::kReadOnly) != 0;
  auto createNew = [&] {
    return open(file.hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                readOnly ? 0444 : 0666);
  };
  int fd = createNew();
  if (fd >= 0) return AddHandle(fd, handle);
  if (errno != EEXIST) return FailWithErrno(errno);
  if (IsLinkToReplace(file.hostPath)) {
    if (unlink(file.hostPath.c_str()) != 0) return FailWithErrno(errno);
    fd = createNew();
    if (fd < 0) return FailWithErrno(errno == EEXIST ? EACCES : errno);
    return AddHandle(fd, handle);
  }

  // An existing file is emptied, unless DOS would refuse to write it.
  if (IsOtherThanRegular(file)) return Fail(dos_code::kAccessDenied);
  fd = open(file.hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return FailWithErrno(errno == ELOOP ? EACCES : errno);
  struct stat info;
  DosFailure refused = CheckOpenedFile(fd, true, info);
  // A file this process has open (a copy's own source) is not emptied under it: DOS's sharing
  // rules refuse that to a second handle.
  if (refused.code == dos_code::kOk && IsOpenHere(fd)) {
    close(fd);
    Fail(dos_code::kAccessDenied);
    lastError_ = dos_code::kSharingViolation;
    return dos_code::kAccessDenied;
  }
  if (refused.code == dos_code::kOk && ftruncate(fd, 0) != 0) refused = FailureOf(errno);
  if (refused.code != dos_code::kOk) {
    close(fd);
    return Fail(refused);
  }
  return AddHandle(fd, handle);
}

DosCode PosixDos::Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  if (OpenHeldFile* held = OpenHeldFileOf(handle)) return ReadHeld(*held, buffer, count, got);
  int fd = DescriptorOf(handle);
  if (fd < 0) return Fail(dos_code::kInvalidHandle);
  uint64_t& position = positions_[handle - kFirstHandle];
  while (got < count) {
    ssize_t n = PreadRetrying(fd, buffer + got, count - got, static_cast<off_t>(position));
    if (n < 0) return FailWithErrno(AccessError(errno));
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
    position += static_cast<uint64_t>(n);
  }
  return dos_code::kOk;
}

DosCode PosixDos::Write(FileHandle handle, const char* buffer, uint32_t count, uint32_t& written) {
  written = 0;
  if (OpenHeldFileOf(handle)) return Fail(dos_code::kAccessDenied);  // open for reading only
  int fd = DescriptorOf(handle);
  if (fd < 0) return Fail(dos_code::kInvalidHandle);
  uint64_t& position = positions_[handle - kFirstHandle];
  if (count == 0) {
    // DOS's write of no bytes sets the file's end at the current position.
    if (ftruncate(fd, static_cast<off_t>(position)) != 0) return FailWithErrno(AccessError(errno));
    return dos_code::kOk;
  }
  while (written < count) {
    ssize_t n = PwriteRetrying(fd, buffer + written, count - written, static_cast<off_t>(position));
    // A full disk is no error to DOS: the caller sees the short count.
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
    if (n < 0) return FailWithErrno(AccessError(errno));
    written += static_cast<uint32_t>(n);
    position += static_cast<uint64_t>(n);
  }
  return dos_code::kOk;
}

DosCode PosixDos::Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t& position) {
  if (OpenHeldFile* held = OpenHeldFileOf(handle)) {
    int64_t base = origin == SeekOrigin::kStart     ? 0
                   : origin == SeekOrigin::kCurrent ? static_cast<int64_t>(held->position)
                                                    : static_cast<int64_t>(held->bytes->size());
    if (base + offset < 0) return FailWithErrno(EINVAL);
    position = held->position = static_cast<uint64_t>(base + offset);
    return dos_code::kOk;
  }
  int fd = DescriptorOf(handle);
  if (fd < 0) return Fail(dos_code::kInvalidHandle);
  uint64_t& own = positions_[handle - kFirstHandle];
  // The end moves with other nodes' writes, so only the host knows where it is.
  off_t reached = -1;
  if (origin == SeekOrigin::kEnd) {
    reached = lseek(fd, offset, SEEK_END);
  } else {
    int64_t base = origin == SeekOrigin::kStart ? 0 : static_cast<int64_t>(own);
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target)) return FailWithErrno(EINVAL);  // as the host
    // Where the host would refuse the position (before the start, past what its file system
    // takes) it answers as it would have.
    reached =
        target >= 0 && target <= kFarthestKnownPosition ? target : lseek(fd, target, SEEK_SET);
  }
  if (reached < 0) return FailWithErrno(errno);
  position = own = static_cast<uint64_t>(reached);
  return dos_code::kOk;
}

DosCode PosixDos::Close(FileHandle handle) {
  if (OpenHeldFileOf(handle)) {
    openHeldFiles_.erase(handle);
    descriptors_[handle - kFirstHandle] = -1;
    return dos_code::kOk;
  }
  int fd = DescriptorOf(handle);
  if (fd < 0) return Fail(dos_code::kInvalidHandle);
  descriptors_[handle - kFirstHandle] = -1;
  if (keptFile_.handle == handle) {
    keptFile_.handle = 0;
    keptFile_.fd = fd;
    return dos_code::kOk;
  }
  // Linux releases the descriptor even when close reports EINTR, so that is no failure.
  if (close(fd) != 0 && errno != EINTR) return FailWithErrno(errno);
  return dos_code::kOk;
}

DosCode PosixDos::GetFileTime(FileHandle handle, DosDateTime& stamp) {
  if (OpenHeldFile* held = OpenHeldFileOf(handle)) {
    stamp = DosDateTimeOf(held->modified);
    return dos_code::kOk;
  }
  int fd = DescriptorOf(handle);
  if (fd < 0) return Fail(dos_code::kInvalidHandle);
  struct stat info;
  if (fstat(fd, &info) != 0) return FailWithErrno(errno);
  stamp = DosDateTimeOf(info.st_mtime);
  return dos_code::kOk;
}

DosCode PosixDos::SetFileTime(FileHandle handle, DosDateTime stamp) {
  if (OpenHeldFile* held = OpenHeldFileOf(handle)) {
    held->modified = HostTimeOf(stamp);
    return dos_code::kOk;
  }
  int fd = DescriptorOf(handle);
  if (fd < 0) return Fail(dos_code::kInvalidHandle);
  const timespec times[2] = {{0, UTIME_OMIT}, {HostTimeOf(stamp), 0}};  // access, modification
  if (futimens(fd, times) != 0) return FailWithErrno(errno);
  return dos_code::kOk;
}

DosCode PosixDos::Delete(std::string_view path) {
  ResolvedPath file = Resolve(path, PathKind::kFile);
  if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  if (keptFile_.hostPath == file.hostPath) ForgetKeptFile();  // its room goes with its name
  if (auto held = HeldFileAt(file.hostPath); held != heldFiles_.end()) {
    heldFiles_.erase(held);  // handles open on it read on, as they would from a deleted file
    return dos_code::kOk;
  }
  if (file.leafKnownAbsent) return FailWithErrno(ENOENT);
  // A link is deleted itself, whatever it leads to (a folder among them).
  struct stat link;
  bool isLink = lstat(file.hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  std::optional<mode_t> mode = isLink ? std::nullopt : ModeOf(file);
  if (mode && (S_ISDIR(*mode) || (S_ISREG(*mode) && IsReadOnly(*mode))))
    return Fail(dos_code::kAccessDenied);
  if (unlink(file.hostPath.c_str()) != 0) return FailWithErrno(errno);
  return dos_code::kOk;
}

DosCode PosixDos::GetAttributes(std::string_view path, uint8_t& attributes) {
  ResolvedPath file = Resolve(path, PathKind::kFile);
  if (file.failure.code != dos_code::kOk) return Fail(file.failure);
  if (HeldFileAt(file.hostPath) != heldFiles_.end()) {
    attributes = attribute::kArchive;
    return dos_code::kOk;
  }
  if (file.leafKnownAbsent) return FailWithErrno(ENOENT);
  mode_t mode;
  if (file.leafMode) {
    mode = *file.leafMode;
  } else {
    struct stat info;
    if (stat(file.hostPath.c_str(), &info) != 0) return FailWithErrno(errno);
    mode = info.st_mode;
  }
  if (S_ISDIR(mode)) {
    attributes = attribute::kDirectory;
  } else if (S_ISREG(mode)) {
    attributes = attribute::kArchive | (IsReadOnly(mode) ? attribute::kReadOnly : 0);
  } else {
    return Fail(dos_code::kFileNotFound);  // sockets, FIFOs and devices are not in the DOS view
  }
  return dos_code::kOk;
}

void PosixDos::CloseAllFiles() {
  for (int& fd : descriptors_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ForgetKeptFile();
  openHeldFiles_.clear();
  // The run ends here on a stopping failure: what it extracted is left as files, as ever.
  WriteHeldFiles();
}

}  // namespace descpull
