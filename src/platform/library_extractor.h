// Extraction in this process through libarchive, which saves the start of a host tool per archive
// (most of the cost of a description run). Only what the library reads exactly as the tools do:
// ZIP, and LZH with the methods lh0, lh5, lh6 and lh7; ARJ through our own reader.
#pragma once

#include <string>
#include <vector>

#include "platform/archive_extraction.h"

namespace descpull {

// Does what ExtractRootMembers does, or returns false having written nothing, and then the host
// tools must do it: for a method or an encryption the readers do not read, a damaged
// archive, a matching member that is not a plain file, two members for one name, or a name that
// is not plain. `archive` is a host path.
bool ExtractRootMembersInProcess(ArchiveKind kind, const std::string& archive,
                                 const std::vector<std::string>& names);

}  // namespace descpull
