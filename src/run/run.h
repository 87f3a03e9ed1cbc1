// One run of descpull, from the command tail to its exit status.
#pragma once

#include <string>
#include <string_view>

#include "base/run_log.h"

namespace descpull {

class Dos;
struct RunContext;

// Runs the command tail as the host passed it, recording its events in log. Returns 0 when the
// run ended normally or early, 1 when a stopping failure ended it (after printing it and closing
// every file), and 2 for a setup error or an area table that cannot be had (its reason on
// standard error and in the log).
int RunDescpull(Dos& dos, std::string_view commandTail, RunLog& log = SilentRunLog());

// The option that names a requests file: `descpull --requests FILE`.
constexpr std::string_view kRequestsOption = "--requests";

// Runs the requests file at the DOS path `requests`, one command tail a line (see
// run/request_batch.h), recording its events in log; the exit status as a run's.
int RunRequestBatch(Dos& dos, std::string_view requests, RunLog& log = SilentRunLog());

// Sets run.homeDir from the current drive and directory ('C:\BBS\', 'C:\\' at the root) and
// run.workDir and run.workPrefix from ZTNODEID ('ZTWORK\NODE3', 'ZTWORK\NODE3\'; a missing or
// empty one gives 'ZTWORK\NODE'). Returns the setup error of a ZTNODEID that is not decimal
// digits, leaving the work directory unset; an empty text otherwise.
std::string FindRunDirectories(RunContext& run);

}  // namespace descpull
