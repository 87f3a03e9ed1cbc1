#include "archive/formats/rar_reader.h"

#include <unarr.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "archive/checks/crc32.h"
#include "archive/checks/root_member_selection.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/rar15_decode.h"
#include "archive/formats/archive_after_stub.h"
#include "archive/formats/libarchive_reader.h"
#include "archive/formats/rar5_headers.h"
#include "archive/formats/rar_description.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

constexpr std::string_view kRar4Marker("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Marker("Rar!\x1A\x07\x01\x00", 8);

// Every header starts with its CRC, type, flags and size; one with data says its size next.
constexpr size_t kBlockFields = 7;
constexpr size_t kFileFields = 32;  // up to and with the attributes, before the name
constexpr uint16_t kHasData = 0x8000;

constexpr uint8_t kMainHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndHeader = 0x7B;

// Main header flags.
constexpr uint16_t kSolidArchive = 0x0008;
constexpr uint16_t kHeadersEncrypted = 0x0080;

// File header flags.
constexpr uint16_t kSplitBefore = 0x0001;
constexpr uint16_t kSplitAfter = 0x0002;
constexpr uint16_t kEncrypted = 0x0004;
constexpr uint16_t kSolid = 0x0010;           // decoded on from the members before
constexpr uint16_t kDictionaryBits = 0x00E0;  // all set: a folder
constexpr uint16_t kLargeSizes = 0x0100;
constexpr uint16_t kUnicodeName = 0x0200;  // the name's bytes, a zero byte, then its UTF-16 form

constexpr uint8_t kRar15 = 15;
constexpr uint8_t kStored = 0x30;

constexpr uint32_t kDosFolder = 0x10;  // the attribute RAR 1.5 marks folders by
constexpr uint8_t kUnixHost = 3;
constexpr uint32_t kUnixTypeBits = 0xF000;
constexpr uint32_t kUnixRegular = 0x8000, kUnixFolder = 0x4000, kUnixLink = 0xA000;

struct StreamClose {
  void operator()(ar_stream* stream) const { ar_close(stream); }
};
struct ArchiveClose {
  void operator()(ar_archive* archive) const { ar_close_archive(archive); }
};

// Taken where the entry is a plain file whole in this volume, else what it is. From Unix, any
// type but a regular file (a link, a device) is none; a mode without a type is taken as a file's.
MemberResult TakeableAs(const RarEntry& entry) {
  bool fromUnix = entry.hostOs == kUnixHost;
  uint32_t unixType = entry.attributes & kUnixTypeBits;
  if ((entry.flags & kEncrypted) != 0) return MemberResult::kEncrypted;
  if ((entry.flags & (kSplitBefore | kSplitAfter)) != 0) return MemberResult::kSplitPart;
  if ((entry.flags & kDictionaryBits) == kDictionaryBits ||
      (!fromUnix && (entry.attributes & kDosFolder) != 0) || (fromUnix && unixType == kUnixFolder))
    return MemberResult::kFolder;
  if (fromUnix && unixType == kUnixLink) return MemberResult::kLink;
  if (fromUnix && unixType != 0 && unixType != kUnixRegular) return MemberResult::kDevice;
  return MemberResult::kTaken;
}

// The UTF-16 form of a name that RAR keeps after the name's bytes and a zero: a high byte for
// the units that take it, then two bits an op, four ops a byte, each giving units from its own
// bytes or copying from the name's bytes; a zero unit ends it. Its units below 128 as bytes, '?'
// for the others.
std::string UnicodeName(std::string_view bytes, std::string_view encoded) {
  std::string name;
  bool ended = false;
  auto unit = [&](uint32_t u) {
    ended = ended || u == 0;
    if (!ended) name += u < 0x80 ? static_cast<char>(u) : '?';
  };
  size_t at = 0;
  auto next = [&]() -> uint32_t {
    return at < encoded.size() ? static_cast<uint8_t>(encoded[at++]) : 0;
  };
  uint32_t high = next() << 8;
  unsigned flags = 0, flagBits = 0;
  while (at < encoded.size() && !ended) {
    if (flagBits == 0) {
      flags = next();
      flagBits = 8;
    }
    flagBits -= 2;
    switch ((flags >> flagBits) & 3) {
      case 0:
        unit(next());
        break;
      case 1:
        unit(next() | high);
        break;
      case 2: {
        uint32_t low = next();
        unit(low | next() << 8);
        break;
      }
      default: {
        uint32_t length = next();
        bool corrected = (length & 0x80) != 0;
        uint32_t correction = corrected ? next() : 0;
        for (uint32_t i = 0; i < (length & 0x7F) + 2 && name.size() < bytes.size(); ++i) {
          uint32_t byte = static_cast<uint8_t>(bytes[name.size()]);
          unit(corrected ? ((byte + correction) & 0xFF) | high : byte);
        }
      }
    }
  }
  return name;
}

bool IsSolid(const RarEntry& entry) { return entry.inSolidArchive || (entry.flags & kSolid) != 0; }

// The entry decoded whole: the library fails a member whose CRC-32 does not check once the
// last byte is asked for, and all of it is asked for at once. An empty one has CRC 0.
bool Decode(ar_archive* rar, const RarEntry& entry, std::string& bytes) {
  if (entry.size == 0) return entry.crc == 0;
  bytes.assign(entry.size, '\0');
  return ar_parse_entry_at(rar, static_cast<off64_t>(entry.offset)) &&
         ar_entry_get_offset(rar) == static_cast<off64_t>(entry.offset) &&
         ar_entry_get_size(rar) == entry.size && ar_entry_uncompress(rar, bytes.data(), entry.size);
}

// A RAR 1.5 entry of an archive that is not solid, by our own decoder, for its CRC-32 to be
// checked: one marked solid among later versions' members is not read.
DecodedEntry DecodeRar15Entry(const RarEntry& entry, uint64_t largestMember) {
  DecodedEntry decoded;
  if (entry.method == kStored) {
    if (entry.packed.size() != entry.size) return decoded;
    decoded.bytes.assign(entry.packed);
  } else {
    if (IsSolid(entry) && entry.sizeBefore > 0) return decoded;
    Decoded outcome = DecodeRar15(entry.packed, entry.size, largestMember, decoded.bytes);
    if (outcome == Decoded::kTooLarge || outcome == Decoded::kTooLong)
      decoded.outcome = EntryDecoded::kTooLong;
    if (outcome != Decoded::kWhole) return decoded;
  }
  decoded.outcome = EntryDecoded::kWhole;
  return decoded;
}

bool NamesEntry(const RarEntry& entry, std::string_view name) {
  return NamesRootMember(entry.path, name) && !entry.otherUnicodeName;
}

DescriptionFile DescriptionFileOf(const RarEntry& entry, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (NamesEntry(entry, name)) return DescriptionFileNamed(name);
  return DescriptionFile::kNone;
}

// The start of a description file over the bound outside a solid stream: libunarr checks what
// it decodes whole itself, and what it decoded whole may be cut to the lines already.
DescriptionStart DecodeDescription(ar_archive* rar, const RarEntry& entry, DescriptionFile file,
                                   std::string& bytes) {
  if (entry.version != kRar15) return UncompressDescription(rar, entry, file, bytes);
  if (entry.method == kStored) {
    if (entry.packed.size() != entry.size) return DescriptionStart::kNotRead;
    DescriptionPrefix prefix(file, bytes);
    prefix.Take(entry.packed);
    return prefix.Cut() ? DescriptionStart::kInPart : DescriptionStart::kWhole;
  }
  if (IsSolid(entry) && entry.sizeBefore > 0) return DescriptionStart::kNotRead;
  return StartOfBoundedDecoding(
      DecodeRar15(entry.packed, entry.size, kLargestDescriptionPrefix, bytes), file, bytes);
}

// The entry as the selection sees it. Its CRC-32 is checked here where our decoder reads it,
// by libunarr where that does.
ArchiveEntry ListedRarEntry(const RarEntry& entry) {
  ArchiveEntry listed;
  // A UTF-16 name that says other than the name's bytes is the name the tools give: it is
  // under none of the names.
  if (!entry.otherUnicodeName) listed.path = entry.path;
  MemberResult takeableAs = TakeableAs(entry);
  listed.kind = takeableAs == MemberResult::kFolder   ? EntryKind::kFolder
                : takeableAs == MemberResult::kLink   ? EntryKind::kLink
                : takeableAs == MemberResult::kDevice ? EntryKind::kDevice
                                                      : EntryKind::kFile;
  listed.size = entry.size;
  listed.encrypted = (entry.flags & kEncrypted) != 0;
  listed.splitPart = (entry.flags & (kSplitBefore | kSplitAfter)) != 0;
  if (IsSolid(entry)) listed.solidOffset = entry.sizeBefore;
  if (entry.version == kRar15) listed.check = StoredCheck::kCrc32;
  listed.crc = entry.crc;
  return listed;
}

// Whether only our decoder is needed: libunarr, costly to open, is opened only for an archive
// with members of a later version.
bool IsRar15(const RarEntry& entry) {
  bool folder = (entry.flags & kDictionaryBits) == kDictionaryBits;
  return entry.version == kRar15 || folder;
}

// A solid RAR 1.5 archive is one stream, decoded member after member up to the last one asked
// for, our decoder carrying its state across them. A member that cannot be decoded (encrypted,
// split, damaged, wanted but cut short by the bound or failing its CRC) ends the stream: none
// after it is read. Stored members lie outside the stream.
class SolidRar15Decoder {
 public:
  SolidRar15Decoder(std::string_view archive, uint64_t largestMember)
      : archive_(archive), largestMember_(largestMember) {}

  DecodedEntry Decode(const EntryRequest& request) {
    DecodedEntry decoded;
    size_t at = 0;
    VisitRarEntries(archive_, [&](const RarEntry& entry) {
      if (at++ < next_) return true;
      if (at - 1 < request.index) {
        PassOver(entry);
        return going_;
      }
      if (going_) decoded = Take(entry, request);
      return false;
    });
    next_ = request.index + 1;
    return decoded;
  }

 private:
  // What is passed over is decoded whole into the window.
  void PassOver(const RarEntry& entry) {
    if ((entry.flags & (kSplitBefore | kSplitAfter | kEncrypted)) != 0) {
      going_ = false;
    } else if (entry.method != kStored) {
      going_ = stream_.Next(entry.packed, entry.size, largestMember_, nullptr) == Decoded::kWhole;
    }
  }

  DecodedEntry Take(const RarEntry& entry, const EntryRequest& request) {
    DecodedEntry decoded;
    decoded.modified = LocalTimeOfDosStamp(entry.stamp);
    if (entry.method == kStored) {
      if (request.description != DescriptionFile::kNone) {
        decoded.outcome =
            OutcomeOfStart(DecodeDescription(nullptr, entry, request.description, decoded.bytes));
        return decoded;
      }
      DecodedEntry whole = DecodeRar15Entry(entry, largestMember_);
      whole.modified = decoded.modified;
      return whole;
    }
    if (request.description != DescriptionFile::kNone) {
      // A description file over the bound: its start ends the stream.
      decoded.outcome = OutcomeOfStart(StartOfBoundedDecoding(
          stream_.Next(entry.packed, entry.size, kLargestDescriptionPrefix, &decoded.bytes),
          request.description, decoded.bytes));
      going_ = false;
      return decoded;
    }
    Decoded outcome = stream_.Next(entry.packed, entry.size, largestMember_, &decoded.bytes);
    going_ = outcome == Decoded::kWhole && Crc32(decoded.bytes) == entry.crc;
    decoded.outcome = outcome == Decoded::kWhole     ? EntryDecoded::kWhole
                      : outcome == Decoded::kDamaged ? EntryDecoded::kDamaged
                                                     : EntryDecoded::kTooLong;
    return decoded;
  }

  std::string_view archive_;
  uint64_t largestMember_;
  Rar15SolidStream stream_;
  size_t next_ = 0;
  bool going_ = true;
};

// libarchive reads 2.9 archives that are neither solid nor encrypted as libunarr does, and at
// half the cost: libunarr clears a window of 4 MiB for every archive.
bool IsPlainRar29(const RarEntry& entry) {
  constexpr uint8_t kRar29 = 29;
  bool folder = (entry.flags & kDictionaryBits) == kDictionaryBits;
  return (entry.version == kRar29 || folder) && (entry.flags & (kSolid | kEncrypted)) == 0;
}

// What the walk over every header keeps: the entries under a wanted name, at most two a name
// (a second one already means neither is taken), and what it learnt of all the others. Kept
// small whatever the number of headers.
struct RarListing {
  explicit RarListing(const std::vector<std::string>& names, const ReadLimits& limits)
      : selection(names, limits) {}
  RootMemberSelection selection;
  KeptEntries<RarEntry> kept;  // what the selection may ask for
  std::vector<RarEntry> wanted;
  std::vector<int> matches;  // of each name, every entry counted
  size_t end = 0;  // past the last entry under a wanted name
  bool allRar15 = true, allPlainRar29 = true, anySolid = false;
};

bool ListRarEntries(std::string_view archive, const std::vector<std::string>& names,
                    RarListing& listing) {
  listing.matches.assign(names.size(), 0);
  return VisitRarEntries(archive, [&](const RarEntry& entry) {
    listing.kept.Offer(listing.selection, ListedRarEntry(entry), entry);
    listing.allRar15 = listing.allRar15 && IsRar15(entry);
    listing.allPlainRar29 = listing.allPlainRar29 && IsPlainRar29(entry);
    listing.anySolid = listing.anySolid || IsSolid(entry);
    bool keep = false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!NamesEntry(entry, names[i])) continue;
      if (++listing.matches[i] <= 2) keep = true;
      listing.end = listing.kept.Offered();
    }
    if (keep) listing.wanted.push_back(entry);
    return true;
  });
}

// libarchive 3.6.2 checks no stored member's CRC-32, passes over RAR 5's encryption record to
// read the member's data as if it were plain, and takes what the file header marks as a folder
// or as split across volumes: each member it gave is checked here against the file header that
// lists it.
void CheckAgainstHeader(std::string_view path, std::optional<uint32_t> crc, MemberResult takeableAs,
                        const std::vector<std::string>& names, std::vector<RootMember>& members) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (!NamesRootMember(path, names[i])) continue;
    RootMember& member = members[i];
    bool damaged = crc && member.fits && !member.readInPart && Crc32(member.bytes) != *crc;
    if (member.matches == 1 && takeableAs != MemberResult::kTaken) member.result = takeableAs;
    if (member.matches == 1 && damaged) member.result = MemberResult::kDamaged;
    if (takeableAs != MemberResult::kTaken || damaged) {
      member.fits = false;
      member.bytes.clear();
    }
  }
}

bool ReadRar4RootMembers(std::string_view archive, const std::vector<std::string>& names,
                         const ReadLimits& limits, std::vector<RootMember>& members) {
  RarListing listing(names, limits);
  if (!ListRarEntries(archive, names, listing)) return false;
  // libarchive 3.6.2 decodes some RAR 2.9 members wrongly from their start (a published one of
  // several LZSS blocks), which only the CRC-32 of the whole member shows: the start of a
  // description file over the bound, never checked, is libunarr's.
  bool descriptionOver =
      std::any_of(listing.wanted.begin(), listing.wanted.end(), [&](const RarEntry& entry) {
        return entry.size > limits.largestMember &&
               DescriptionFileOf(entry, names) != DescriptionFile::kNone;
      });
  if (listing.kept.Offered() > 0 && listing.allPlainRar29 && !descriptionOver) {
    if (!ReadRootMembersWithLibarchive(LibarchiveFormat::kRar, archive, names, limits, false,
                                       members))
      return false;
    for (const RarEntry& entry : listing.wanted)
      CheckAgainstHeader(entry.path, entry.crc, TakeableAs(entry), names, members);
    return true;
  }
  bool rar15 = listing.kept.Offered() > 0 && listing.allRar15;
  if (rar15 && listing.anySolid) {
    SolidRar15Decoder decoder(archive, limits.largestMember);
    listing.selection.Take([&](const EntryRequest& request) { return decoder.Decode(request); },
                           members);
    return true;
  }
  std::unique_ptr<ar_stream, StreamClose> stream;
  std::unique_ptr<ar_archive, ArchiveClose> rar;
  if (!rar15) {
    stream.reset(ar_open_memory(archive.data(), archive.size()));
    if (!stream) return false;
    rar.reset(ar_open_rar_archive(stream.get()));
    if (!rar) return false;
  }
  listing.selection.Take(
      [&](const EntryRequest& request) {
        const RarEntry& entry = listing.kept.At(request.index);
        DecodedEntry decoded;
        if (request.description != DescriptionFile::kNone) {
          decoded.outcome = OutcomeOfStart(
              DecodeDescription(rar.get(), entry, request.description, decoded.bytes));
        } else if (entry.version == kRar15) {
          decoded = DecodeRar15Entry(entry, limits.largestMember);
        } else {
          decoded.outcome = Decode(rar.get(), entry, decoded.bytes) ? EntryDecoded::kWhole
                                                                    : EntryDecoded::kDamaged;
        }
        decoded.modified = LocalTimeOfDosStamp(entry.stamp);
        return decoded;
      },
      members);
  return true;
}

}  // namespace

bool IsRarHead(std::string_view head) {
  return head.substr(0, kRar4Marker.size()) == kRar4Marker ||
         head.substr(0, kRar5Marker.size()) == kRar5Marker;
}

bool ReadRarEntries(std::string_view archive, std::vector<RarEntry>& entries) {
  return VisitRarEntries(archive, [&](const RarEntry& entry) {
    entries.push_back(entry);
    return true;
  });
}

bool VisitRarEntries(std::string_view archive, const std::function<bool(const RarEntry&)>& visit) {
  if (archive.substr(0, kRar4Marker.size()) != kRar4Marker) return false;
  uint64_t sizeBefore = 0;
  bool solidArchive = false;
  size_t at = kRar4Marker.size();
  while (archive.size() - at >= kBlockFields) {
    uint8_t type = static_cast<uint8_t>(archive[at + 2]);
    uint16_t flags = static_cast<uint16_t>(Le16(archive, at + 3));
    size_t headerSize = Le16(archive, at + 5);
    if (type == kEndHeader) break;
    bool hasData = (flags & kHasData) != 0 || type == kFileHeader;
    if (headerSize < kBlockFields + (hasData ? 4 : 0) || archive.size() - at < headerSize)
      return false;
    if (type == kMainHeader && (flags & kHeadersEncrypted) != 0) return false;
    if (type == kMainHeader) solidArchive = (flags & kSolidArchive) != 0;
    uint64_t dataSize = hasData ? Le32(archive, at + kBlockFields) : 0;
    if (type == kFileHeader) {
      if (headerSize < kFileFields) return false;
      RarEntry entry;
      entry.offset = at;
      entry.flags = flags;
      entry.size = Le32(archive, at + 11);
      entry.hostOs = static_cast<uint8_t>(archive[at + 15]);
      entry.crc = Le32(archive, at + 16);
      entry.stamp = Le32(archive, at + 20);
      entry.version = static_cast<uint8_t>(archive[at + 24]);
      entry.method = static_cast<uint8_t>(archive[at + 25]);
      entry.inSolidArchive = solidArchive;
      size_t nameSize = Le16(archive, at + 26);
      entry.attributes = Le32(archive, at + 28);
      size_t name = at + kFileFields;
      if ((flags & kLargeSizes) != 0) {
        if (headerSize < kFileFields + 8) return false;
        dataSize |= static_cast<uint64_t>(Le32(archive, name)) << 32;
        entry.size |= static_cast<uint64_t>(Le32(archive, name + 4)) << 32;
        name += 8;
      }
      if (at + headerSize - name < nameSize) return false;
      entry.path = archive.substr(name, nameSize);
      if ((flags & kUnicodeName) != 0) {
        size_t zero = entry.path.find('\0');
        std::string_view bytes = entry.path.substr(0, zero);
        // A name whose UTF-16 form says other than its bytes is under that other name, as the
        // tools that read the UTF-16 form give it.
        entry.otherUnicodeName = zero != std::string_view::npos &&
                                 UnicodeName(bytes, entry.path.substr(zero + 1)) != bytes;
        entry.path = bytes;
      }
      entry.packed = archive.substr(at + headerSize, static_cast<size_t>(dataSize));
      entry.sizeBefore = sizeBefore;
      sizeBefore = entry.size > UINT64_MAX - sizeBefore ? UINT64_MAX : sizeBefore + entry.size;
      if (!visit(entry)) return true;
    }
    if (dataSize > archive.size() - at - headerSize) break;
    at += headerSize + static_cast<size_t>(dataSize);
  }
  return true;
}

bool ReadRarRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  archive = ArchiveAfterStub(archive, kRar4Marker.substr(0, 6), IsRarHead);
  if (archive.substr(0, kRar5Marker.size()) == kRar5Marker) {
    std::vector<Rar5Entry> entries;
    bool tooMany = false;
    if (!ReadRar5Entries(archive, entries, limits.listedEntries, tooMany)) {
      if (tooMany) RefuseListing(members);
      return false;
    }
    bool solid = std::any_of(entries.begin(), entries.end(),
                             [](const Rar5Entry& entry) { return entry.solid; });
    // How many members' paths end in each name, so that the library stops once it has seen
    // them: in a solid archive it would decode every member after them to reach the next header.
    std::vector<size_t> endingIn;
    for (const std::string& name : names)
      endingIn.push_back(static_cast<size_t>(
          std::count_if(entries.begin(), entries.end(), [&](const Rar5Entry& entry) {
            return entry.path.size() >= name.size() &&
                   EqualsIgnoringCase(entry.path.substr(entry.path.size() - name.size()), name);
          })));
    if (!ReadRootMembersWithLibarchive(LibarchiveFormat::kRar5, archive, names, limits, solid,
                                       members, endingIn))
      return false;
    for (const Rar5Entry& entry : entries)
      CheckAgainstHeader(entry.path, entry.crc,
                         entry.encrypted ? MemberResult::kEncrypted
                         : entry.split   ? MemberResult::kSplitPart
                                         : MemberResult::kTaken,
                         names, members);
    return true;
  }
  return ReadRar4RootMembers(archive, names, limits, members);
}

}  // namespace descpull
