#include "platform/command/library_extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "archive/arj_reader.h"
#include "archive/lzh_reader.h"
#include "archive/root_member.h"
#include "archive/zip_reader.h"
#include "platform/system/stop_cleanup.h"
#include "platform/system/system_calls.h"

namespace descpull {
namespace {

constexpr size_t kReadBlock = 16384;

// An archive up to this size is read in one go and given to the library in memory, which spares
// the seeks and repeated reads it makes of a descriptor; a larger one is read from its descriptor.
constexpr size_t kLargestArchiveInMemory = 1 << 20;

// Our own readers take an archive in one piece; a larger one, far beyond any upload of the hosts
// this serves, goes to the tool.
constexpr off_t kLargestArchiveForOwnReaders = 64 << 20;

// LZH archives from DOS store names in CP437. The library converts them only into a UTF-8
// locale, and a name it cannot convert (any byte from 128 on) is a fatal header error that hides
// every later member, so reading runs in a UTF-8 locale of this thread's own.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  ~Utf8ThreadLocale() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

// The library turns each header's DOS time into host time through mktime, and with TZ unset the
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

// The current entry's data, up to one byte past the size bound; false when the library failed.
bool ReadData(archive* reader, RootMember& member) {
  char block[kReadBlock];
  while (true) {
    la_ssize_t got = archive_read_data(reader, block, sizeof block);
    if (got == 0) break;
    if (got < 0) return false;  // a failed method may have delivered zero bytes as data before
    member.bytes.append(block, static_cast<size_t>(got));
    if (member.bytes.size() > kLargestMember) return true;  // too large: the tools take none
  }
  member.fits = true;
  return true;
}

// One pass over every header, since the tools list the whole archive too. A member that does
// not fit this reading (a link, a folder, encrypted, a second one for a name) or any complaint of
// the library sends the whole archive to the tools.
bool ReadMembers(archive* reader, const std::vector<std::string>& names,
                 std::vector<RootMember>& members) {
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) return false;
    // The library gives paths raw: only a member whose whole path is the name is at the root,
    // not "DOCS/FILE_ID.DIZ" or "../FILE_ID.DIZ".
    std::vector<size_t> wanted;
    for (size_t i = 0; i < names.size(); ++i)
      if (NamesRootMember(path, names[i])) wanted.push_back(i);
    if (wanted.empty()) continue;
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_is_encrypted(entry))
      return false;
    RootMember member;
    if (!ReadData(reader, member)) return false;
    if (archive_entry_mtime_is_set(entry))
      member.modified = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    for (size_t i : wanted) {
      if (members[i].matches > 0) return false;
      members[i] = member;
      members[i].matches = 1;
    }
  }
  return status == ARCHIVE_EOF;
}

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

bool ReadArjArchive(int fd, off_t size, const std::vector<std::string>& names,
                    std::vector<RootMember>& members) {
  std::string bytes;
  if (size > kLargestArchiveForOwnReaders || !ReadWholeFile(fd, size, bytes))
    return false;
  LocalZoneNamed zone;
  return ReadArjRootMembers(bytes, names, kLargestMember, members);
}

// A libarchive reader for the kind: ZIP from the central directory, as unzip reads it; LZH with
// CP437 names.
archive* NewReader(ArchiveKind kind) {
  archive* reader = archive_read_new();
  if (reader == nullptr) return nullptr;
  if (kind == ArchiveKind::kZip) {
    archive_read_support_format_zip_seekable(reader);
  } else {
    archive_read_support_format_lha(reader);
    archive_read_set_format_option(reader, "lha", "hdrcharset", "CP437");
  }
  return reader;
}

// What libarchive does not read of a ZIP (shrink, reduce, implode, deflate64), read by our own
// reader from the start, whatever the library had found.
bool ReadZipOwnWay(int fd, off_t size, bool inMemory, std::string& bytes,
                   const std::vector<std::string>& names, std::vector<RootMember>& members) {
  members.assign(members.size(), RootMember{});
  if (!inMemory && (size > kLargestArchiveForOwnReaders || lseek(fd, 0, SEEK_SET) != 0 ||
                    !ReadWholeFile(fd, size, bytes)))
    return false;
  return ReadZipRootMembers(bytes, names, kLargestMember, members);
}

// Through liblhasa, which reads every method and header form that the lhasa tool reads: from
// memory when small, else from the descriptor by position.
bool ReadLzh(int fd, off_t size, const std::vector<std::string>& names,
             std::vector<RootMember>& members) {
  LocalZoneNamed zone;
  std::string bytes;
  if (static_cast<uint64_t>(size) <= kLargestArchiveInMemory && ReadWholeFile(fd, size, bytes))
    return ReadLzhRootMembers(std::string_view(bytes), names, kLargestMember, members);
  auto readAt = [fd](uint64_t offset, char* buffer, size_t wanted) -> int64_t {
    return PreadRetrying(fd, buffer, wanted, static_cast<off_t>(offset));
  };
  return ReadLzhRootMembers(readAt, names, kLargestMember, members);
}

bool ReadArchive(ArchiveKind kind, int fd, off_t size, const std::vector<std::string>& names,
                 std::vector<RootMember>& members) {
  if (kind == ArchiveKind::kArj) return ReadArjArchive(fd, size, names, members);
  if (kind == ArchiveKind::kLzh) return ReadLzh(fd, size, names, members);
  Utf8ThreadLocale utf8;
  LocalZoneNamed zone;
  archive* reader = NewReader(kind);
  if (reader == nullptr) return false;
  std::string bytes;
  bool inMemory = static_cast<uint64_t>(size) <= kLargestArchiveInMemory;
  if (inMemory && !ReadWholeFile(fd, size, bytes)) {
    inMemory = false;  // it grew meanwhile, or a read failed: the library reads it afresh
    if (lseek(fd, 0, SEEK_SET) != 0) {
      archive_read_free(reader);
      return false;
    }
  }
  bool opened = inMemory
                    ? archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK
                    : archive_read_open_fd(reader, fd, kReadBlock) == ARCHIVE_OK;
  bool read = opened && ReadMembers(reader, names, members);
  archive_read_free(reader);
  if (!read && kind == ArchiveKind::kZip)
    read = ReadZipOwnWay(fd, size, inMemory, bytes, names, members);
  return read;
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

}  // namespace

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
                                                             const std::string& archivePath) {
  if (kind == ArchiveKind::kArj) return std::nullopt;
  Utf8ThreadLocale utf8;
  LocalZoneNamed zone;
  archive* reader = NewReader(kind);
  if (reader == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  int status = ARCHIVE_FATAL;
  int fd = open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      archive_read_open_fd(reader, fd, kReadBlock) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
      const char* path = archive_entry_pathname(entry);
      if (path == nullptr) break;
      paths.emplace_back(path);
    }
  }
  archive_read_free(reader);
  if (fd >= 0) close(fd);
  if (status != ARCHIVE_EOF) return std::nullopt;
  return paths;
}

}  // namespace descpull
