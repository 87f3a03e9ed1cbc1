// RAR archives read in this process: RAR 1.5 to 4 (headers by our own reading, members decoded by
// libunarr, which reads the 2.0 and 2.9 methods, their filters and PPMd, solid or not; a plain
// 2.9 archive, neither solid nor encrypted, through libarchive, at half the cost; the 1.5 method,
// which neither library reads, solid or not, by our own decoder) and RAR 5 (through libarchive,
// its headers read here too for their CRCs and encryption records).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"

namespace descpull {

bool IsRarHead(std::string_view head);

// One file header of a RAR 1.5 to 4 archive, pointing into the archive's bytes.
struct RarEntry {
  size_t offset = 0;      // of its header in the archive
  std::string_view path;  // the raw name as stored, folders included ('\' or '/')
  uint16_t flags = 0;
  uint8_t hostOs = 0;
  uint32_t attributes = 0;
  uint32_t crc = 0;
  uint32_t stamp = 0;           // DOS date and time
  uint8_t version = 0;          // of the method: 15, 20, 29
  uint8_t method = 0;           // 0x30 stored, 0x31 to 0x35 packed
  std::string_view packed;      // the data in the archive, short when the archive is cut
  bool inSolidArchive = false;  // the main header's mark, the only one RAR 1.5 sets
  uint64_t size = 0;
  uint64_t sizeBefore = 0;  // of every file before it, all of which a solid archive decodes first
  // Its UTF-16 name, kept beside `path`, is another name: it is under no name `path` gives.
  bool otherUnicodeName = false;
};

// Every file header of a RAR 1.5 to 4 archive, in order; false when the archive starts with no
// such marker, its headers are encrypted or a header is cut short. Headers after a member whose
// data runs past the end are not seen.
bool ReadRarEntries(std::string_view archive, std::vector<RarEntry>& entries);

// As ReadRarEntries, each entry handed to `visit` in turn instead of kept, until it returns false.
bool VisitRarEntries(std::string_view archive, const std::function<bool(const RarEntry&)>& visit);

// As ReadArjRootMembers: for each name the root member stored under it (see NamesRootMember),
// fitting when decoded whole within the limits' largest member with its CRC-32 right, and never
// when it is encrypted, split across volumes, a folder or a link, or when a solid archive would
// first have to decode more than the limits pass over (then its result says so); in a solid RAR 1.5
// archive, never when a member before it cannot be decoded. A self-extractor's archive is read
// after its stub (see ArchiveAfterStub). False when the archive cannot be read at all, or a
// RAR 5 one lists more members than the limits allow (then every member's result says so).
bool ReadRarRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members);

}  // namespace descpull
