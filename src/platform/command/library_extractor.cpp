#include "platform/command/library_extractor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "archive/carried_places.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"
#include "platform/system/stop_cleanup.h"
#include "platform/system/system_calls.h"

namespace descpull {
namespace {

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

// The descriptor's bytes by position, for a reader of an archive not held in memory.
ArchiveBytes ReadAt(int fd) {
  return [fd](uint64_t offset, char* buffer, size_t wanted) -> int64_t {
    return PreadRetrying(fd, buffer, wanted, static_cast<off_t>(offset));
  };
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

// An open regular file of `size` bytes, by the row's readers: held in memory and read whole, but
// where the row reads one too large to be held by position.
bool ReadOpenArchive(const ArchiveFormat& format, int fd, off_t size,
                     const std::vector<std::string>& names, std::vector<RootMember>& members) {
  const uint64_t heldUpTo =
      format.largeReader ? kLargestArchiveInMemory : kUploadLimits.largestArchive;
  LocalZoneNamed zone;
  QuietLibraryMessages quiet;
  std::string bytes;
  if (static_cast<uint64_t>(size) <= heldUpTo && ReadWholeFile(fd, size, bytes))
    return format.reader(bytes, names, kUploadLimits, members);
  if (!format.largeReader) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) return false;  // it may have grown meanwhile
  return format.largeReader(ReadAt(fd), static_cast<uint64_t>(info.st_size), names, kUploadLimits,
                            members);
}

// A member that the machine could not write whole is an ExtractionMachineFailure, never a
// shorter member; any other failure leaves no member.
void WriteMember(const std::string& directory, const std::string& name, const RootMember& member) {
  int error = WriteMemberFile(directory, name, member.bytes, member.modified);
  if (IsMachineError(error)) throw ExtractionMachineFailure{error};
}

// This process's own limit on the size of a file it writes; it never changes it.
uint64_t FileSizeLimit() {
  static const uint64_t limit = [] {
    rlimit own;
    return getrlimit(RLIMIT_FSIZE, &own) == 0 && own.rlim_cur != RLIM_INFINITY
               ? static_cast<uint64_t>(own.rlim_cur)
               : UINT64_MAX;
  }();
  return limit;
}

// Blocks beyond the members' own that a file system must have free before members stay in
// memory: the room their files' metadata could take.
constexpr uint64_t kSpareBlocks = 64;

// How long a look at the room holds for the members that follow it.
constexpr auto kRoomLookHolds = std::chrono::milliseconds(10);

bool LookAtRoom(const std::string& directory, KeptRoom& room) {
  struct statvfs found;
  if (statvfs(directory.empty() ? "." : directory.c_str(), &found) != 0 ||
      (found.f_flag & ST_RDONLY) != 0 || found.f_frsize == 0) {
    room = {};
    return false;
  }
  room = {directory,
          std::chrono::steady_clock::now(),
          static_cast<int64_t>(found.f_bavail) - static_cast<int64_t>(kSpareBlocks),
          found.f_frsize,
          found.f_files != 0,
          found.f_favail};
  return true;
}

// Takes room for files of these sizes from what the look found, when they fit whole.
bool TakeRoom(KeptRoom& room, const std::vector<uint64_t>& sizes) {
  int64_t blocks = 0;
  for (uint64_t size : sizes) blocks += (size + room.blockSize - 1) / room.blockSize;
  if (room.blocks < blocks || (room.namesCounted && room.names <= sizes.size())) return false;
  room.blocks -= blocks;
  if (room.namesCounted) room.names -= sizes.size();
  return true;
}

// Whether `directory`'s file system would take files of these sizes whole: writable, with blocks
// and a name to spare. Where it might not, the members are written, so that a full disk fails
// as a file's write fails. A kept look that is recent enough is taken from; one that the files
// do not fit in is looked at again.
bool RoomForFiles(const std::string& directory, const std::vector<uint64_t>& sizes,
                  KeptRoom* kept) {
  KeptRoom own;
  KeptRoom& room = kept ? *kept : own;
  bool recent = room.directory == directory && !directory.empty() &&
                std::chrono::steady_clock::now() - room.seen < kRoomLookHolds;
  if (recent && TakeRoom(room, sizes)) return true;
  return LookAtRoom(directory, room) && TakeRoom(room, sizes);
}

// Why each wanted member was not taken, in words, where its reader said.
void NoteReasons(const std::vector<std::string>& names, const std::vector<RootMember>& members,
                 const MemberTarget& target) {
  if (!target.notes) return;
  for (size_t i = 0; i < names.size(); ++i)
    if (std::string_view words = ResultInWords(ResultOf(members[i])); !words.empty())
      target.notes->push_back(names[i] + " " + std::string(words));
}

// Keeps the taken members, in order, where the target may hold them, else writes them as files.
// A member beyond the file-size limit is the machine's failure, as the write of its file is.
void PlaceMembers(const std::vector<std::string>& names, std::vector<RootMember>& members,
                  const MemberTarget& target) {
  NoteReasons(names, members, target);
  std::vector<uint64_t> sizes;
  for (const RootMember& member : members)
    if (member.matches == 1 && member.fits) sizes.push_back(member.bytes.size());
  bool mayHold =
      target.hold && !sizes.empty() && RoomForFiles(target.directory, sizes, target.room);
  for (size_t i = 0; i < names.size(); ++i) {
    if (members[i].matches != 1 || !members[i].fits) continue;
    if (members[i].readInPart && target.readInPart) target.readInPart->push_back(names[i]);
    bool held = mayHold && members[i].bytes.size() <= FileSizeLimit() &&
                target.hold(names[i], members[i].bytes, members[i].modified);
    if (!held) WriteMember(target.directory, names[i], members[i]);
  }
}

}  // namespace

// A regular file's read delivers less than asked only at its end, so the one byte more that is
// asked for shows a file that grew, and a short read needs no read of nothing after it.
bool ReadWholeFile(int fd, off_t size, std::string& bytes) {
  bytes.resize(static_cast<size_t>(size) + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ReadRetrying(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) return false;
    got += static_cast<size_t>(n);
    if (n == 0 || got < bytes.size()) {
      bytes.resize(got);
      return true;
    }
  }
  return false;
}

int WriteMemberFile(const std::string& directory, const std::string& fileName,
                    std::string_view bytes, const std::optional<timespec>& modified) {
  const std::string name = directory.empty() ? fileName : directory + "/" + fileName;
  std::string temporary;
  int fd = MakeTransientFile(directory.empty() ? "." : directory, temporary);
  if (fd < 0) return errno;
  int error = fchmod(fd, 0644) == 0 ? WriteAll(fd, bytes) : errno;
  if (error == 0 && modified) {
    timespec times[2] = {*modified, *modified};
    futimens(fd, times);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  ForgetTransientName(temporary);
  return error;
}

namespace {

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

void NoteDeclined(const std::vector<RootMember>& members, const MemberTarget& target) {
  if (!target.declined) return;
  target.declined->clear();
  for (const RootMember& member : members) {
    MemberResult result = ResultOf(member);
    target.declined->push_back(result == MemberResult::kTaken ? MemberResult::kNotFound : result);
  }
}

}  // namespace

bool ExtractRootMembersInProcess(const ArchiveFormat& format, const std::string& archive,
                                 const std::vector<std::string>& names, const MemberTarget& target,
                                 const ReadArchiveFile* alreadyRead) {
  if (!std::all_of(names.begin(), names.end(), IsPlainMemberName)) return false;
  if (names.empty()) return true;
  std::vector<RootMember> members(names.size());
  bool read;
  if (alreadyRead && alreadyRead->hostPath == archive) {
    LocalZoneNamed zone;
    QuietLibraryMessages quiet;
    read = format.reader(alreadyRead->bytes, names, kUploadLimits, members);
  } else {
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
    read = ReadOpenArchive(format, fd, info.st_size, names, members);
    close(fd);
  }
  if (!read) {
    // A row without a tool has nothing more to try: its readers' reasons are the last word.
    if (format.tool)
      NoteDeclined(members, target);
    else
      NoteReasons(names, members, target);
    return false;
  }
  PlaceMembers(names, members, target);
  return true;
}

namespace {

// Whether a reading found an archive that holds one of the names, encrypted or not: a reader
// may read bytes that only look like an archive (liblhasa reads anything as an LZH without
// members), so an archive that gives none is passed for the next place.
bool HoldsAName(const std::vector<RootMember>& members) {
  return std::any_of(members.begin(), members.end(),
                     [](const RootMember& member) { return member.matches > 0; });
}

// The members of the first archive behind the program's stub that holds one of the names, else
// of the first whose listing was too long to read, so that the log tells why; false when there is
// neither.
bool ReadCarriedArchive(const std::string& program, const std::vector<CarriedPlace>& places,
                        const std::vector<std::string>& names, std::vector<RootMember>& members) {
  LocalZoneNamed zone;
  QuietLibraryMessages quiet;
  std::vector<RootMember> refused;
  for (const CarriedPlace& place : places) {
    members.assign(names.size(), RootMember{});
    std::string_view archive =
        std::string_view(program).substr(ReadsWhole(*place.format) ? 0 : place.at);
    if (place.format->reader(archive, names, kUploadLimits, members) && HoldsAName(members))
      return true;
    if (refused.empty() && ResultOf(members.front()) == MemberResult::kListingTooLong)
      refused = std::move(members);
  }
  if (refused.empty()) return false;
  members = std::move(refused);
  return true;
}

}  // namespace

void ExtractCarriedRootMembers(const std::vector<const ArchiveFormat*>& formats,
                               const std::string& archive, const std::vector<std::string>& names,
                               const MemberTarget& target, const ReadArchiveFile* alreadyRead) {
  if (names.empty() || !std::all_of(names.begin(), names.end(), IsPlainMemberName)) return;
  std::vector<const ArchiveFormat*> carried;
  for (const ArchiveFormat* format : formats)
    if (format->reader) carried.push_back(format);
  std::string bytes;
  std::vector<CarriedPlace> places;
  bool taken = alreadyRead && alreadyRead->hostPath == archive;
  if (taken) {
    places = CarriedArchivePlaces(alreadyRead->bytes, carried);
  } else {
    struct stat info;
    int fd = OpenArchive(archive, info);
    if (fd < 0) return;
    std::string head(kLargestStub + kSignatureLength, '\0');
    ssize_t got = PreadRetrying(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    places = CarriedArchivePlaces(head, carried);
    bool whole = !places.empty() &&
                 static_cast<uint64_t>(info.st_size) <= kUploadLimits.largestArchive &&
                 ReadWholeFile(fd, info.st_size, bytes);
    close(fd);
    if (!whole) return;
  }
  std::vector<RootMember> members;
  if (ReadCarriedArchive(taken ? alreadyRead->bytes : bytes, places, names, members))
    PlaceMembers(names, members, target);
}

std::optional<std::vector<std::string>> StoredPathsInProcess(const ArchiveFormat& format,
                                                             const std::string& archive) {
  if (!format.tool || !format.tool->storedPaths) return std::nullopt;
  int fd = open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::vector<std::string>> paths;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    LocalZoneNamed zone;
    paths = format.tool->storedPaths(ReadAt(fd), static_cast<uint64_t>(info.st_size));
  }
  close(fd);
  return paths;
}

}  // namespace descpull
