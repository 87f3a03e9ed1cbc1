/*
 * Lists the file entries of a RAR 5 archive in memory from its headers alone, decoding no member.
 * ReadRar5Entries walks the blocks from the marker on, and each file header goes through
 * ReadFileFields for its fields and HasEncryptionRecord for its extra area. All numbers pass
 * through ReadNumber, which moves the caller's position, so the fields must be read in their
 * stored order. Entries found before a failure stay in the list.
 */
#include "archive/formats/rar5_headers.h"

#include "archive/checks/stored_fields.h"

namespace descpull {
namespace {

// The length is given because the marker ends in a zero byte, which a plain C string would lose.
constexpr std::string_view kMarker("Rar!\x1A\x07\x01\x00", 8);
constexpr size_t kHeaderCrcSize = 4;
constexpr size_t kLongestNumber = 10;  // 7 bits a byte make 64 bits in ten

// Header types and flags.
constexpr uint64_t kFileHeader = 2;
constexpr uint64_t kEncryptionHeader = 4;  // all headers after it are encrypted
constexpr uint64_t kEndHeader = 5;
constexpr uint64_t kHasExtra = 0x0001;
constexpr uint64_t kHasData = 0x0002;
constexpr uint64_t kSplitBefore = 0x0008, kSplitAfter = 0x0010;

// File flags, and the one extra record read.
constexpr uint64_t kHasTime = 0x0002;
constexpr uint64_t kHasCrc = 0x0004;
constexpr size_t kTimeSize = 4;
constexpr size_t kCrcSize = 4;
constexpr uint64_t kEncryptionRecord = 0x01;
constexpr uint64_t kSolidCompression = 0x40;  // of the compression field

// A field of 7 bits a byte, lowest first, the top bit saying that more follow; reading stops at
// `end`.
bool ReadNumber(std::string_view bytes, size_t& at, size_t end, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < kLongestNumber && at < end; ++i) {
    uint8_t byte = static_cast<uint8_t>(bytes[at++]);
    // The bytes 0x85 0x01 give 5 + (1 << 7) = 133.
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  // Either `end` cut the number short or its tenth byte still asked for more.
  return false;
}

bool HasEncryptionRecord(std::string_view extra) {
  size_t at = 0;
  uint64_t size = 0, type = 0;
  // Each turn consumes at least the size byte, so even a record of size 0 cannot stall the walk.
  while (at < extra.size() && ReadNumber(extra, at, extra.size(), size)) {
    if (size > extra.size() - at) return false;
    size_t next = at + static_cast<size_t>(size);
    if (ReadNumber(extra, at, next, type) && type == kEncryptionRecord) return true;
    at = next;
  }
  return false;
}

// The fields of a file header after its flags, up to its extra area at `extraAt`.
bool ReadFileFields(std::string_view archive, size_t at, size_t extraAt, Rar5Entry& entry) {
  uint64_t fileFlags = 0, size = 0, attributes = 0, compression = 0, hostOs = 0, nameSize = 0;
  if (!ReadNumber(archive, at, extraAt, fileFlags) || !ReadNumber(archive, at, extraAt, size) ||
      !ReadNumber(archive, at, extraAt, attributes))
    return false;
  // This may step past `extraAt`; the checks below compare before they subtract, as the unsigned
  // difference would wrap.
  if ((fileFlags & kHasTime) != 0) at += kTimeSize;
  if ((fileFlags & kHasCrc) != 0) {
    if (at > extraAt || extraAt - at < kCrcSize) return false;
    entry.crc = Le32(archive, at);
    at += kCrcSize;
  }
  if (at > extraAt || !ReadNumber(archive, at, extraAt, compression) ||
      !ReadNumber(archive, at, extraAt, hostOs) || !ReadNumber(archive, at, extraAt, nameSize) ||
      nameSize > extraAt - at)
    return false;
  entry.path = archive.substr(at, static_cast<size_t>(nameSize));
  entry.solid = (compression & kSolidCompression) != 0;
  return true;
}

}  // namespace

bool ReadRar5Entries(std::string_view archive, std::vector<Rar5Entry>& entries, size_t mostEntries,
                     bool& tooMany) {
  tooMany = false;
  if (archive.substr(0, kMarker.size()) != kMarker) return false;
  size_t at = kMarker.size();
  // `at` never passes the archive's end, so the subtraction cannot wrap.
  while (archive.size() - at > kHeaderCrcSize) {
    size_t field = at + kHeaderCrcSize;
    uint64_t headerSize = 0, type = 0, flags = 0, extraSize = 0, dataSize = 0;
    if (!ReadNumber(archive, field, archive.size(), headerSize) ||
        headerSize > archive.size() - field)
      return false;
    // The stored size counts from the byte after the size field itself.
    size_t end = field + static_cast<size_t>(headerSize);
    if (!ReadNumber(archive, field, end, type) || !ReadNumber(archive, field, end, flags) ||
        ((flags & kHasExtra) != 0 && !ReadNumber(archive, field, end, extraSize)) ||
        ((flags & kHasData) != 0 && !ReadNumber(archive, field, end, dataSize)) ||
        extraSize > end - field)
      return false;
    if (type == kEncryptionHeader) return false;
    if (type == kEndHeader) break;
    if (type == kFileHeader) {
      // The extra area is the header's tail: a header ending at 100 with 20 extra bytes has its
      // own fields up to 80.
      size_t extraAt = end - static_cast<size_t>(extraSize);
      Rar5Entry entry;
      if (!ReadFileFields(archive, field, extraAt, entry)) return false;
      entry.encrypted = HasEncryptionRecord(archive.substr(extraAt, end - extraAt));
      entry.split = (flags & (kSplitBefore | kSplitAfter)) != 0;
      // Exactly `mostEntries` entries are accepted; one more fails, and the flag tells this from a
      // malformed header.
      tooMany = entries.size() == mostEntries;
      if (tooMany) return false;
      entries.push_back(entry);
    }
    // Data running past the archive's end stops the walk without failing it, and its entry stays
    // listed.
    if (dataSize > archive.size() - end) break;
    at = end + static_cast<size_t>(dataSize);
  }
  return true;
}

}  // namespace descpull
