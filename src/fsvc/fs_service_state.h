// The file services' error state, as every caller sees it.
//
// A file service never stops the run and never reports through its result: it leaves an error
// number behind, 0 when it succeeded, which stays until the next service starts.
#pragma once

#include <cstdint>

namespace descpull {

class Dos;

// The number that a service leaves behind: a type of its own, so that it never passes for the
// code it was made from.
enum class FsError : uint16_t {};

// The numbers that callers tell apart.
namespace fs_error {
constexpr FsError kNone{0};
constexpr FsError kBadFileHandle{52};
constexpr FsError kFileNotFound{53};
constexpr FsError kDiskFull{61};
constexpr FsError kBadFileName{64};
constexpr FsError kTooManyFiles{67};      // the directory is full
constexpr FsError kNoHandleLeft{78};      // DOS's "too many open files"
constexpr FsError kPermissionDenied{70};  // the disk is write-protected
constexpr FsError kDiskNotReady{71};
constexpr FsError kDiskMediaError{72};
constexpr FsError kPathFileAccessError{75};
constexpr FsError kPathNotFound{76};
}  // namespace fs_error

// Binds the platform that every file service talks to and clears the error state. The run does
// it once at its start.
void FsAttachPlatform(Dos& dos);

// -1 when the last service failed, else 0.
int16_t FsFailed();
FsError FsErrorNumber();
void FsSetErrorNumber(const FsError& value);

}  // namespace descpull
