// The DOS view of the host: the only way the program reaches the operating system.
//
// Every request mirrors one DOS service (the INT 21h function is named beside it) so that the
// file services can issue them in DOS's order and a test double can script any of them.
// Requests return a DOS error code, 0 on success. A device failure first calls the installed
// critical-error handler with a critical code and then fails the request with code 83; with no
// handler installed it is a StoppingFailure with the device's message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_level.h"

namespace descpull {

struct ArchiveFormat;  // a row of the table of upload formats, which the run hands through

// A DOS error code as a request returns it (0 on success): a type of its own, so that it never
// passes for the file services' codes, whose numbers overlap DOS's.
enum class DosCode : uint16_t {};

// DOS error codes that the platform produces.
namespace dos_code {
constexpr DosCode kOk{0};
constexpr DosCode kInvalidFunction{1};
constexpr DosCode kFileNotFound{2};
constexpr DosCode kPathNotFound{3};
constexpr DosCode kTooManyOpenFiles{4};
constexpr DosCode kAccessDenied{5};
constexpr DosCode kInvalidHandle{6};
constexpr DosCode kInsufficientMemory{8};
constexpr DosCode kInvalidDrive{15};
constexpr DosCode kNotSameDevice{17};
constexpr DosCode kNoMoreFiles{18};
// A device failure's extended code is this plus its critical code (19 write protected ... 31
// general failure).
constexpr DosCode kFirstDeviceError{19};
constexpr DosCode kSharingViolation{32};
constexpr DosCode kLockViolation{33};
constexpr DosCode kDiskFull{39};          // a write or a file's size did not fit
constexpr DosCode kFailedOnCritical{83};  // the request failed after the critical-error handler
}  // namespace dos_code

// The code of a device failure that the critical-error handler is handed (INT 24h): a type of
// its own, so that it never passes for a DOS error code.
enum class CriticalCode : uint8_t {};

namespace critical_code {
constexpr CriticalCode kWriteProtected{0};
constexpr CriticalCode kBadUnit{1};
constexpr CriticalCode kDriveNotReady{2};
constexpr CriticalCode kDataError{4};
constexpr CriticalCode kSeekError{6};
constexpr CriticalCode kMediaUnknown{7};
constexpr CriticalCode kSectorNotFound{8};
constexpr CriticalCode kWriteFault{10};
constexpr CriticalCode kReadFault{11};
constexpr CriticalCode kGeneralFailure{12};
}  // namespace critical_code

// The extended code that DOS reports for a device failure.
constexpr DosCode DeviceErrorCode(CriticalCode criticalCode) {
  return DosCode(static_cast<uint16_t>(dos_code::kFirstDeviceError) +
                 static_cast<uint8_t>(criticalCode));
}

namespace attribute {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace attribute

// File date and time in DOS's packed form.
struct DosDateTime {
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  bool operator==(const DosDateTime&) const = default;
};

// One entry as a directory search reports it.
struct DirEntry {
  std::string name;  // the DOS 8.3 name, upper-cased, with the dot when there is an extension
  uint8_t attributes = 0;
  DosDateTime stamp;
  uint64_t size = 0;
};

// Where a platform's search stands between find first and find next.
struct SearchCursor {
  virtual ~SearchCursor() = default;
};

// The disk transfer area of a search: find first fills it, find next advances it.
struct FindData {
  DirEntry found;
  std::unique_ptr<SearchCursor> rest;  // null when no match is left
};

using FileHandle = uint16_t;

enum class OpenAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class SeekOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// How a hold on a directory went: kOk, kLockViolation, or a failure with the host's words for it
// ("No locks available"), which no DOS code says.
struct DirectoryHold {
  DosCode code = dos_code::kOk;
  std::string reason;
};

// Called in the middle of a failing request with the critical code (INT 24h).
using CriticalHandler = std::function<void(CriticalCode criticalCode)>;

// How the start of a command went.
enum class CommandStart { kRan, kNoMemory, kNotStartable };

// How the last command that ran ended.
struct ChildReturn {
  bool found = true;   // false: the built-in interpreter knew no such program
  int exitStatus = 0;  // the program's, or COMSPEC's interpreter's; 128 + a signal's number
  // Set when the machine failed an extractor command (a full disk or the file-size limit, no
  // handle, no process), with the code that stops the run as the same failure of a file would.
  DosCode machineFailure = dos_code::kOk;
  // Why an extractor left a wanted member in the archive ("FILE_ID.DIZ is encrypted"), or took
  // only its start ("FILE_ID.DIZ read in part, its CRC not checked"), if it said.
  std::string note;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Critical-error vector (INT 21h 35h get, 25h set).
  virtual CriticalHandler GetCriticalHandler() = 0;
  virtual void SetCriticalHandler(CriticalHandler handler) = 0;
  virtual uint8_t GetVersion() = 0;  // 30h, the major number
  // 59h: the extended code of the last failed request (32 sharing, 33 lock violation, ...).
  virtual DosCode GetExtendedError() = 0;

  // Searches (1Ah, 4Eh, 4Fh). Names that are not valid 8.3 names are never seen.
  virtual void SetTransferArea(FindData* area) = 0;
  virtual DosCode FindFirst(std::string_view pattern, uint8_t attributeMask) = 0;
  virtual DosCode FindNext() = 0;
  // As find first, from the first match whose name comes after `after` in byte order, the order
  // the matches come in: a continued listing's, whose earlier names need not be looked at.
  virtual DosCode FindFirstAfter(std::string_view pattern, uint8_t attributeMask,
                                 std::string_view after) = 0;

  // Files. A read or write that moves fewer bytes than asked is not an error: at the end of a
  // file a read delivers what is left, and a write that does not fit reports what it wrote.
  virtual DosCode Open(std::string_view path, OpenAccess access, FileHandle& handle) = 0;  // 3Dh
  virtual DosCode Create(std::string_view path, uint8_t attributes,
                         FileHandle& handle) = 0;  // 3Ch, truncates an existing file
  virtual DosCode Read(FileHandle handle, char* buffer, uint32_t count,
                       uint32_t& got) = 0;  // 3Fh
  virtual DosCode Write(FileHandle handle, const char* buffer, uint32_t count,
                        uint32_t& written) = 0;  // 40h
  virtual DosCode Seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                       uint64_t& position) = 0;                                   // 42h
  virtual DosCode Close(FileHandle handle) = 0;                                   // 3Eh
  virtual DosCode GetFileTime(FileHandle handle, DosDateTime& stamp) = 0;         // 57h/0
  virtual DosCode SetFileTime(FileHandle handle, DosDateTime stamp) = 0;          // 57h/1
  virtual DosCode Delete(std::string_view path) = 0;                              // 41h
  virtual DosCode GetAttributes(std::string_view path, uint8_t& attributes) = 0;  // 43h/0

  // Drives and directories. Drive numbers for 47h: 0 the current drive, 1 A, 2 B, ...
  virtual uint8_t GetCurrentDrive() = 0;  // 19h: 0 for A
  // 47h: the directory without drive and without leading backslash, empty at the root.
  virtual DosCode GetCurrentDirectory(uint8_t drive, std::string& directory) = 0;
  virtual DosCode ChangeDirectory(std::string_view path) = 0;  // 3Bh, keeps the current drive

  // Not a DOS service: holds a directory for this process and the programs it starts until the
  // last of them ends (a host lock, which creates nothing), so that only one run at a time works
  // in it. kLockViolation when another run holds it; with `wait`, waits until it is free instead.
  virtual DirectoryHold HoldDirectory(std::string_view path, bool wait) = 0;

  // Environment, names matched exactly.
  virtual std::optional<std::string> GetEnvironment(std::string_view name) = 0;

  // Runs a command text through the command interpreter in the current directory and waits.
  virtual CommandStart RunCommand(std::string_view text) = 0;
  virtual ChildReturn GetChildReturn() = 0;  // 4Dh: how the last command that ran ended

  // Not DOS services: the formats that no DOS extractor command reads, read in this process.
  // The first bytes of the file at `path`, at most `count`; fewer or none when it holds fewer or
  // is no plain file that can be read. Records no failure.
  virtual std::string ReadFileHead(std::string_view path, size_t count) = 0;
  // Extracts the named members at the root of the archive at `path` into the current directory,
  // read by the readers of the format's row, as an extractor command would; GetChildReturn then
  // tells of a machine failure while a member was written.
  virtual void ExtractArchiveMembers(const ArchiveFormat& format, std::string_view path,
                                     const std::vector<std::string>& names) = 0;
  // As ExtractArchiveMembers, for a self-extracting program at `path`: from the first archive
  // behind its stub, of one of `formats`, that holds one of the names.
  virtual void ExtractCarriedArchiveMembers(const std::vector<const ArchiveFormat*>& formats,
                                            std::string_view path,
                                            const std::vector<std::string>& names) = 0;

  // Not a DOS service: the whole plain file at `path` into `bytes`, opened without following a
  // link and without waiting for a writer (a FIFO), then checked to be a regular file:
  // kAccessDenied for anything else, and for a file longer than `limit`.
  virtual DosCode ReadPlainFile(std::string_view path, size_t limit, std::string& bytes) = 0;

  // Not a DOS service: while deferred, a stop signal waits, so that what was begun (an import
  // and the record of its end) is finished; it takes effect when stops are no longer deferred.
  virtual void DeferStops(bool defer) = 0;

  // Console.
  virtual void ClearScreen() = 0;
  virtual void WriteConsole(std::string_view text) = 0;  // standard output
  // One line on standard error, for whoever started the run, at the level a journal files it
  // under; the line end is added.
  virtual void WriteErrorLine(LogLevel level, std::string_view line) = 0;
  virtual bool ConsoleIsInteractive() = 0;  // standard input and output both terminals
  virtual void WaitForKey() = 0;            // flushes pending input, reads one key, no echo

  // Closes every file still open; a stopping failure ends the run this way.
  virtual void CloseAllFiles() = 0;

  // Not a DOS service: from now on the view may watch the directories it reads for changes, which
  // spares a look at each directory on every path when it goes through many uploads. A run for
  // one upload does without: the watches would cost it more when it ends than they save.
  virtual void WatchDirectories() = 0;
};

}  // namespace descpull
