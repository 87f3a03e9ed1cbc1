// ARC and PAK archives read in this process: the members at an archive's root, decoded and
// checked against their size and CRC-16. PAK writes ARC's layout, with records of its own after
// the end marker that no extraction needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"
#include "archive/checks/root_member_selection.h"

namespace descpull {

// One member's header, pointing into the archive's bytes.
struct ArcEntry {
  std::string_view name;  // up to its terminating NUL
  uint8_t method = 0;
  uint32_t stamp = 0;  // DOS date and time, date in the upper half
  uint16_t crc = 0;
  uint32_t originalSize = 0;
  std::string_view packed;
};

// Calls `visit` for every member's header up to the end marker, in order. Headers of other kinds
// (ARC 6's information items and folders) are passed over. False when `visit` returned false, or
// the bytes are no ARC archive this reader takes whole: no marker where a header must start, a
// header or its data cut short.
bool ForEachArcEntry(std::string_view archive, const std::function<bool(const ArcEntry&)>& visit);

// The entry as the selection sees it: a file whose size and CRC-16 are checked. ARC keeps no
// mark of encryption: an encrypted member fails its CRC.
ArchiveEntry ListedArcEntry(const ArcEntry& entry);

// Decodes one entry, whole, or where `description` names a description file (the entry is over
// the largest member) the start that its lines need.
DecodedEntry DecodeArcEntry(const ArcEntry& entry, DescriptionFile description);

// For each name, the member stored under it, as RootMemberSelection takes it. False when
// ForEachArcEntry is.
bool ReadArcRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
