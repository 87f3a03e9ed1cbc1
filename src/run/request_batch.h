// A batch of requests: the command tails of many runs, described together and imported once per
// area and set of flags, with a record that keeps a rerun from importing anything twice.
#pragma once

#include <string>

namespace descpull {

struct RunContext;

// Runs the requests file at the DOS path `requests` (one command tail a line) on a run whose
// area table is loaded and whose work directory is held. Returns the exit status: 0, 2 when a
// line was refused or named what cannot be found, 3 when an import failed or could not start.
// The file is deleted, with the record beside it, once every request's imports ran; where one
// could not start, both stay, and a rerun takes only what is not yet imported.
int RunRequests(RunContext& run, const std::string& requests);

}  // namespace descpull
