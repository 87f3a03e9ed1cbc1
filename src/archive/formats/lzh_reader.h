// LZH archives and their relatives (LArc's .lzs, PMarc's .pma) read through liblhasa, the library
// of the lhasa tool, so that a member comes out as lhasa extracts it: every method and header
// level lhasa reads, self-extractors, and names as lhasa gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/archive_bytes.h"
#include "archive/checks/root_member.h"

namespace descpull {

// For each of `names`, the root member stored under it, as RootMemberSelection takes it, decoded
// up to one byte past `largestMember`; `members` has one entry per name. A member of a method
// the library lacks, or a folder entry (-lhd-, under a name only as a link), is found but never
// taken, and an archive without any header the library reads holds nothing: the lhasa tool, of
// the same library, extracts neither as a file. False when the archive is not taken and the tool
// must decide: reading failed, or a member under a name fails its length or CRC-16 check, or two
// are under one name; then `members` holds the reasons found, for the log should the tool not
// take those members either. Members after a header the library cannot read are not seen, as by
// the tool.
bool ReadLzhRootMembers(const ArchiveBytes& archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members);
bool ReadLzhRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members);

// One header of an archive as the library reads it.
struct LzhMember {
  std::string path;        // folder part, then name, as the library gives them
  bool inFolder = false;   // a folder part was stored, "./" and "../" too
  bool plainFile = false;  // not a folder or a link
  bool folder = false;     // a folder entry: its path is the folder's, ending in '/'
  bool checked = false;    // a plain file decoded in full, its length and CRC-16 right
  bool tooLarge = false;   // over the size bound, or packed longer than a member within it can be
  // A description file over the size bound of which only the start that its lines need was
  // decoded, its CRC-16 not checked (see description_prefix.h).
  bool readInPart = false;
  bool methodUnknown = false;  // a plain file of a method the library lacks
  std::string bytes;           // of a plain file: checked, or up to one byte past the size bound
  std::optional<timespec> modified;
};

// Every header in the archive's order, plain files decoded; false when reading failed or no
// header was found.
bool VisitLzhMembers(std::string_view archive, uint64_t largestMember,
                     const std::function<void(const LzhMember&)>& visit);

}  // namespace descpull
