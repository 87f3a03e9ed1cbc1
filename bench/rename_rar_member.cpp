// Gives a member of a RAR 1.5 to 4 or RAR 5 archive another name, its header's size and CRC made
// right,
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

// A RAR 5 variable-length number at `at`, which moves past it.
uint64_t Vint(const std::string& bytes, size_t& at) {
  uint64_t value = 0;
  for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
    uint8_t byte = static_cast<uint8_t>(bytes[at++]);
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

std::string PutVint(uint64_t value) {
  std::string out;
  do {
    out += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
    value >>= 7;
  } while (value != 0);
  return out;
}

// RAR 5: each header is a CRC-32, its size, then type, flags, the extra and data sizes where the
// flags say, and for a file header its fields up to the name; the header is laid out again around
// the new name, its size and CRC-32 made anew.
int RenameRar5(const std::string& archive, const std::string& from, const std::string& to,
               const char* out) {
  constexpr size_t kMarkerSize = 8;
  constexpr uint64_t kFileHeader = 2;
  for (size_t at = kMarkerSize; archive.size() > at + 4;) {
    size_t sizeAt = at + 4, bodyAt = sizeAt;
    uint64_t size = Vint(archive, bodyAt);
    size_t next = bodyAt + size, field = bodyAt;
    uint64_t type = Vint(archive, field), flags = Vint(archive, field);
    if ((flags & 0x01) != 0) Vint(archive, field);
    uint64_t data = (flags & 0x02) != 0 ? Vint(archive, field) : 0;
    if (type == kFileHeader) {
      uint64_t fileFlags = Vint(archive, field);
      Vint(archive, field);  // unpacked size
      Vint(archive, field);  // attributes
      if ((fileFlags & 0x02) != 0) field += 4;  // modification time
      if ((fileFlags & 0x04) != 0) field += 4;  // data CRC-32
      Vint(archive, field);  // compression
      Vint(archive, field);  // host system
      size_t nameSizeAt = field;
      uint64_t nameSize = Vint(archive, field);
      if (archive.compare(field, nameSize, from) == 0) {
        std::string body = archive.substr(bodyAt, nameSizeAt - bodyAt) + PutVint(to.size()) + to +
                           archive.substr(field + nameSize, next - field - nameSize);
        std::string header = PutVint(body.size()) + body;
        uint32_t crc = descpull::Crc32(header);
        std::string crcBytes(4, '\0');
        for (int i = 0; i < 4; ++i) crcBytes[i] = static_cast<char>(crc >> (8 * i) & 0xFF);
        std::ofstream(out, std::ios::binary)
            << archive.substr(0, at) << crcBytes << header << archive.substr(next);
        return 0;
      }
    }
    at = next + data;
  }
  std::fprintf(stderr, "rename_rar_member: no member %s\n", from.c_str());
  return 1;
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
  if (archive.compare(0, 8, std::string("Rar!\x1A\x07\x01\x00", 8)) == 0)
    return RenameRar5(archive, from, to, argv[2]);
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
