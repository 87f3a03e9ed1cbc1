// ACE archives read in this process: the members at an archive's root, decoded (see
// ace_decode.h) and checked against their size and CRC-32 (which ACE stores inverted).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"
#include "archive/checks/root_member_selection.h"
#include "archive/codecs/ace_decode.h"

namespace descpull {

// Whether an archive starts with ACE's main header: its signature follows the header's CRC,
// size, type and flags.
bool IsAceHead(std::string_view head);

// One member's header, pointing into the archive's bytes.
struct AceEntry {
  std::string_view path;  // folders separated by '\'
  bool folder = false;
  bool encrypted = false;
  bool split = false;  // continued from a volume before or into the next
  AceMethod method = AceMethod::kStored;
  uint32_t stamp = 0;  // DOS date and time, date in the upper half
  uint32_t crc = 0;    // as stored: the CRC-32 of the member's bytes, inverted
  uint64_t originalSize = 0;
  std::string_view packed;
};

// The archive's members in order, and whether it is solid. False when the bytes are no ACE
// archive this reader takes whole: no main header, a header whose CRC fails, a member's data
// outside the bytes, or more than `mostEntries` members (what the listing keeps grows with them),
// and then `tooMany` is set. Bytes after the last header that are all padding (0 or ^Z, as a
// transfer protocol's last block leaves) end the archive as its end does.
bool ListAceEntries(std::string_view archive, std::vector<AceEntry>& entries, bool& solid,
                    bool& tooMany, size_t mostEntries = ReadLimits{}.listedEntries);

// The entry as the selection sees it: folders are folders, the CRC-32 is checked.
ArchiveEntry ListedAceEntry(const AceEntry& entry);

// For each name, the member stored under it, as RootMemberSelection takes it. A solid archive is
// decoded member after member up to the last one asked for; a member that cannot be decoded
// ends that. False when ListAceEntries is; where it lists too many, every member says so.
bool ReadAceRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
