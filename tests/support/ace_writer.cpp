#include "support/ace_writer.h"

#include "archive/checks/crc32.h"
#include "support/archives.h"

namespace descpull::testing {
namespace {

// A header: its CRC (the low half of ACE's uninverted CRC-32) and size, then what they cover.
std::string Header(const std::string& covered) {
  std::string header;
  PutLe(header, ~Crc32(covered) & 0xffff, 2);
  PutLe(header, covered.size(), 2);
  return header + covered;
}

}  // namespace

std::string LayOutAce(const std::vector<AceMember>& members, bool solid) {
  constexpr uint32_t kStamp = 0x2A3C6000;  // 2001-01-28 12:00
  std::string main;
  PutLe(main, 0, 1);
  PutLe(main, solid ? 0x8000 : 0, 2);
  main += "**ACE**";
  main += std::string{20, 20, 0, 0};  // versions to extract and made by, host, volume
  PutLe(main, kStamp, 4);
  main += std::string(8, '\0');
  std::string archive = Header(main);
  for (const AceMember& member : members) {
    const std::string& data = member.method == 0 ? member.original : member.packed;
    std::string file;
    PutLe(file, 1, 1);
    uint32_t flags = 0x0001 | (member.split ? 0x2000 : 0) | (member.encrypted ? 0x4000 : 0) |
                     (solid ? 0x8000 : 0);
    PutLe(file, flags, 2);
    PutLe(file, data.size(), 4);
    PutLe(file, member.original.size(), 4);
    PutLe(file, kStamp, 4);
    PutLe(file, member.folder ? 0x10 : 0x20, 4);
    PutLe(file, ~Crc32(member.original) ^ (member.badCrc ? 1 : 0), 4);
    PutLe(file, member.method, 1);
    PutLe(file, member.method == 0 ? 0 : 3, 1);  // quality
    PutLe(file, 0x0a, 2);                        // a dictionary of 1 << 20
    PutLe(file, 0, 2);
    PutLe(file, member.path.size(), 2);
    file += member.path;
    archive += Header(file) + data;
  }
  return archive;
}

}  // namespace descpull::testing
