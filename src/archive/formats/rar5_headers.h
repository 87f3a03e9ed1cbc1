// The file headers of a RAR 5 archive, read for what libarchive 3.6.2 passes over: the CRC-32
// each one lists for its data, and the encryption record that marks an encrypted member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace descpull {

struct Rar5Entry {
  std::string_view path;  // the name as stored, '/' between folders
  std::optional<uint32_t> crc;
  bool encrypted = false;
  bool solid = false;  // decoded on from the members before
  bool split = false;  // its data continues from the volume before or into the next
};

// Every file header of a RAR 5 archive, in order; false when the archive starts with no RAR 5
// marker, its headers are encrypted or a header is cut short, or when there are more than
// `mostEntries` of them (what is kept grows with them, and the library would walk them all), and
// then `tooMany` is set. Headers after a member whose data runs past the end are not seen.
bool ReadRar5Entries(std::string_view archive, std::vector<Rar5Entry>& entries, size_t mostEntries,
                     bool& tooMany);

}  // namespace descpull
