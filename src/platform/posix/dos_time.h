// File times in DOS's packed form, from and to the host's local time.
#pragma once

#include <ctime>

#include "base/dos.h"

namespace descpull {

// Whole seconds rounded down to DOS's two; times outside 1980-2107 are clamped to that range.
DosDateTime DosDateTimeOf(time_t hostTime);

time_t HostTimeOf(DosDateTime stamp);

}  // namespace descpull
