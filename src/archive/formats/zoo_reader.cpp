#include "archive/formats/zoo_reader.h"

#include <lha_decoder.h>

#include <algorithm>
#include <cstring>

#include "archive/checks/crc16.h"
#include "archive/checks/description_prefix.h"
#include "archive/checks/packed_bound.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/lha_decode.h"
#include "archive/codecs/zoo_lzd.h"

namespace descpull {
namespace {

constexpr uint32_t kMagic = 0xfdc4a7dc;
constexpr size_t kMagicAt = 20;  // after the header's text
constexpr size_t kFirstEntryAt = 24;
constexpr size_t kArchiveHeader = 34;

// The fixed part of a directory entry, and the variable part's fields of entries of type 2.
constexpr size_t kFixedEntry = 51;
constexpr size_t kShortNameAt = 38;
constexpr size_t kShortName = 13;
constexpr uint8_t kVariableType = 2;
constexpr size_t kVariableHeader = 5;  // its length, time zone, entry CRC

constexpr uint8_t kStored = 0;
constexpr uint8_t kLzw = 1;
constexpr uint8_t kLh5 = 2;

// liblhasa's decoder reads the packed bytes through a callback.
struct PackedStream {
  std::string_view bytes;
  size_t at = 0;
};

size_t ReadPacked(void* buffer, size_t size, void* data) {
  PackedStream& stream = *static_cast<PackedStream*>(data);
  size_t count = std::min(size, stream.bytes.size() - stream.at);
  std::memcpy(buffer, stream.bytes.data() + stream.at, count);
  stream.at += count;
  return count;
}

// The -lh5- stream's `size` bytes: by our own decoder of the scheme, the faster, and where that
// finds the stream damaged, by liblhasa's, as lhasa would read it.
bool DecodeLh5(std::string_view packed, size_t size, std::string& out) {
  if (DecodeLha(packed, LhaForm::kLh5, size, out) == Decoded::kWhole) return true;
  out.clear();
  char name[] = "-lh5-";
  PackedStream stream{packed};
  LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(name), ReadPacked, &stream, size);
  if (decoder == nullptr) return false;
  out.resize(size);
  size_t filled = 0;
  while (filled < size) {
    size_t got =
        lha_decoder_read(decoder, reinterpret_cast<uint8_t*>(out.data()) + filled, size - filled);
    if (got == 0) break;
    filled += got;
  }
  lha_decoder_free(decoder);
  out.resize(filled);
  return filled == size;
}

constexpr size_t kReadBlock = 64 << 10;

// The start of a -lh5- description file by liblhasa's decoder, which streams: it stops as soon
// as the lines are complete, and reads no more of the stream than that start can need.
DescriptionStart DecodeLh5Start(const ZooEntry& entry, DescriptionFile file, std::string& bytes) {
  char name[] = "-lh5-";
  PackedStream stream{PackedWithinBound(entry.packed, kLargestDescriptionPrefix)};
  LHADecoder* decoder =
      lha_decoder_new(lha_decoder_for_name(name), ReadPacked, &stream, entry.originalSize);
  if (decoder == nullptr) return DescriptionStart::kNotRead;
  DescriptionPrefix prefix(file, bytes);
  uint64_t decoded = 0;
  uint8_t block[kReadBlock];
  bool wanted = true;
  while (wanted) {
    size_t got = lha_decoder_read(decoder, block, sizeof block);
    if (got == 0) break;
    decoded += got;
    wanted = prefix.Take(std::string_view(reinterpret_cast<const char*>(block), got));
  }
  lha_decoder_free(decoder);
  if (prefix.Cut() || (!wanted && decoded < entry.originalSize)) return DescriptionStart::kInPart;
  if (decoded == entry.originalSize) return DescriptionStart::kWhole;
  bytes.clear();
  return DescriptionStart::kNotRead;
}

// A description file over the bound: the start that its lines need. The LZW decoder stops one
// byte past the size asked, so a stream that goes on shows the first bytes whole.
void UnpackZooDescription(const ZooEntry& entry, DescriptionFile file, RootMember& member) {
  auto decode = [&](uint64_t size, std::string& out) {
    if (entry.method == kStored) {
      out.assign(entry.packed.substr(0, static_cast<size_t>(size)));
      return entry.packed.size() == entry.originalSize;
    }
    bool whole = DecodeZooLzd(entry.packed, static_cast<size_t>(size), out);
    if (out.size() <= size) return whole;
    out.resize(static_cast<size_t>(size));
    return true;
  };
  DescriptionStart start = DescriptionStart::kNotRead;
  if (entry.method == kLh5)
    start = DecodeLh5Start(entry, file, member.bytes);
  else if (entry.method == kStored || entry.method == kLzw)
    start = DecodeDescriptionStart(file, entry.originalSize, 0, decode, member.bytes);
  TakeDescriptionStart(
      start, [&] { return Crc16(member.bytes) == entry.crc; }, member);
}

}  // namespace

bool ForEachZooEntry(std::string_view archive, const std::function<bool(const ZooEntry&)>& visit) {
  if (archive.size() < kArchiveHeader || Le32(archive, kMagicAt) != kMagic) return false;
  size_t at = Le32(archive, kFirstEntryAt);
  // Each entry takes its own bytes, so a chain that loops is cut at the archive's size.
  for (size_t entries = 0; entries <= archive.size() / kFixedEntry; ++entries) {
    if (at > archive.size() || archive.size() - at < kFixedEntry) return false;
    std::string_view fixed = archive.substr(at, kFixedEntry);
    if (Le32(fixed, 0) != kMagic) return false;
    size_t next = Le32(fixed, 6);
    if (next == 0) return true;  // the chain's last entry marks its end
    ZooEntry entry;
    uint8_t type = static_cast<uint8_t>(fixed[4]);
    entry.method = static_cast<uint8_t>(fixed[5]);
    size_t dataAt = Le32(fixed, 10);
    entry.stamp = Le16(fixed, 14) << 16 | Le16(fixed, 16);
    entry.crc = static_cast<uint16_t>(Le16(fixed, 18));
    entry.originalSize = Le32(fixed, 20);
    size_t packedSize = Le32(fixed, 24);
    bool deleted = fixed[30] != 0;
    entry.name = fixed.substr(kShortNameAt, kShortName);
    entry.name = entry.name.substr(0, entry.name.find('\0'));
    if (type == kVariableType) {
      if (archive.size() - at - kFixedEntry < kVariableHeader) return false;
      size_t variable = Le16(archive, at + kFixedEntry);
      size_t variableAt = at + kFixedEntry + kVariableHeader;
      if (archive.size() - variableAt < variable) return false;
      std::string_view part = archive.substr(variableAt, variable);
      size_t nameLength = part.size() > 0 ? static_cast<uint8_t>(part[0]) : 0;
      size_t folderLength = part.size() > 1 ? static_cast<uint8_t>(part[1]) : 0;
      // The names' lengths come first, each only where the part is long enough to hold it.
      size_t lengths = std::min<size_t>(part.size(), 2);
      if (part.size() < lengths + nameLength + folderLength) return false;
      if (nameLength > 0) entry.name = part.substr(lengths, nameLength);
      entry.name = entry.name.substr(0, entry.name.find('\0'));
      entry.inFolder = folderLength > 0 && part[lengths + nameLength] != '\0';
    }
    if (dataAt > archive.size() || archive.size() - dataAt < packedSize) return false;
    entry.packed = archive.substr(dataAt, packedSize);
    if (!deleted && !visit(entry)) return false;
    at = next;
  }
  return false;
}

void UnpackZooEntry(const ZooEntry& entry, uint64_t largestMember, RootMember& member,
                    DescriptionFile description) {
  member.bytes.clear();
  member.fits = false;
  member.modified = LocalTimeOfDosStamp(entry.stamp);
  bool known = entry.method == kStored || entry.method == kLzw || entry.method == kLh5;
  member.result = entry.originalSize > largestMember ? MemberResult::kTooLarge
                  : !known                           ? MemberResult::kUnknownMethod
                                                     : MemberResult::kDamaged;
  if (entry.originalSize > largestMember) {
    if (description != DescriptionFile::kNone) UnpackZooDescription(entry, description, member);
    return;
  }
  bool decoded = false;
  if (entry.method == kStored) {
    decoded = entry.packed.size() == entry.originalSize;
    if (decoded) member.bytes = entry.packed;
  } else if (entry.packed.size() > MostPackedBytes(entry.originalSize)) {
    decoded = false;
  } else if (entry.method == kLzw) {
    decoded = DecodeZooLzd(entry.packed, entry.originalSize, member.bytes);
  } else if (entry.method == kLh5) {
    decoded = DecodeLh5(entry.packed, entry.originalSize, member.bytes);
  }
  member.fits = decoded && Crc16(member.bytes) == entry.crc;
  if (!member.fits) member.bytes.clear();
}

bool ReadZooRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  return ForEachZooEntry(archive, [&](const ZooEntry& entry) {
    if (entry.inFolder) return true;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!NamesRootMember(entry.name, names[i])) continue;
      if (++members[i].matches == 1) {
        UnpackZooEntry(entry, limits.largestMember, members[i], DescriptionFileNamed(names[i]));
      } else {
        members[i].result = MemberResult::kTwice;
      }
    }
    return true;
  });
}

}  // namespace descpull
