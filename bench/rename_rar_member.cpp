// Gives a member of a RAR 1.5 to 4 archive another name, its header's size and CRC made right,
// so that the benchmark has real packed RAR archives holding a description (no free tool makes
// RAR archives):
//
//   rename_rar_member IN OUT STORED_NAME NEW_NAME
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/checks/crc32.h"
#include "archive/checks/stored_fields.h"

namespace {

void PutLe16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: rename_rar_member IN OUT STORED_NAME NEW_NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string from = argv[3], to = argv[4];
  for (size_t at = 7; archive.size() >= at + 7;) {
    uint8_t type = static_cast<uint8_t>(archive[at + 2]);
    uint16_t flags = static_cast<uint16_t>(descpull::Le16(archive, at + 3));
    size_t size = descpull::Le16(archive, at + 5);
    uint64_t data = (flags & 0x8000) != 0 || type == 0x74 ? descpull::Le32(archive, at + 7) : 0;
    size_t name = at + 32 + ((flags & 0x0100) != 0 ? 8 : 0);
    if (type == 0x74 && archive.size() > name) {
      size_t nameSize = descpull::Le16(archive, at + 26);
      std::string stored = archive.substr(name, nameSize);
      if (stored.substr(0, stored.find('\0')) == from) {
        std::string header = archive.substr(at, name - at) + to +
                             archive.substr(name + nameSize, at + size - name - nameSize);
        PutLe16(header, 3, flags & ~0x0200);  // the UTF-16 form of the name goes
        PutLe16(header, 5, static_cast<uint32_t>(header.size()));
        PutLe16(header, 26, static_cast<uint32_t>(to.size()));
        PutLe16(header, 0, descpull::Crc32(std::string_view(header).substr(2)) & 0xFFFF);
        std::ofstream(argv[2], std::ios::binary)
            << archive.substr(0, at) << header << archive.substr(at + size);
        return 0;
      }
    }
    at += size + data;
  }
  std::fprintf(stderr, "rename_rar_member: no member %s\n", argv[3]);
  return 1;
}
