// One run of descpull, from the command tail to its exit status.
#pragma once

#include <string_view>

#include "run/run_log.h"

namespace descpull {

class Dos;
struct RunContext;

// Runs the command tail as the host passed it, recording its events in log. Returns 0 when the
// run ended normally or early, and 1 when a stopping failure ended it (after printing it and
// closing every file).
int RunDescpull(Dos& dos, std::string_view commandTail, RunLog& log = SilentRunLog());

// Sets run.homeDir from the current drive and directory ('C:\BBS\', 'C:\\' at the root) and
// run.workDir and run.workPrefix from ZTNODEID ('ZTWORK\NODE3', 'ZTWORK\NODE3\').
void FindRunDirectories(RunContext& run);

}  // namespace descpull
