#include "platform/posix/errno_table.h"

#include <cerrno>

namespace descpull {
namespace {

struct ErrnoEntry {
  int hostError;
  DosCode code;
};

constexpr ErrnoEntry kOrdinaryErrors[] = {
    {ENOENT, dos_code::kFileNotFound},
    {ENOTDIR, dos_code::kPathNotFound},
    {ENAMETOOLONG, dos_code::kPathNotFound},
    {ELOOP, dos_code::kPathNotFound},
    {EMFILE, dos_code::kTooManyOpenFiles},
    {ENFILE, dos_code::kTooManyOpenFiles},
    {EACCES, dos_code::kAccessDenied},
    {EPERM, dos_code::kAccessDenied},
    {EISDIR, dos_code::kAccessDenied},
    {EEXIST, dos_code::kAccessDenied},
    {ENOTEMPTY, dos_code::kAccessDenied},
    // Only a write reports a full disk as a short write; elsewhere DOS says "access denied"
    // (a create in a full directory).
    {ENOSPC, dos_code::kAccessDenied},
    {EDQUOT, dos_code::kAccessDenied},
    {EBADF, dos_code::kInvalidHandle},
    {ENOMEM, dos_code::kInsufficientMemory},
    {EXDEV, dos_code::kNotSameDevice},
    {EBUSY, dos_code::kSharingViolation},
    {ETXTBSY, dos_code::kSharingViolation},
};

struct CriticalEntry {
  int hostError;
  CriticalCode criticalCode;
};

constexpr CriticalEntry kDeviceErrors[] = {
    {EROFS, critical_code::kWriteProtected},
    {ENOMEDIUM, critical_code::kDriveNotReady},
    {ENXIO, critical_code::kDriveNotReady},
    {ENODEV, critical_code::kDriveNotReady},
    {ENOTCONN, critical_code::kDriveNotReady},  // a network or FUSE mount that went away
    {EMEDIUMTYPE, critical_code::kMediaUnknown},
    {EBADMSG, critical_code::kDataError},  // a checksum failed
    {EUCLEAN, critical_code::kDataError},  // the file system is damaged
    {EIO, critical_code::kGeneralFailure},
    {ESTALE, critical_code::kGeneralFailure},
};

}  // namespace

DosFailure FailureOf(int hostError) {
  for (const CriticalEntry& entry : kDeviceErrors)
    if (entry.hostError == hostError)
      return {dos_code::kFailedOnCritical, entry.criticalCode, hostError};
  for (const ErrnoEntry& entry : kOrdinaryErrors)
    if (entry.hostError == hostError) return {entry.code, std::nullopt, hostError};
  // EINVAL and whatever the host adds: DOS's catch-all for a request it cannot do.
  return {dos_code::kInvalidFunction, std::nullopt, hostError};
}

DosCode MachineFailureCode(int hostError) {
  switch (hostError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_code::kDiskFull;
    case EMFILE:
    case ENFILE:
      return dos_code::kTooManyOpenFiles;
    case ENOMEM:
    case EAGAIN:
      return dos_code::kInsufficientMemory;
    default:
      return FailureOf(hostError).code;
  }
}

}  // namespace descpull
