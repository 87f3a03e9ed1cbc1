#include "platform/command/library_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "archive/arj_reader.h"
#include "archive/libarchive_reader.h"
#include "archive/lzh_reader.h"
#include "archive/root_member.h"
#include "archive/zip_reader.h"
#include "platform/system/stop_cleanup.h"
#include "platform/system/system_calls.h"

namespace descpull {
namespace {

// An archive up to this size is read in one go and given to the readers in memory, which spares
// the seeks and repeated reads they make by position; a larger one is read from its descriptor.
constexpr size_t kLargestArchiveInMemory = 1 << 20;

// Our own readers take an archive in one piece; a larger one, far beyond any upload of the hosts
// this serves, goes to the tool.
constexpr off_t kLargestArchiveForOwnReaders = 64 << 20;

// The readers turn each header's DOS time into host time through mktime, and with TZ unset the
// C library checks /etc/localtime again at every call. Naming that same file, the zone it
// stands for when TZ is unset, keeps every time as it was and lets the C library check it once.
// TZ is unset again when reading ends, so the programs started later inherit the environment as
// it was.
class LocalZoneNamed {
 public:
  LocalZoneNamed()
      : named_(std::getenv("TZ") == nullptr && setenv("TZ", ":/etc/localtime", 0) == 0) {}
  ~LocalZoneNamed() {
    if (named_) unsetenv("TZ");
  }
  LocalZoneNamed(const LocalZoneNamed&) = delete;
  LocalZoneNamed& operator=(const LocalZoneNamed&) = delete;

 private:
  bool named_;
};

// The whole file of `size` bytes; false when it holds more by now, or a read failed.
bool ReadWholeFile(int fd, off_t size, std::string& bytes) {
  bytes.resize(static_cast<size_t>(size) + 1);  // room for one byte more shows a file that grew
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ReadRetrying(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) return false;
    if (n == 0) {
      bytes.resize(got);
      return true;
    }
    got += static_cast<size_t>(n);
  }
  return false;
}

// The descriptor's bytes by position, for a reader of an archive not held in memory.
ArchiveBytes ReadAt(int fd) {
  return [fd](uint64_t offset, char* buffer, size_t wanted) -> int64_t {
    return PreadRetrying(fd, buffer, wanted, static_cast<off_t>(offset));
  };
}

bool ReadArj(int fd, off_t size, const std::vector<std::string>& names,
             std::vector<RootMember>& members) {
  std::string bytes;
  if (size > kLargestArchiveForOwnReaders || !ReadWholeFile(fd, size, bytes)) return false;
  LocalZoneNamed zone;
  return ReadArjRootMembers(bytes, names, kLargestMember, members);
}

// Through liblhasa, which reads every method and header form that the lhasa tool reads: from
// memory when small, else from the descriptor by position.
bool ReadLzh(int fd, off_t size, const std::vector<std::string>& names,
             std::vector<RootMember>& members) {
  LocalZoneNamed zone;
  std::string bytes;
  if (static_cast<uint64_t>(size) <= kLargestArchiveInMemory && ReadWholeFile(fd, size, bytes))
    return ReadLzhRootMembers(std::string_view(bytes), names, kLargestMember, members);
  return ReadLzhRootMembers(ReadAt(fd), names, kLargestMember, members);
}

// Through libarchive, and what it does not read (shrink, reduce, implode, deflate64) by our own
// reader from the start, whatever the library had found.
bool ReadZip(int fd, off_t size, const std::vector<std::string>& names,
             std::vector<RootMember>& members) {
  LocalZoneNamed zone;
  std::string bytes;
  bool inMemory =
      static_cast<uint64_t>(size) <= kLargestArchiveInMemory && ReadWholeFile(fd, size, bytes);
  struct stat info;
  if (!inMemory && fstat(fd, &info) != 0) return false;  // it may have grown meanwhile
  bool read =
      inMemory ? ReadZipRootMembersWithLibarchive(std::string_view(bytes), names, kLargestMember,
                                                  members)
               : ReadZipRootMembersWithLibarchive(ReadAt(fd), static_cast<uint64_t>(info.st_size),
                                                  names, kLargestMember, members);
  if (read) return true;
  members.assign(members.size(), RootMember{});
  if (!inMemory && (size > kLargestArchiveForOwnReaders || lseek(fd, 0, SEEK_SET) != 0 ||
                    !ReadWholeFile(fd, size, bytes)))
    return false;
  return ReadZipRootMembers(bytes, names, kLargestMember, members);
}

bool ReadArchive(ArchiveKind kind, int fd, off_t size, const std::vector<std::string>& names,
                 std::vector<RootMember>& members) {
  switch (kind) {
    case ArchiveKind::kArj:
      return ReadArj(fd, size, names, members);
    case ArchiveKind::kLzh:
      return ReadLzh(fd, size, names, members);
    case ArchiveKind::kZip:
      return ReadZip(fd, size, names, members);
  }
  return false;
}

// Into the current directory under the name as given, as the tools leave a member: readable,
// with the member's time, replacing a file of that name. Written under a hidden name first, so a
// failed write leaves nothing behind. A member that the machine could not write whole is an
// ExtractionMachineFailure, never a shorter member.
void WriteMember(const std::string& name, const RootMember& member) {
  std::string temporary;
  int fd = MakeTransientFile(temporary);
  if (fd < 0) {
    if (IsMachineError(errno)) throw ExtractionMachineFailure{errno};
    return;
  }
  int error = fchmod(fd, 0644) == 0 ? WriteAll(fd, member.bytes) : errno;
  if (error == 0 && member.modified) {
    timespec times[2] = {*member.modified, *member.modified};
    futimens(fd, times);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  ForgetTransientName(temporary);
  if (IsMachineError(error)) throw ExtractionMachineFailure{error};
}

// libunarr reports what it meets through the C library's stderr stream, and standard error is for
// whoever started the run: for the length of a reading that stream writes nowhere. The run's own
// lines go to descriptor 2 directly, also those of the thread that takes stop signals, so they
// still get through meanwhile.
class QuietLibraryMessages {
 public:
  QuietLibraryMessages() : saved_(stderr) {
    static FILE* const nowhere = std::fopen("/dev/null", "we");
    if (nowhere) stderr = nowhere;
  }
  ~QuietLibraryMessages() {
    std::fflush(stderr);
    stderr = saved_;
  }
  QuietLibraryMessages(const QuietLibraryMessages&) = delete;
  QuietLibraryMessages& operator=(const QuietLibraryMessages&) = delete;

 private:
  FILE* saved_;
};

// An open regular file of the archive, or -1 when there is none to read (a machine failure
// throws); without blocking, since an archive name may stand for a FIFO.
int OpenArchive(const std::string& archive, struct stat& info) {
  int fd = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && IsMachineError(errno)) throw ExtractionMachineFailure{errno};
  if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

void WriteFittingMembers(const std::vector<std::string>& names,
                         const std::vector<RootMember>& members) {
  for (size_t i = 0; i < names.size(); ++i)
    if (members[i].matches == 1 && members[i].fits) WriteMember(names[i], members[i]);
}

}  // namespace

void ExtractRootMembersByReader(RootMemberReader reader, const std::string& archive,
                                const std::vector<std::string>& names) {
  if (names.empty() || !std::all_of(names.begin(), names.end(), IsPlainMemberName)) return;
  struct stat info;
  int fd = OpenArchive(archive, info);
  if (fd < 0) return;
  std::string bytes;
  bool whole =
      info.st_size <= kLargestArchiveForOwnReaders && ReadWholeFile(fd, info.st_size, bytes);
  close(fd);
  if (!whole) return;
  std::vector<RootMember> members(names.size());
  bool read;
  {
    LocalZoneNamed zone;
    QuietLibraryMessages quiet;
    read = reader(bytes, names, kLargestMember, members);
  }
  if (read) WriteFittingMembers(names, members);
}

bool ExtractRootMembersInProcess(ArchiveKind kind, const std::string& archive,
                                 const std::vector<std::string>& names) {
  if (!std::all_of(names.begin(), names.end(), IsPlainMemberName)) return false;
  if (names.empty()) return true;
  // Without blocking: an archive name may stand for a FIFO.
  int fd = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && IsMachineError(errno)) throw ExtractionMachineFailure{errno};
  if (fd < 0) return false;
  struct stat info;
  bool stated = fstat(fd, &info) == 0;
  if (!stated || !S_ISREG(info.st_mode)) {
    close(fd);
    return stated;  // only a regular file holds members; a tool would wait on anything else
  }
  std::vector<RootMember> members(names.size());
  bool read = ReadArchive(kind, fd, info.st_size, names, members);
  close(fd);
  if (!read) return false;
  for (size_t i = 0; i < names.size(); ++i)
    if (members[i].matches == 1 && members[i].fits) WriteMember(names[i], members[i]);
  return true;
}

std::optional<std::vector<std::string>> StoredPathsInProcess(ArchiveKind kind,
                                                             const std::string& archive) {
  if (kind == ArchiveKind::kArj) return std::nullopt;
  int fd = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::vector<std::string>> paths;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    LocalZoneNamed zone;
    paths = ReadStoredPathsWithLibarchive(
        kind == ArchiveKind::kZip ? LibarchiveFormat::kZip : LibarchiveFormat::kLzh, ReadAt(fd),
        static_cast<uint64_t>(info.st_size));
  }
  close(fd);
  return paths;
}

}  // namespace descpull
