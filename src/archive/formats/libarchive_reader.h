// Archives read through libarchive: a ZIP's root members from its central directory, as unzip
// reads it, and the stored paths of a ZIP or LZH (an LZH's names in CP437), where what the library
// does not read is left to our own readers or to the tools; and the root members of RAR 5 and 7Z
// archives, which only the library reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/archive_bytes.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"

namespace descpull {

enum class LibarchiveFormat { kZip, kLzh, kRar, kRar5, k7z };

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

// For a RAR 5 or 7Z archive in memory, which no tool reads after the library: for each name the
// root member stored under it, fitting when read whole within the limits' largest member with
// its CRC checked by the library, never when it is a link, a folder, encrypted or a second one
// for its name, nor, in a `solid` archive, when the members before it declare more than the
// limits pass over: the library decodes them to reach it. What was read before the library failed
// stays read. `endingIn`, where the archive's header tells it, is for each name how many member
// paths end in it: once they are seen the rest is not decoded. False when the library does not open
// the archive.
bool ReadRootMembersWithLibarchive(LibarchiveFormat format, std::string_view archive,
                                   const std::vector<std::string>& names, const ReadLimits& limits,
                                   bool solid, std::vector<RootMember>& members,
                                   const std::optional<std::vector<size_t>>& endingIn = {});

// The path of every member, raw as its header stores it ("../X" stays so); nothing when the
// library cannot read every header.
std::optional<std::vector<std::string>> ReadStoredPathsWithLibarchive(LibarchiveFormat format,
                                                                      const ArchiveBytes& archive,
                                                                      uint64_t size);

}  // namespace descpull
