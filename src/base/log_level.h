// How much a line on standard error or in the run log asks of the sysop.
#pragma once

namespace descpull {

// Info is the run's normal course, a warning is a job that found nothing to do where the sysop
// asked for something or had to wait, an error a run or an import that failed.
enum class LogLevel { kInfo, kWarning, kError };

}  // namespace descpull
