#include "archive/formats/zoo_reader.h"

#include <lha_decoder.h>

#include <algorithm>
#include <cstring>

#include "archive/checks/description_prefix.h"
#include "archive/checks/packed_bound.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/fallback.h"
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

// The -lh5- stream's `size` bytes as liblhasa's decoder reads it, as lhasa would.
bool DecodeLh5WithLiblhasa(std::string_view packed, size_t size, std::string& out) {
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

// Our own decoder of the scheme is the cheaper (faster, and no library to open); liblhasa's the
// fallback.
bool DecodeLh5(std::string_view packed, size_t size, std::string& out) {
  auto ours = [&](std::string& whole) {
    return DecodeLha(packed, LhaForm::kLh5, size, whole) == Decoded::kWhole;
  };
  auto liblhasa = [&](std::string& judged) {
    return DecodeLh5WithLiblhasa(packed, size, judged) ? Decoded::kWhole : Decoded::kDamaged;
  };
  return DecodeWithFallback(ours, liblhasa, out) == Decoded::kWhole;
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

bool IsKnownMethod(uint8_t method) { return method == kStored || method == kLzw || method == kLh5; }

// A description file over the bound: the start that its lines need. The LZW decoder stops one
// byte past the size asked, so a stream that goes on shows the first bytes whole.
DecodedEntry DecodeZooDescription(const ZooEntry& entry, DescriptionFile file) {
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
  DecodedEntry decoded;
  if (entry.method == kLh5)
    start = DecodeLh5Start(entry, file, decoded.bytes);
  else if (entry.method == kStored || entry.method == kLzw)
    start = DecodeDescriptionStart(file, entry.originalSize, 0, decode, decoded.bytes);
  decoded.outcome = OutcomeOfStart(start);
  return decoded;
}

DecodedEntry DecodeZooWhole(const ZooEntry& entry) {
  DecodedEntry decoded;
  bool whole = false;
  if (entry.method == kStored) {
    whole = entry.packed.size() == entry.originalSize;
    if (whole) decoded.bytes = entry.packed;
  } else if (entry.packed.size() > MostPackedBytes(entry.originalSize)) {
    whole = false;
  } else if (entry.method == kLzw) {
    whole = DecodeZooLzd(entry.packed, entry.originalSize, decoded.bytes);
  } else if (entry.method == kLh5) {
    whole = DecodeLh5(entry.packed, entry.originalSize, decoded.bytes);
  }
  decoded.outcome = whole ? EntryDecoded::kWhole : EntryDecoded::kDamaged;
  return decoded;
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
      entry.folder = part.substr(lengths + nameLength, folderLength);
      entry.folder = entry.folder.substr(0, entry.folder.find('\0'));
    }
    if (dataAt > archive.size() || archive.size() - dataAt < packedSize) return false;
    entry.packed = archive.substr(dataAt, packedSize);
    if (!deleted && !visit(entry)) return false;
    at = next;
  }
  return false;
}

ArchiveEntry ListedZooEntry(const ZooEntry& entry, std::string& path) {
  ArchiveEntry listed;
  listed.path = entry.name;
  if (!entry.folder.empty()) {
    path.assign(entry.folder).append("/").append(entry.name);
    listed.path = path;
  }
  listed.size = entry.originalSize;
  listed.knownMethod = IsKnownMethod(entry.method);
  listed.check = StoredCheck::kCrc16;
  listed.crc = entry.crc;
  return listed;
}

DecodedEntry DecodeZooEntry(const ZooEntry& entry, DescriptionFile description) {
  DecodedEntry decoded = description != DescriptionFile::kNone
                             ? DecodeZooDescription(entry, description)
                             : DecodeZooWhole(entry);
  decoded.modified = LocalTimeOfDosStamp(entry.stamp);
  return decoded;
}

bool ReadZooRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members) {
  RootMemberSelection selection(names, limits);
  KeptEntries<ZooEntry> kept;
  std::string path;
  bool listed = ForEachZooEntry(archive, [&](const ZooEntry& entry) {
    kept.Offer(selection, ListedZooEntry(entry, path), entry);
    return true;
  });
  members.assign(names.size(), RootMember{});
  if (!listed) return false;
  selection.Take(
      [&](const EntryRequest& request) {
        return DecodeZooEntry(kept.At(request.index), request.description);
      },
      members);
  return true;
}

}  // namespace descpull
