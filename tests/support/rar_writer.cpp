/*
 * Builds whole archives in memory as byte strings, in two layouts that share `Put` for fixed-width
 * numbers and `Crc32` for checksums. LayOutRar4 and LayOutRar5 drive the work: each appends a
 * marker, a main header, an optional comment, the members in the order given and an end header.
 * Each layout's helpers work from the inside out: fields are gathered first, then measured, then
 * summed, because a header's size and CRC stand before the bytes they describe. No state outlives
 * a call, so equal arguments give equal bytes.
 */
#include "support/rar_writer.h"

#include "archive/checks/crc32.h"

namespace descpull::testing {
namespace {

// 1996-05-04 12:34:56: DOS counts years from 1980 and seconds in twos.
constexpr uint32_t kDosStamp = (16u << 25 | 5u << 21 | 4u << 16) | (12u << 11 | 34u << 5 | 28u);
constexpr uint32_t kUnixStamp = 831213296;  // the same moment as UTC seconds

// Appends the low `bytes` bytes of the value, lowest first, whatever the host's byte order:
// `Put(out, 0x1234, 2)` adds 34 then 12 (hex). Higher bits are dropped without notice, so the
// width must fit the value.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// RAR 1.5 to 4: each header starts with the low 16 bits of the CRC-32 of the rest of it, its type,
// flags and size.
namespace rar4 {

// Ends in a zero byte of its own besides the literal's terminator, so its length must come from
// `sizeof` less one (7), not from a search for a zero.
constexpr char kMarker[] = "Rar!\x1A\x07\x00";
// The bytes `Block` puts before the fields: CRC 2, type 1, flags 2, size 2. The header's size
// counts them too.
constexpr size_t kBlockFields = 7;
constexpr size_t kMainHeaderReserved = 6;
constexpr uint8_t kMainHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kServiceHeader = 0x7A;
constexpr uint8_t kEndHeader = 0x7B;
constexpr uint16_t kHasData = 0x8000;
constexpr uint16_t kHasComment = 0x0002;  // main header
constexpr uint16_t kEncrypted = 0x0004;
constexpr uint16_t kFolder = 0x00E0;         // all the dictionary bits
constexpr uint16_t kUnicodeName = 0x0200;    // a UTF-16 form follows the name and a zero
constexpr uint16_t kEndWithoutCrc = 0x4000;  // what RAR 3 writes
constexpr uint8_t kDos = 0;
constexpr uint8_t kUnix = 3;
constexpr uint8_t kStore = 0x30;
constexpr uint32_t kDosArchiveBit = 0x20;
constexpr uint32_t kDosFolderBit = 0x10;
constexpr uint32_t kUnixLink = 0120777;

// The CRC covers everything from the type on but not itself, so the rest is built first. The size
// counts the header alone: with no fields it is 7, and a main header with its 6 reserved bytes has
// 13. Data that follows is the caller's to append and is announced only in the fields.
std::string Block(uint8_t type, uint16_t flags, const std::string& fields) {
  std::string header;
  header += static_cast<char>(type);
  Put(header, flags, 2);
  Put(header, kBlockFields + fields.size(), 2);
  header += fields;
  std::string block;
  Put(block, Crc32(header) & 0xFFFF, 2);
  return block + header;
}

// Returns the header with its data already behind it. A link's data is its target text, so sizes
// and CRC are taken from that and `bytes` is ignored. Packed and unpacked size are equal because
// members are stored, and the data flag is set even when there are 0 bytes.
std::string FileBlock(uint8_t type, const RarMember& member, RarVersion version) {
  bool link = !member.linkTarget.empty();
  const std::string& data = link ? member.linkTarget : member.bytes;
  std::string fields;
  Put(fields, data.size(), 4);  // packed
  Put(fields, data.size(), 4);  // unpacked
  Put(fields, link || member.unixMode != 0 ? kUnix : kDos, 1);
  Put(fields, Crc32(data), 4);
  Put(fields, kDosStamp, 4);
  Put(fields, static_cast<uint8_t>(version), 1);
  Put(fields, kStore, 1);
  // The UTF-16 form as its units' low bytes, four to a byte of zero ops, after a high byte.
  std::string name = member.name;
  // The first zero ends the plain name, the second is the high byte, and then a zero op byte goes
  // before each group of up to four characters. "abcde" thus adds 00 00, 00 a b c d, 00 e: 9
  // bytes.
  if (!member.unicodeName.empty()) {
    name += '\0';
    name += '\0';
    for (size_t i = 0; i < member.unicodeName.size(); ++i) {
      if (i % 4 == 0) name += '\0';
      name += member.unicodeName[i];
    }
  }
  // Taken after the UTF-16 form is added, since the size must span both forms for a reader to find
  // where the data starts.
  Put(fields, name.size(), 2);
  // The order decides: a link wins over a given Unix mode, and a mode wins over the folder bit. A
  // folder with a mode therefore shows as a folder here only if the mode says so, though its
  // dictionary bits in the flags still do.
  uint32_t attributes = link                   ? kUnixLink
                        : member.unixMode != 0 ? member.unixMode
                        : member.folder        ? kDosFolderBit
                                               : kDosArchiveBit;
  Put(fields, type == kFileHeader ? attributes : 0, 4);
  fields += name;
  uint16_t flags = kHasData | (member.encrypted ? kEncrypted : 0) | (member.folder ? kFolder : 0) |
                   member.headerFlags | (member.unicodeName.empty() ? 0 : kUnicodeName);
  return Block(type, flags, fields) + data;
}

}  // namespace rar4

// RAR 5: numbers of 7 bits a byte, lowest first, the top bit saying that more follow; each header
// is its CRC-32, its size and the fields it counts.
namespace rar5 {

constexpr char kMarker[] = "Rar!\x1A\x07\x01\x00";
constexpr uint64_t kMainHeader = 1;
constexpr uint64_t kFileHeader = 2;
constexpr uint64_t kServiceHeader = 3;
constexpr uint64_t kEndHeader = 5;
constexpr uint64_t kHasExtra = 0x0001;
constexpr uint64_t kHasData = 0x0002;
constexpr uint64_t kIsFolder = 0x0001;  // file flags
constexpr uint64_t kHasTime = 0x0002;
constexpr uint64_t kHasCrc = 0x0004;
constexpr uint64_t kWindows = 0;
constexpr uint64_t kUnix = 1;
constexpr uint64_t kArchiveBit = 0x20;
constexpr uint64_t kFolderBit = 0x10;
constexpr uint64_t kUnixLink = 0120777;
constexpr uint64_t kEncryptionRecord = 0x01;
constexpr uint64_t kRedirectionRecord = 0x05;
constexpr uint64_t kUnixSymlink = 1;
constexpr size_t kSaltAndIvSize = 32;
constexpr uint8_t kKdfCount = 15;

// 300 becomes AC 02 (hex): the low seven bits 2C with the top bit set, then the remaining 2. The
// loop runs at least once, so 0 still takes one byte.
std::string Number(uint64_t value) {
  std::string out;
  do {
    uint8_t low = value & 0x7F;
    value >>= 7;
    out += static_cast<char>(low | (value != 0 ? 0x80 : 0));
  } while (value != 0);
  return out;
}

// The size counts the type and the fields but not itself.
std::string Record(uint64_t type, const std::string& fields) {
  std::string body = Number(type) + fields;
  return Number(body.size()) + body;
}

// The extra size and data size are present only when their flags are, and they must come before
// the fields in this order. The extra flag follows from `extra` itself; the data flag is the
// caller's, and without it `dataSize` is ignored. The CRC covers the size number as well as the
// body: an end header is four CRC bytes, then 03 05 00 00.
std::string Header(uint64_t type, uint64_t flags, const std::string& extra, uint64_t dataSize,
                   const std::string& fields) {
  std::string body = Number(type) + Number(flags | (extra.empty() ? 0 : kHasExtra));
  if (!extra.empty()) body += Number(extra.size());
  if ((flags & kHasData) != 0) body += Number(dataSize);
  body += fields + extra;
  std::string sized = Number(body.size()) + body;
  std::string header;
  Put(header, Crc32(sized), 4);
  return header + sized;
}

// Unlike the older layout, a link carries no data: its target goes into an extra record, and only
// its length appears, as the unpacked size.
std::string FileHeader(uint64_t type, const RarMember& member) {
  bool link = !member.linkTarget.empty();
  std::string data = link ? "" : member.bytes;
  // These flags must agree with the fields written below: a folder gets 3 and no CRC field,
  // anything else gets 6 and one. A mismatch would shift every later field by four bytes.
  std::string fields = Number(kHasTime | (member.folder ? kIsFolder : kHasCrc));
  fields += Number(link ? member.linkTarget.size() : data.size());
  uint64_t attributes = link ? kUnixLink : member.folder ? kFolderBit : kArchiveBit;
  fields += Number(type == kFileHeader ? attributes : 0);
  // Time and CRC have a fixed width of four bytes, unlike the numbers around them.
  Put(fields, kUnixStamp, 4);
  if (!member.folder) Put(fields, link ? 0 : Crc32(data), 4);
  fields += Number(0);  // compression: version 0, stored
  fields += Number(link ? kUnix : kWindows);
  fields += Number(member.name.size()) + member.name;
  std::string extra;
  if (member.encrypted) {
    std::string aes = Number(0) + Number(0);  // AES-256, without a password check
    aes += static_cast<char>(kKdfCount);
    // Salt and initialization vector are filler, since nothing is encrypted with them. The
    // record's body comes to 36 bytes: type, two zeros, count and these 32.
    aes += std::string(kSaltAndIvSize, '\x5A');
    extra += Record(kEncryptionRecord, aes);
  }
  if (link) {
    extra += Record(kRedirectionRecord, Number(kUnixSymlink) + Number(0) +
                                            Number(member.linkTarget.size()) + member.linkTarget);
  }
  // RAR gives folders data too.
  return Header(type, kHasData | member.headerFlags, extra, data.size(), fields) + data;
}

}  // namespace rar5

}  // namespace

// The main header's comment flag and the comment's block appear together or not at all. That block
// is marked k29 whatever `version` is; only the members take the version asked for.
std::string LayOutRar4(const std::vector<RarMember>& members, RarVersion version,
                       const std::string& comment) {
  std::string archive(rar4::kMarker, sizeof rar4::kMarker - 1);
  archive += rar4::Block(rar4::kMainHeader, comment.empty() ? 0 : rar4::kHasComment,
                         std::string(rar4::kMainHeaderReserved, '\0'));
  if (!comment.empty())
    archive += rar4::FileBlock(rar4::kServiceHeader, {"CMT", comment}, RarVersion::k29);
  for (const RarMember& member : members)
    archive += rar4::FileBlock(rar4::kFileHeader, member, version);
  return archive + rar4::Block(rar4::kEndHeader, rar4::kEndWithoutCrc, "");
}

// Here the main header has no flag for the comment: its service header simply follows. Each header
// passed `noFlags` has that single zero byte as its whole field part.
std::string LayOutRar5(const std::vector<RarMember>& members, const std::string& comment) {
  std::string archive(rar5::kMarker, sizeof rar5::kMarker - 1);
  const std::string noFlags = rar5::Number(0);  // of the archive, and of its end
  archive += rar5::Header(rar5::kMainHeader, 0, "", 0, noFlags);
  if (!comment.empty()) archive += rar5::FileHeader(rar5::kServiceHeader, {"CMT", comment});
  for (const RarMember& member : members) archive += rar5::FileHeader(rar5::kFileHeader, member);
  return archive + rar5::Header(rar5::kEndHeader, 0, "", 0, noFlags);
}

}  // namespace descpull::testing
