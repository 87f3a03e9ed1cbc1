// How a failed host call looks to DOS: an ordinary error code, or a device failure that takes
// the critical-error path.
#pragma once

#include <cstdint>
#include <optional>

#include "base/dos.h"

namespace descpull {

struct DosFailure {
  DosCode code = dos_code::kOk;              // kFailedOnCritical when criticalCode is set
  std::optional<CriticalCode> criticalCode;  // set for device failures
  int hostError = 0;                         // the errno it was made from, where there was one
};

// The one table from errno values to DOS. ENOENT reads as "file not found"; where a directory
// on the way is missing, the path resolver reports "path not found" itself.
DosFailure FailureOf(int hostError);

// The code of a machine failure in a command the built-in interpreter ran (a full disk or the
// file-size limit, no handle, no memory or process): the one that stops the run as the same
// failure of one of its own files would.
DosCode MachineFailureCode(int hostError);

}  // namespace descpull
