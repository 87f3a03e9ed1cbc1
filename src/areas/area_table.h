// The host's file areas: each area's directory, from the file-area database.
#pragma once

#include <string>

namespace descpull {

struct RunContext;

// Copies "FileArea.Dat" into the work directory, reads every area's directory into run.areas
// and deletes the copy. Returns why the table cannot be had ("no FileArea.Dat in C:\BBS\",
// ...), or an empty text when run.areas was filled. A table too large for the count is never
// copied: the run stops with "Overflow", and no copy stays behind whatever stops the run.
std::string LoadAreaTable(RunContext& run);

}  // namespace descpull
