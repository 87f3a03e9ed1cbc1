// Extraction in this process, which saves the start of a host tool per archive (most of the cost
// of a description run). Only what the readers read exactly as the tools do: ZIP through
// libarchive and, for the methods it lacks, our own reader; LZH with every method of the lhasa
// tool through its own library, liblhasa; ARJ through our own reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "platform/command/archive_extraction.h"

namespace descpull {

// Does what ExtractRootMembers does, or returns false having written nothing, and then the host
// tools must do it: for a method or an encryption the readers do not read, a damaged
// archive, a matching member that is not a plain file, two members for one name, or a name that
// is not plain. `archive` is a host path.
bool ExtractRootMembersInProcess(ArchiveKind kind, const std::string& archive,
                                 const std::vector<std::string>& names);

// For the formats without a tool: as ExtractRootMembersInProcess, the archive read whole (up to
// 64 MiB) and handed to `reader`; an archive it cannot read extracts nothing. What the readers'
// libraries print goes nowhere.
void ExtractRootMembersByReader(RootMemberReader reader, const std::string& archive,
                                const std::vector<std::string>& names);

// The path of every member of a ZIP or LZH archive, raw as its headers store it ("../X" stays
// so); nothing when the library cannot read every header. `archive` is a host path.
std::optional<std::vector<std::string>> StoredPathsInProcess(ArchiveKind kind,
                                                             const std::string& archive);

}  // namespace descpull
