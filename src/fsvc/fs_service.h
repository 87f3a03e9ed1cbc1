// The machinery shared by the file services: their one static state, the start and end of a
// service, the wrapper of every DOS request, the critical-error handler and the error numbers.
// Only the file services and their tests include this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/dos.h"
#include "fsvc/fs_service_state.h"

namespace descpull {

// A failure as a service carries it until it sets its error number: a DOS code as FsCodeOf
// carries it, or one that the services make themselves. A type of its own, because the numbers
// overlap: the services' 32 is a read-only file, DOS's 32 a sharing violation.
enum class FsCode : uint16_t {};

// The codes that the services make themselves.
namespace fs_code {
constexpr FsCode kBadPath{19};        // empty or longer than 64 characters
constexpr FsCode kShortWrite{21};     // disk full
constexpr FsCode kDirectoryFull{22};  // create denied and the name does not exist
constexpr FsCode kTooShort{27};       // the caller's buffer or slot
constexpr FsCode kLockViolation{30};
constexpr FsCode kSharingViolation{31};
constexpr FsCode kReadOnly{32};  // create denied on a read-only file
}  // namespace fs_code

// DOS's code as the services carry it. DOS's sharing and lock violations (32, 33) have the
// numbers of the services' read-only file and "anything else", so they move to the services'
// own codes for them; every other code keeps its number.
constexpr FsCode FsCodeOf(DosCode code) {
  if (code == dos_code::kSharingViolation) return fs_code::kSharingViolation;
  if (code == dos_code::kLockViolation) return fs_code::kLockViolation;
  return FsCode{static_cast<uint16_t>(code)};
}

// DOS's codes that the services tell apart, as they carry them.
namespace fs_code {
constexpr FsCode kOk = FsCodeOf(dos_code::kOk);
constexpr FsCode kFileNotFound = FsCodeOf(dos_code::kFileNotFound);
constexpr FsCode kAccessDenied = FsCodeOf(dos_code::kAccessDenied);
constexpr FsCode kNoMoreFiles = FsCodeOf(dos_code::kNoMoreFiles);
}  // namespace fs_code

constexpr size_t kMaxPathLength = 64;

using CleanupEntry = std::function<void()>;

struct FsServiceState {
  FsError errorNumber = fs_error::kNone;
  uint8_t criticalSeen = 0;
  uint8_t dosMajor = 0;
  const CleanupEntry* errorExit = nullptr;  // the running service's cleanup entry
  CriticalHandler savedCriticalVector;
  std::array<char, kMaxPathLength + 2> pathBuffer{};  // zero-terminated
  FindData findBuffer;
  std::string dirResult;
  Dos* dos = nullptr;
};

FsServiceState& FsState();
Dos& FsPlatform();

// Error number per error code 0 to 33 (a higher code counts as 33), and per critical code 0 to 13
// (a higher one counts as 13).
extern const std::array<uint8_t, 34> ErrorCodeTable;
extern const std::array<uint8_t, 14> CriticalErrorTable;

void FsErrorFromCode(FsCode code);
void FsErrorFromCritical(CriticalCode criticalCode);

void FsBeginService(const CleanupEntry& cleanup);
void FsEndService();

// Runs one service from its start to its end. The steps that pass through the cleanup entry call
// it themselves as their last step; a critical error during any request, the cleanup's own
// included, drops what remains and enters the cleanup again from its start.
void FsRunService(const std::function<void()>& steps, const CleanupEntry& cleanup);

// Issues one request inside a service and returns its code as the services carry it (FsCodeOf).
// After a critical error it does not return: the service continues at its cleanup entry, the
// error number already set.
using DosRequest = std::function<DosCode(Dos&)>;
FsCode FsDosCall(const DosRequest& request);

// Installed for the length of every service: records the error number and answers Ignore.
void FsCriticalHandler(CriticalCode criticalCode);

struct ExtendedError {
  FsCode code = fs_code::kOk;
  bool folded = false;  // a sharing or lock violation, turned into the services' own code
};
ExtendedError FsExtendedError();

// Tells apart the denials of a create that just failed on `path`: read-only file, full directory.
FsCode FsRefineCreateDenied(FsCode code, std::string_view path);

// Copies a path of 1 to 64 characters, as written, into `target` (65 bytes or more) with a zero
// byte after it; otherwise returns fs_code::kBadPath and leaves `target` alone.
FsCode FsMakePath(std::string_view path, std::span<char> target);
FsCode FsMakePath(std::string_view path);  // into pathBuffer

// The zero-terminated path in a buffer, as a DOS request sees it.
std::string_view FsPathIn(const char* buffer);

}  // namespace descpull
