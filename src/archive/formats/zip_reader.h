// Reading ZIP members without a library: the central directory, each member's local header and
// its data, packed by any method up to deflate64 (stored, shrink, reduce, implode, deflate,
// deflate64), checked against the member's size and CRC-32.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/checks/root_member.h"
#include "archive/checks/root_member_selection.h"

namespace descpull {

// One member as the central directory gives it.
struct ZipEntry {
  std::string_view path;  // raw bytes
  uint16_t madeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosTime = 0;  // date in the upper half, time in the lower
  uint32_t crc = 0;
  uint64_t packedSize = 0;
  uint64_t size = 0;
  uint32_t externalAttributes = 0;
  uint64_t localHeader = 0;  // its offset in the archive, bytes before the archive counted
};

// Calls `visit` for each member in the central directory's order, while it returns true. False
// when the bytes are no ZIP archive this reader reads: no end record, a directory outside the
// bytes, a ZIP64 or multi-disk directory, an entry that does not fit.
bool VisitZipEntries(std::string_view archive, const std::function<bool(const ZipEntry&)>& visit);

// Whether the entry is a file of bytes: not a folder, a link or another special file.
bool IsPlainZipFile(const ZipEntry& entry);

enum class ZipRead {
  kRead,        // `bytes` holds the member, its size and CRC-32 checked
  kReadInPart,  // `bytes` holds the start of a description file over the bound, not checked
  kTooLarge,    // more than `largest` bytes, or packed longer than such a member can be
  kEncrypted,
  kNotRead,  // an unknown method, a bad local header, damaged data, a CRC that fails
};

// The member's bytes and the time it was last modified, as unzip sets it: the local header's
// extended timestamp if there is one, else its DOS date and time as local time. A member over
// `largest` that is a description file gives the start that its lines need.
ZipRead ReadZipEntry(std::string_view archive, const ZipEntry& entry, uint64_t largest,
                     std::string& bytes, std::optional<timespec>& modified,
                     DescriptionFile description = DescriptionFile::kNone);

// The entry as the selection sees it: ReadZipEntry checks the size and CRC-32 of what it reads.
ArchiveEntry ListedZipEntry(const ZipEntry& entry);

// The members at the archive's root for each name, as RootMemberSelection takes them, read by
// ReadZipEntry. An encrypted member is found but never read, as unzip without a password skips
// it. False when the reader does not take the archive: as VisitZipEntries, or a member under a
// name that is a link or a special file, cannot be read, or has another under its name; then
// `members` holds the reasons found, for the log should no other route take those members. A
// folder under a name ("FILE_ID.DIZ/") is found, as a folder, when the name has no member.
bool ReadZipRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members);

}  // namespace descpull
