// The two jobs of a run: one named archive, or every archive of one area or of all areas.
#pragma once

#include <cstdint>
#include <string>

#include "describe/description.h"

namespace descpull {

struct RunContext;

// The archive that the command line names, and the area it is filed into: 0 when the name is no
// archive's (logged as skipped).
struct NamedArchive {
  ArchiveRef archive;
  int16_t area = 0;
};

// Finds the area of the archive named by run.words[0]. Returns why it cannot be had (not there,
// in no area's directory), an empty text otherwise.
std::string FindNamedArchive(RunContext& run, NamedArchive& named);

// Why run.areaSelection names no area of the table, or an empty text.
std::string CheckAreaSelection(const RunContext& run);

// Appends the entries of every archive of the area to the list; the number of its files (0 for
// none, and for an empty directory entry, which is logged as skipped).
int16_t DescribeAreaArchives(RunContext& run, int16_t area);

// Returns why what the command line names cannot be had (an archive that is not there or in no
// area, an area outside the table), with nothing imported; an empty text otherwise. A name that
// is no archive's is no such case: the host names every upload.
std::string RunSelectedMode(RunContext& run);

}  // namespace descpull
