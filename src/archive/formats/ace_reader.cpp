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

// The member that `entry` is for one of `names`, where it is to be taken; nullptr otherwise.
// `description` tells a description file over the bound, which is taken by its start.
RootMember* MemberToTake(const AceEntry& entry, const std::vector<std::string>& names,
                         const ReadLimits& limits, std::vector<RootMember>& members,
                         DescriptionFile& description) {
  description = DescriptionFile::kNone;
  if (entry.folder) return nullptr;  // a folder's members are below the root
  for (size_t i = 0; i < names.size(); ++i) {
    if (!NamesRootMember(entry.path, names[i])) continue;
    RootMember& member = members[i];
    if (++member.matches > 1) {  // two members for one name: neither is taken
      member.result = MemberResult::kTwice;
      return nullptr;
    }
    member.modified = LocalTimeOfDosStamp(entry.stamp);
    bool over = entry.originalSize > limits.largestMember;
    if (over) description = DescriptionFileNamed(names[i]);
    member.result = entry.encrypted                                 ? MemberResult::kEncrypted
                    : entry.split                                   ? MemberResult::kSplitPart
                    : over && description == DescriptionFile::kNone ? MemberResult::kTooLarge
                                                                    : MemberResult::kDamaged;
    // Damaged until it is decoded whole and checked.
    return member.result == MemberResult::kDamaged ? &member : nullptr;
  }
  return nullptr;
}

void Take(AceStream& stream, const AceEntry& entry, RootMember& member) {
  Decoded decoded = stream.Next(entry.packed, entry.method, entry.originalSize, &member.bytes);
  member.fits = decoded == Decoded::kWhole && AceCrc(member.bytes) == entry.crc;
  if (!member.fits) member.bytes.clear();
}

// A description file over the bound: the start that its lines need (see
// DecodeDescriptionStart), each try decoded afresh on the same history.
void TakeDescription(AceStream& stream, const AceEntry& entry, DescriptionFile file,
                     RootMember& member) {
  auto decode = [&](uint64_t size, std::string& out) {
    if (size == entry.originalSize)
      return stream.Next(entry.packed, entry.method, size, &out) == Decoded::kWhole;
    return stream.DecodeStart(entry.packed, entry.method, entry.originalSize, size, out);
  };
  TakeDescriptionStart(
      DecodeDescriptionStart(file, entry.originalSize, 0, decode, member.bytes),
      [&] { return AceCrc(member.bytes) == entry.crc; }, member);
}

// A solid archive is one stream up to the last member asked for: what is passed over is
// decoded too. A member that cannot be decoded (encrypted, split, damaged, past the pass's
// bound) ends the stream: none after it is read. A description file over the bound that is the
// last one asked for is decoded by its start, counted in the pass as a member of the largest
// size; one before other wanted members is decoded whole, within the pass's bound.
void ReadSolid(const std::vector<AceEntry>& entries, const std::vector<std::string>& names,
               const ReadLimits& limits, std::vector<RootMember>& members) {
  size_t end = 0;  // past the last entry asked for
  for (size_t at = 0; at < entries.size(); ++at)
    for (const std::string& name : names)
      if (!entries[at].folder && NamesRootMember(entries[at].path, name)) end = at + 1;
  uint64_t passBound = limits.solidPassOver;
  AceStream stream;
  bool going = true;
  for (size_t at = 0; at < entries.size(); ++at) {
    const AceEntry& entry = entries[at];
    DescriptionFile description;
    RootMember* wanted = MemberToTake(entry, names, limits, members, description);
    if (!going || at >= end || entry.folder) continue;
    bool byItsStart = wanted != nullptr && description != DescriptionFile::kNone && at + 1 == end;
    uint64_t passed = byItsStart ? limits.largestMember : entry.originalSize;
    if (entry.encrypted || entry.split ||
        passed > passBound - std::min(passBound, stream.historySize())) {
      going = false;
      continue;
    }
    if (byItsStart) {
      TakeDescription(stream, entry, description, *wanted);
      going = false;
    } else if (wanted != nullptr) {
      Take(stream, entry, *wanted);
      going = wanted->fits;
    } else {
      // What is passed over needs no check of its own: a member that copies from damaged
      // history fails its CRC, one that does not is right whatever came before.
      going =
          stream.Next(entry.packed, entry.method, entry.originalSize, nullptr) == Decoded::kWhole;
    }
  }
}

}  // namespace

bool IsAceHead(std::string_view head) {
  return head.size() >= kSignatureAt + kSignature.size() &&
         head.substr(kSignatureAt, kSignature.size()) == kSignature;
}

bool ListAceEntries(std::string_view archive, std::vector<AceEntry>& entries, bool& solid) {
  entries.clear();
  solid = false;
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

bool ReadAceRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  std::vector<AceEntry> entries;
  bool solid = false;
  if (!ListAceEntries(archive, entries, solid)) return false;
  if (solid) {
    ReadSolid(entries, names, limits, members);
    return true;
  }
  for (const AceEntry& entry : entries) {
    DescriptionFile description;
    RootMember* wanted = MemberToTake(entry, names, limits, members, description);
    if (wanted == nullptr) continue;
    AceStream stream;
    if (description != DescriptionFile::kNone)
      TakeDescription(stream, entry, description, *wanted);
    else
      Take(stream, entry, *wanted);
  }
  return true;
}

}  // namespace descpull
