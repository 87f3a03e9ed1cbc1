// The two jobs of a run: one named archive, or every archive of one area or of all areas.
#pragma once

namespace descpull {

struct RunContext;

void RunSelectedMode(RunContext& run);

}  // namespace descpull
