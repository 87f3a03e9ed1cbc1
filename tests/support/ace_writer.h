// ACE archives laid out here around members' bytes: stored, or packed streams taken from real
// archives, with the header fields and flags that the reader decides by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace descpull::testing {

struct AceMember {
  std::string path;  // folders separated by '\'
  std::string original;
  bool folder = false;
  bool encrypted = false;
  bool split = false;  // continued into the next volume
  uint8_t method = 0;  // 0 stored, else `packed` holds the stream
  std::string packed = {};
  bool badCrc = false;  // the member's CRC stored wrong
};

// An archive of the members in order, with each header's CRC; `solid` marks the main header so.
std::string LayOutAce(const std::vector<AceMember>& members, bool solid = false);

}  // namespace descpull::testing
