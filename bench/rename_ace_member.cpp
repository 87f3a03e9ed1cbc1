// Gives a member of an ACE archive another name, its header's size and CRC made right, so that
// the benchmark has real packed ACE archives holding a description (no free tool makes ACE
// archives):
//
//   rename_ace_member IN OUT STORED_NAME NEW_NAME
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "archive/checks/stored_fields.h"
#include "archive/formats/ace_reader.h"

namespace {

void PutLe16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: rename_ace_member IN OUT STORED_NAME NEW_NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string from = argv[3], to = argv[4];
  std::vector<descpull::AceEntry> entries;
  bool solid = false, tooMany = false;
  if (!descpull::ListAceEntries(archive, entries, solid, tooMany)) {
    std::fprintf(stderr, "%s: not an ACE archive this reader takes\n", argv[1]);
    return 1;
  }
  // Past the main header, each member's header and then its data.
  size_t headerAt = 4 + descpull::Le16(archive, 2);
  for (const descpull::AceEntry& entry : entries) {
    size_t dataAt = static_cast<size_t>(entry.packed.data() - archive.data());
    if (entry.path == from) {
      // The name ends the header's fixed fields, its length just before it.
      size_t nameAt = static_cast<size_t>(entry.path.data() - archive.data());
      std::string header = archive.substr(headerAt + 4, nameAt - headerAt - 4) + to +
                           archive.substr(nameAt + from.size(), dataAt - nameAt - from.size());
      PutLe16(header, nameAt - headerAt - 6, static_cast<uint32_t>(to.size()));
      std::string start(4, '\0');
      PutLe16(start, 0, ~descpull::Crc32(header) & 0xFFFF);
      PutLe16(start, 2, static_cast<uint32_t>(header.size()));
      archive = archive.substr(0, headerAt) + start + header + archive.substr(dataAt);
      std::ofstream(argv[2], std::ios::binary) << archive;
      return 0;
    }
    headerAt = dataAt + entry.packed.size();
  }
  std::fprintf(stderr, "%s: no member %s\n", argv[1], from.c_str());
  return 1;
}
