#include "archive/formats/ace_reader.h"

#include <algorithm>

#include "archive/checks/crc32.h"
#include "archive/checks/description_prefix.h"
#include "archive/checks/stored_fields.h"

namespace descpull {
namespace {

constexpr std::string_view kSignature = "**ACE**";
constexpr size_t kSignatureAt = 7;
constexpr size_t kHeaderStart = 4;  // the header's CRC and size, before what they cover

constexpr uint8_t kMainHeader = 0;
constexpr uint8_t kFileHeader = 1;
constexpr uint8_t kFileHeader64 = 3;

constexpr uint16_t kAddSize = 0x0001;  // the header is followed by data of a stated size
constexpr uint16_t kWideSizes = 0x0004;
constexpr uint16_t kSplitBefore = 0x1000;
constexpr uint16_t kSplitAfter = 0x2000;
constexpr uint16_t kPassword = 0x4000;
constexpr uint16_t kSolid = 0x8000;  // in the main header
constexpr uint32_t kFolderAttribute = 0x10;

// A file header's fields after its sizes, up to the name.
constexpr size_t kFileFields = 20;

// ACE keeps the CRC-32 register as it stands after the bytes, without the final inversion; a
// header holds its low half.
uint32_t AceCrc(std::string_view bytes) { return ~Crc32(bytes); }

bool IsPadding(std::string_view rest) {
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0 || c == '\x1A'; });
}

// One file header's fields (`header` is what its CRC covers); false when it is too short for them.
bool ReadFileHeader(std::string_view header, uint8_t type, uint16_t flags, AceEntry& entry,
                    uint64_t& packedSize) {
  bool wide = (flags & kWideSizes) != 0;
  if ((flags & kAddSize) == 0 || wide != (type == kFileHeader64)) return false;
  size_t at = 3;
  size_t sizes = wide ? 16 : 8;
  if (header.size() < at + sizes + kFileFields) return false;
  packedSize = wide ? Le64(header, at) : Le32(header, at);
  entry.originalSize = wide ? Le64(header, at + 8) : Le32(header, at + 4);
  at += sizes;
  entry.stamp = Le32(header, at);
  entry.folder = (Le32(header, at + 4) & kFolderAttribute) != 0;
  entry.crc = Le32(header, at + 8);
  entry.method = static_cast<AceMethod>(static_cast<uint8_t>(header[at + 12]));
  size_t nameLength = Le16(header, at + 18);
  at += kFileFields;
  if (header.size() - at < nameLength) return false;
  entry.path = header.substr(at, nameLength);
  entry.encrypted = (flags & kPassword) != 0;
  entry.split = (flags & (kSplitBefore | kSplitAfter)) != 0;
  return true;
}

bool IsKnownMethod(AceMethod method) {
  return method == AceMethod::kStored || method == AceMethod::kLz77 || method == AceMethod::kBlocks;
}

// The whole member by `stream`, whose history is that of the members before it.
DecodedEntry DecodeWhole(AceStream& stream, const AceEntry& entry) {
  DecodedEntry decoded;
  decoded.modified = LocalTimeOfDosStamp(entry.stamp);
  switch (stream.Next(entry.packed, entry.method, entry.originalSize, &decoded.bytes)) {
    case Decoded::kWhole:
      decoded.outcome = EntryDecoded::kWhole;
      break;
    case Decoded::kTooLarge:
    case Decoded::kTooLong:
      decoded.outcome = EntryDecoded::kTooLong;
      break;
    case Decoded::kDamaged:
      break;
  }
  return decoded;
}

// A description file over the bound: the start that its lines need (see
// DecodeDescriptionStart), each try decoded afresh on the same history.
DecodedEntry DecodeDescription(AceStream& stream, const AceEntry& entry, DescriptionFile file) {
  auto decode = [&](uint64_t size, std::string& out) {
    if (size == entry.originalSize)
      return stream.Next(entry.packed, entry.method, size, &out) == Decoded::kWhole;
    return stream.DecodeStart(entry.packed, entry.method, entry.originalSize, size, out);
  };
  DecodedEntry decoded;
  decoded.modified = LocalTimeOfDosStamp(entry.stamp);
  decoded.outcome =
      OutcomeOfStart(DecodeDescriptionStart(file, entry.originalSize, 0, decode, decoded.bytes));
  return decoded;
}

// A solid archive is one stream up to the last member asked for: what is passed over is
// decoded too (the selection asks for none further in than the solid pass-over). A member that
// cannot be decoded (encrypted, split, damaged, a wanted one that fails its CRC) ends the
// stream: none after it is read. A description file over the bound is decoded by its start where
// it is the last asked for, else whole, as the stream must pass over it.
class SolidDecoder {
 public:
  explicit SolidDecoder(const std::vector<AceEntry>& entries) : entries_(entries) {}

  DecodedEntry Decode(const EntryRequest& request) {
    for (; next_ < request.index && going_; ++next_) {
      // What is passed over needs no check of its own: a member that copies from damaged
      // history fails its CRC, one that does not is right whatever came before.
      const AceEntry& entry = entries_[next_];
      if (entry.folder) continue;
      going_ =
          !entry.encrypted && !entry.split &&
          stream_.Next(entry.packed, entry.method, entry.originalSize, nullptr) == Decoded::kWhole;
    }
    next_ = request.index + 1;
    if (!going_) return {};
    const AceEntry& entry = entries_[request.index];
    if (request.description != DescriptionFile::kNone && request.last) {
      going_ = false;
      return DecodeDescription(stream_, entry, request.description);
    }
    DecodedEntry decoded = DecodeWhole(stream_, entry);
    going_ = decoded.outcome == EntryDecoded::kWhole && AceCrc(decoded.bytes) == entry.crc;
    return decoded;
  }

 private:
  const std::vector<AceEntry>& entries_;
  AceStream stream_;
  size_t next_ = 0;
  bool going_ = true;
};

}  // namespace

bool IsAceHead(std::string_view head) {
  return head.size() >= kSignatureAt + kSignature.size() &&
         head.substr(kSignatureAt, kSignature.size()) == kSignature;
}

bool ListAceEntries(std::string_view archive, std::vector<AceEntry>& entries, bool& solid,
                    bool& tooMany, size_t mostEntries) {
  entries.clear();
  solid = false;
  tooMany = false;
  bool sawMain = false;
  size_t at = 0;
  // Where no header can be read, only padding may follow the main header's archive.
  auto end = [&] { return sawMain && IsPadding(archive.substr(at)); };
  while (at < archive.size()) {
    if (archive.size() - at < kHeaderStart) return end();
    size_t length = Le16(archive, at + 2);
    if (length < 3 || archive.size() - at - kHeaderStart < length) return end();
    std::string_view header = archive.substr(at + kHeaderStart, length);
    if ((AceCrc(header) & 0xffff) != Le16(archive, at)) return end();
    uint8_t type = static_cast<uint8_t>(header[0]);
    uint16_t flags = static_cast<uint16_t>(Le16(header, 1));
    size_t dataAt = at + kHeaderStart + length;
    if (!sawMain) {
      // The main header comes first, and only there.
      if (type != kMainHeader || !IsAceHead(archive)) return false;
      sawMain = true;
      solid = (flags & kSolid) != 0;
      at = dataAt;
      continue;
    }
    uint64_t dataSize = 0;
    if (type == kFileHeader || type == kFileHeader64) {
      AceEntry entry;
      if (!ReadFileHeader(header, type, flags, entry, dataSize)) return false;
      if (dataSize > archive.size() - dataAt) return false;
      tooMany = entries.size() == mostEntries;
      if (tooMany) return false;
      entry.packed = archive.substr(dataAt, dataSize);
      entries.push_back(entry);
    } else if (type == kMainHeader) {
      return false;
    } else if ((flags & kAddSize) != 0) {
      // A recovery record and the like: its data is passed over.
      size_t width = (flags & kWideSizes) != 0 ? 8 : 4;
      if (header.size() < 3 + width) return false;
      dataSize = width == 8 ? Le64(header, 3) : Le32(header, 3);
      if (dataSize > archive.size() - dataAt) return false;
    }
    at = dataAt + dataSize;
  }
  return sawMain;
}

ArchiveEntry ListedAceEntry(const AceEntry& entry) {
  ArchiveEntry listed;
  listed.path = entry.path;
  listed.kind = entry.folder ? EntryKind::kFolder : EntryKind::kFile;
  listed.size = entry.originalSize;
  listed.encrypted = entry.encrypted;
  listed.splitPart = entry.split;
  listed.knownMethod = IsKnownMethod(entry.method);
  listed.check = StoredCheck::kCrc32;
  listed.crc = ~entry.crc;
  return listed;
}

bool ReadAceRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  std::vector<AceEntry> entries;
  bool solid = false, tooMany = false;
  if (!ListAceEntries(archive, entries, solid, tooMany, limits.listedEntries)) {
    if (tooMany) RefuseListing(members);
    return false;
  }
  RootMemberSelection selection(names, limits);
  uint64_t offset = 0;  // into the solid stream
  for (size_t at = 0; at < entries.size(); ++at) {
    ArchiveEntry listed = ListedAceEntry(entries[at]);
    if (solid) listed.solidOffset = offset;
    if (!entries[at].folder) offset += std::min(entries[at].originalSize, UINT64_MAX - offset);
    selection.Add(at, listed);
  }
  if (solid) {
    SolidDecoder decoder(entries);
    selection.Take([&](const EntryRequest& request) { return decoder.Decode(request); }, members);
    return true;
  }
  selection.Take(
      [&](const EntryRequest& request) {
        AceStream stream;
        const AceEntry& entry = entries[request.index];
        return request.description != DescriptionFile::kNone
                   ? DecodeDescription(stream, entry, request.description)
                   : DecodeWhole(stream, entry);
      },
      members);
  return true;
}

}  // namespace descpull
