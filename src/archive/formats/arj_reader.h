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

// Decodes one entry into `member` (bytes, fits, modified, and its result when it does not fit,
// also when declining): it fits when it was decoded in full
// within `largestMember` bytes and its CRC-32 checks; an encrypted or damaged one never does.
// False when arj must judge it: a split or backup file, data written at an offset, a method or file
// type not read here. One over `largestMember` that is a description file gives the start that
// its lines need (see UnpackArjDescription).
bool UnpackArjEntry(const ArjEntry& entry, uint64_t largestMember, RootMember& member,
                    DescriptionFile description = DescriptionFile::kNone);

// For each name, the member stored at the archive's root under it (see NamesRootMember), as
// ExtractRootMembers would take it through arj. False when arj must read this archive:
// ForEachArjEntry or UnpackArjEntry declined, or two members match one name; then `members` holds
// only the reasons found so far, for the log should arj not take them either. `members` becomes
// one record per name.
bool ReadArjRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members);

}  // namespace descpull
