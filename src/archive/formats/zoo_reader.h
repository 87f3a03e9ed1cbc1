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
#include "archive/checks/root_member_selection.h"

namespace descpull {

// One member's directory entry, pointing into the archive's bytes.
struct ZooEntry {
  std::string_view name;    // the long name where the entry has one, else the short one
  std::string_view folder;  // the folder the entry names for the member, where it names one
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

// The entry as the selection sees it: its name, or, where the entry names a folder, the folder,
// a '/' and the name, kept in `path`; a file whose size and CRC-16 are checked.
ArchiveEntry ListedZooEntry(const ZooEntry& entry, std::string& path);

// Decodes one entry, whole, or where `description` names a description file (the entry is over
// the largest member) the start that its lines need.
DecodedEntry DecodeZooEntry(const ZooEntry& entry, DescriptionFile description);

// For each name, the member stored under it, as RootMemberSelection takes it. False when
// ForEachZooEntry is.
bool ReadZooRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
