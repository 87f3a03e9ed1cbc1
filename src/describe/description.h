// One archive's description, pulled from its "Desc.Sdi" and "File_ID.Diz".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "describe/description_line.h"

namespace descpull {

struct RunContext;

struct ArchiveRef {
  std::string dir;   // path prefix, normally ending in a backslash: 'C:\FILES\NEW\'
  std::string name;  // 'GAME.ZIP'
  std::string ext;   // last three characters of name: 'ZIP'
};

constexpr int kDescriptionLines = 50;

struct Description {
  std::array<std::string, kDescriptionLines> lines;  // lines[0] is line 1; filled ones are 60 wide
  int16_t lineCount = 0;
};

// Extracts the archive's description files in the work directory, reads and deletes them, and
// appends the archive's entry to the description list when either file was there.
void ProcessArchive(RunContext& run, const ArchiveRef& archive);

}  // namespace descpull
