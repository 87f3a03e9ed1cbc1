// ZOO archives read in this process: the members at an archive's root, decoded (stored, LZW, or
// -lh5- as liblhasa's decoder reads it) and checked against their size and CRC-16; of a
// description file over the member bound, the start that its lines need.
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

// One member's directory entry, pointing into the archive's bytes.
struct ZooEntry {
  std::string_view name;  // the long name where the entry has one, else the short one
  bool inFolder = false;  // the entry names a folder for the member
  uint8_t method = 0;
  uint32_t stamp = 0;  // DOS date and time, date in the upper half
  uint16_t crc = 0;
  uint32_t originalSize = 0;
  std::string_view packed;
};

// Calls `visit` for every entry of the directory chain that is not deleted, in order. False when
// `visit` returned false, or the bytes are no ZOO archive this reader takes whole: no header, an
// entry or a member's data outside the bytes.
bool ForEachZooEntry(std::string_view archive, const std::function<bool(const ZooEntry&)>& visit);

// Decodes one entry into `member` (bytes, fits, modified): it fits when it was decoded in full
// within `largestMember` bytes and its CRC-16 checks. One over `largestMember` that is a
// description file gives the start that its lines need (fits and readInPart), or, decoded to its
// end within kLargestDescriptionPrefix, the whole member checked.
void UnpackZooEntry(const ZooEntry& entry, uint64_t largestMember, RootMember& member,
                    DescriptionFile description = DescriptionFile::kNone);

// For each name, the member stored under it at the root (see NamesRootMember); `members` becomes
// one record per name, and a name that two members match has a count of 2 and is not decoded
// again. False when ForEachZooEntry is.
bool ReadZooRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
