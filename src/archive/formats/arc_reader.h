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

// Decodes one entry into `member` (bytes, fits, modified): it fits when it was decoded in full
// within `largestMember` bytes and its CRC-16 checks. An encrypted member (ARC keeps no mark of
// it) fails its CRC; a member packed by a method not read here never fits. One over
// `largestMember` that is a description file gives the start that its lines need.
void UnpackArcEntry(const ArcEntry& entry, uint64_t largestMember, RootMember& member,
                    DescriptionFile description = DescriptionFile::kNone);

// For each name, the member stored under it (see NamesRootMember); `members` becomes one record
// per name, and a name that two members match has a count of 2 and is not decoded again. False
// when ForEachArcEntry is.
bool ReadArcRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
