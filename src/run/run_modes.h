// The two jobs of a run: one named archive, or every archive of one area or of all areas.
#pragma once

#include <string>

namespace descpull {

struct RunContext;

// Returns why what the command line names cannot be had (an archive that is not there or in no
// area, an area outside the table), with nothing imported; an empty text otherwise. A name that
// is no archive's is no such case: the host names every upload.
std::string RunSelectedMode(RunContext& run);

}  // namespace descpull
