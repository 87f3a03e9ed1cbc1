// ARJ archives read in this process: the members at an archive's root, decoded and checked as
// `arj e` extracts them. Whatever this reader cannot judge as arj does is left to arj.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/checks/root_member.h"
#include "archive/checks/root_member_selection.h"

namespace descpull {

// One file header of an archive, pointing into the archive's bytes.
struct ArjEntry {
  std::string_view path;  // the raw bytes as stored, folders included
  uint8_t hostOs = 0;
  uint8_t flags = 0;
  uint8_t method = 0;
  uint8_t fileType = 0;
  uint32_t stamp = 0;  // DOS date and time, or seconds since 1970 from Unix hosts
  uint32_t originalSize = 0;
  uint32_t crc = 0;
  uint32_t writtenAt = 0;  // where arj writes the data in its file: not 0 for a continued part
  std::string_view packed;
};

// Calls `visit` for every file header after the main header, in order; the archive may follow a
// self-extractor's program. Of a chapter archive, only the files of its last chapter are visited,
// as `arj e` extracts them. False when `visit` returned false, or the archive is not one this
// reader takes whole: no main header, a damaged or cut header, data past the end, a multi-volume
// or secured archive, chapters this reading does not know.
bool ForEachArjEntry(std::string_view archive, const std::function<bool(const ArjEntry&)>& visit);

// Whether arj must judge the entry, as this reader does not: a split, backup or secured file,
// data written at an offset, a method or file type not read here, a stored one whose sizes
// differ.
bool LeftToArj(const ArjEntry& entry);

// The entry as the selection sees it, its CRC-32 checked; one left to arj that is no folder,
// split or of an unknown method is of no kind the selection reads, so it is never decoded.
ArchiveEntry ListedArjEntry(const ArjEntry& entry);

// Decodes one entry, whole, or where `description` names a description file (the entry is over
// the largest member) the start that its lines need; its time as arj sets it.
DecodedEntry DecodeArjEntry(const ArjEntry& entry, DescriptionFile description);

// For each name, the member stored at the archive's root under it, as RootMemberSelection takes
// it and as ExtractRootMembers would take it through arj. False when arj must read this archive:
// ForEachArjEntry declined, an entry under a name is LeftToArj (the listing stops there), two
// are under one name, or a folder is; then `members` holds the reasons found so far, for the log
// should arj not take them either. `members` becomes one record per name.
bool ReadArjRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members);

}  // namespace descpull
