/*
 * Turns a DOS code into the message of an exception that ends the run. StopOnDosFailure gets the
 * text from FailureMessage, which may query DOS once more, then throws; the exception's
 * constructor formats the caller's source location as its address. DeviceMessage maps critical
 * codes separately and only returns text.
 */
#include "base/stopping_failure.h"

#include <cstdio>
#include <string_view>

namespace descpull {
namespace {

// A stable 16-bit tag of the source file's base name, so an address names its site.
uint16_t FileTag(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  uint16_t tag = 0;
  // The cast keeps the low 16 bits at each step: "b.c" goes 98, 3084, then 95703, which wraps to
  // 30167 (75D7).
  for (unsigned char c : path) tag = static_cast<uint16_t>(tag * 31 + c);
  return tag;
}

std::string FormatAddress(std::source_location where) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", FileTag(where.file_name()),
                static_cast<unsigned>(where.line() & 0xFFFF));
  return text;
}

std::string FailureMessage(Dos& dos, DosCode code) {
  if (code == dos_code::kAccessDenied) {
    DosCode extended = dos.GetExtendedError();
    // Any other extended code is ignored, so a plain denial still reads "Path/File access error".
    if (extended == dos_code::kSharingViolation || extended == dos_code::kLockViolation)
      code = extended;
  }
  switch (code) {
    case dos_code::kFileNotFound:
      return "File not found";
    case dos_code::kPathNotFound:
    case dos_code::kInvalidDrive:
      return "Path not found";
    case dos_code::kTooManyOpenFiles:
      return "Too many files";
    case dos_code::kAccessDenied:
      return "Path/File access error";
    case dos_code::kSharingViolation:
    case dos_code::kLockViolation:
      return "Permission denied";
    case dos_code::kInsufficientMemory:
      return "Out of memory";
    case dos_code::kDiskFull:
      return "Disk full";
    default:
      return "Device I/O error";
  }
}

}  // namespace

StoppingFailure::StoppingFailure(const std::string& message, std::source_location where)
    : std::runtime_error(message), address_(FormatAddress(where)) {}

std::string DeviceMessage(CriticalCode criticalCode) {
  switch (criticalCode) {
    case critical_code::kWriteProtected:
      return "Permission denied";
    case critical_code::kDriveNotReady:
      return "Disk not ready";
    case critical_code::kDataError:
    case critical_code::kSeekError:
    case critical_code::kMediaUnknown:
    case critical_code::kSectorNotFound:
    case critical_code::kReadFault:
      return "Disk-media error";
    default:
      return "Device I/O error";
  }
}

void StopOnDosFailure(Dos& dos, DosCode code, std::source_location where) {
  throw StoppingFailure(FailureMessage(dos, code), where);
}

}  // namespace descpull
