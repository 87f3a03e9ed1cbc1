// ZIP and LZH archives read through libarchive: a ZIP's root members from its central directory,
// as unzip reads it, and the stored paths of either (an LZH's names in CP437). What the library
// does not read is left to our own readers or to the tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_bytes.h"
#include "archive/root_member.h"

namespace descpull {

enum class LibarchiveFormat { kZip, kLzh };

// For each of `names`, the root member stored under it (see NamesRootMember), read up to one byte
// past `largestMember`; `members` has one entry per name. The archive is in memory, or `size`
// bytes read by position. False when the archive is not taken: a matching member is a link, a
// folder, encrypted or a second one for a name, or the library complained of anything (a method
// it lacks among them; in memory, a member under a name packed by such a method is seen first).
bool ReadZipRootMembersWithLibarchive(std::string_view archive,
                                      const std::vector<std::string>& names, uint64_t largestMember,
                                      std::vector<RootMember>& members);
bool ReadZipRootMembersWithLibarchive(const ArchiveBytes& archive, uint64_t size,
                                      const std::vector<std::string>& names, uint64_t largestMember,
                                      std::vector<RootMember>& members);

// The path of every member, raw as its header stores it ("../X" stays so); nothing when the
// library cannot read every header.
std::optional<std::vector<std::string>> ReadStoredPathsWithLibarchive(LibarchiveFormat format,
                                                                      const ArchiveBytes& archive,
                                                                      uint64_t size);

}  // namespace descpull
