// RAR archives of stored members, laid out here from the format's published header layout: no
// Debian tool writes RAR. Both layouts: the one of RAR 1.5 to 4 (7-byte marker, 16-bit header
// CRCs, fixed fields) and RAR 5's (8-byte marker, variable-length numbers, extra records).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace descpull::testing {

struct RarMember {
  std::string name;  // as stored: '\' between folders in RAR 1.5 to 4, '/' in RAR 5
  std::string bytes = {};
  // The encryption flag (RAR 5: the encryption record) alone: the bytes stay as they are.
  bool encrypted = false;
  std::string linkTarget = {};  // when set, a Unix symbolic link to it, and `bytes` is unused
  bool folder = false;          // a folder's own entry, as RAR keeps one for each
  // Crafted: flags ORed into the file header's (RAR 1.5 to 4) or the header's own (RAR 5), as
  // the split marks; a UTF-16 name (RAR 1.5 to 4, ASCII only) kept beside `name`; a Unix mode
  // (RAR 1.5 to 4) the member is from Unix with.
  uint16_t headerFlags = 0;
  std::string unicodeName = {};
  uint32_t unixMode = 0;
};

// The unpack version that RAR 1.5 to 4 keeps in each file header: readers pick their decoder by
// it even for a stored member.
enum class RarVersion : uint8_t { k15 = 15, k20 = 20, k29 = 29 };

// Members dated 1996-05-04 12:34:56 (DOS time), from DOS except the links, which are from Unix;
// a comment, where given, in the service header RAR 3 and 5 keep it in.
std::string LayOutRar4(const std::vector<RarMember>& members, RarVersion version,
                       const std::string& comment = "");
std::string LayOutRar5(const std::vector<RarMember>& members, const std::string& comment = "");

}  // namespace descpull::testing
