#include "archive/formats/zip_reader.h"

#include <algorithm>

#include "archive/checks/crc32.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/explode.h"
#include "archive/codecs/inflate.h"
#include "archive/codecs/unreduce.h"
#include "archive/codecs/unshrink.h"
#include "archive/formats/zip_description.h"

namespace descpull {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kLongestComment = 0xffff;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kTimestampExtra = 0x5455;
constexpr uint16_t kOldUnixExtra = 0x5855;
constexpr uint8_t kTimestampHasModified = 1;
constexpr uint32_t kZip64Marker = 0xffffffff;

constexpr uint16_t kEncrypted = 1 << 0;
constexpr uint16_t kImplodeLargeWindow = 1 << 1;
constexpr uint16_t kImplodeLiteralTree = 1 << 2;
constexpr uint16_t kStrongEncryption = 1 << 6;

constexpr uint16_t kStored = 0;
constexpr uint16_t kShrunk = 1;
constexpr uint16_t kReducedFirst = 2;  // factor 1; methods 3 to 5 are factors 2 to 4
constexpr uint16_t kReducedLast = 5;
constexpr uint16_t kImploded = 6;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kDeflated64 = 9;

constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixLink = 0120000;

// The data of the extra field's block `id`, if it has one.
std::optional<std::string_view> FindExtra(std::string_view extra, uint16_t id) {
  while (extra.size() >= 4) {
    size_t length = Le16(extra, 2);
    if (length > extra.size() - 4) return std::nullopt;
    if (Le16(extra, 0) == id) return extra.substr(4, length);
    extra.remove_prefix(4 + length);
  }
  return std::nullopt;
}

// The sizes and offset that the entry marks as kept in its ZIP64 block; false when it lacks one.
bool ReadZip64Fields(std::string_view extra, ZipEntry& entry) {
  uint64_t* fields[] = {&entry.size, &entry.packedSize, &entry.localHeader};
  std::optional<std::string_view> block;
  size_t at = 0;
  for (uint64_t* field : fields) {
    if (*field != kZip64Marker) continue;
    if (!block && !(block = FindExtra(extra, kZip64Extra))) return false;
    if (block->size() < at + 8) return false;
    *field = Le64(*block, at);
    at += 8;
  }
  return true;
}

std::optional<size_t> FindEndRecord(std::string_view archive) {
  if (archive.size() < kEndSize) return std::nullopt;
  size_t last = archive.size() - kEndSize;
  size_t first = last > kLongestComment ? last - kLongestComment : 0;
  for (size_t at = last + 1; at-- > first;)
    if (Le32(archive, at) == kEndSignature &&
        at + kEndSize + Le16(archive, at + 20) <= archive.size())
      return at;
  return std::nullopt;
}

// Unix seconds from the local header's extended timestamp or old Unix block, else its DOS time.
std::optional<timespec> ModifiedTime(std::string_view localExtra, uint32_t dosTime) {
  if (std::optional<std::string_view> stamp = FindExtra(localExtra, kTimestampExtra);
      stamp && stamp->size() >= 5 && (static_cast<uint8_t>((*stamp)[0]) & kTimestampHasModified))
    return timespec{static_cast<int32_t>(Le32(*stamp, 1)), 0};
  if (std::optional<std::string_view> unix = FindExtra(localExtra, kOldUnixExtra);
      unix && unix->size() >= 8)
    return timespec{static_cast<int32_t>(Le32(*unix, 4)), 0};
  return LocalTimeOfDosStamp(dosTime);
}

Decoded Decode(std::string_view packed, const ZipEntry& entry, uint64_t largest,
               std::string& bytes) {
  switch (entry.method) {
    case kStored:
      if (packed.size() != entry.size) return Decoded::kDamaged;
      bytes.assign(packed);
      return Decoded::kWhole;
    case kShrunk:
      return Unshrink(packed, entry.size, largest, bytes);
    case kImploded:
      return Explode(packed,
                     {.largeWindow = (entry.flags & kImplodeLargeWindow) != 0,
                      .literalTree = (entry.flags & kImplodeLiteralTree) != 0},
                     entry.size, largest, bytes);
    case kDeflated:
      return InflateMember(packed, entry.size, largest, bytes);
    case kDeflated64:
      return Inflate(packed, DeflateVariant::kDeflate64, entry.size, largest, bytes);
    default:
      if (entry.method >= kReducedFirst && entry.method <= kReducedLast)
        return Unreduce(packed, entry.method - kReducedFirst + 1, entry.size, largest, bytes);
      return Decoded::kDamaged;
  }
}

}  // namespace

bool VisitZipEntries(std::string_view archive, const std::function<bool(const ZipEntry&)>& visit) {
  std::optional<size_t> end = FindEndRecord(archive);
  if (!end) return false;
  std::string_view record = archive.substr(*end);
  uint32_t entries = Le16(record, 10);
  uint64_t directorySize = Le32(record, 12);
  uint64_t directoryOffset = Le32(record, 16);
  bool zip64 = *end >= kZip64LocatorSize &&
               Le32(archive, *end - kZip64LocatorSize) == kZip64LocatorSignature;
  if (zip64 || Le16(record, 4) != 0 || Le16(record, 6) != 0 || Le16(record, 8) != entries ||
      directorySize > *end || directoryOffset > *end - directorySize)
    return false;
  // Bytes before the archive (a self-extractor's program) move every offset alike.
  size_t directory = *end - directorySize;
  uint64_t before = directory - directoryOffset;

  size_t at = directory;
  for (uint32_t i = 0; i < entries; ++i) {
    if (*end - at < kCentralSize || Le32(archive, at) != kCentralSignature) return false;
    size_t nameLength = Le16(archive, at + 28);
    size_t extraLength = Le16(archive, at + 30);
    size_t commentLength = Le16(archive, at + 32);
    size_t length = kCentralSize + nameLength + extraLength + commentLength;
    if (*end - at < length) return false;
    ZipEntry entry;
    entry.path = archive.substr(at + kCentralSize, nameLength);
    entry.madeBy = static_cast<uint16_t>(Le16(archive, at + 4));
    entry.flags = static_cast<uint16_t>(Le16(archive, at + 8));
    entry.method = static_cast<uint16_t>(Le16(archive, at + 10));
    entry.dosTime = Le32(archive, at + 12);
    entry.crc = Le32(archive, at + 16);
    entry.packedSize = Le32(archive, at + 20);
    entry.size = Le32(archive, at + 24);
    entry.externalAttributes = Le32(archive, at + 38);
    entry.localHeader = Le32(archive, at + 42);
    if (!ReadZip64Fields(archive.substr(at + kCentralSize + nameLength, extraLength), entry) ||
        entry.localHeader > archive.size() - before)
      return false;
    entry.localHeader += before;
    if (!visit(entry)) return true;
    at += length;
  }
  return true;
}

bool IsPlainZipFile(const ZipEntry& entry) {
  uint32_t unixType = (entry.externalAttributes >> 16) & kUnixTypeMask;
  return !entry.path.empty() && entry.path.back() != '/' &&
         (entry.externalAttributes & kDosDirectory) == 0 &&
         (unixType == 0 || unixType == kUnixRegular);
}

ZipRead ReadZipEntry(std::string_view archive, const ZipEntry& entry, uint64_t largest,
                     std::string& bytes, std::optional<timespec>& modified,
                     DescriptionFile description) {
  bytes.clear();
  if ((entry.flags & (kEncrypted | kStrongEncryption)) != 0) return ZipRead::kEncrypted;
  size_t header = entry.localHeader;
  if (archive.size() - header < kLocalSize || Le32(archive, header) != kLocalSignature ||
      Le16(archive, header + 8) != entry.method)
    return ZipRead::kNotRead;
  size_t extraLength = Le16(archive, header + 28);
  size_t data = header + kLocalSize + Le16(archive, header + 26) + extraLength;
  if (data > archive.size() || entry.packedSize > archive.size() - data) return ZipRead::kNotRead;
  std::string_view localExtra = archive.substr(data - extraLength, extraLength);
  modified = ModifiedTime(localExtra, Le32(archive, header + 10));
  std::string_view packed = archive.substr(data, entry.packedSize);
  if (entry.size > largest && description != DescriptionFile::kNone)
    return ReadZipDescription(
        packed, entry, description,
        [&](uint64_t bound, std::string& out) { return Decode(packed, entry, bound, out); }, bytes);
  if (entry.size > largest) return ZipRead::kTooLarge;

  switch (Decode(packed, entry, largest, bytes)) {
    case Decoded::kWhole:
      break;
    case Decoded::kTooLarge:
    case Decoded::kTooLong:
      return ZipRead::kTooLarge;
    case Decoded::kDamaged:
      return ZipRead::kNotRead;
  }
  return bytes.size() == entry.size && Crc32(bytes) == entry.crc ? ZipRead::kRead
                                                                 : ZipRead::kNotRead;
}

namespace {

bool KnownMethod(uint16_t method) {
  return method == kStored || method == kShrunk ||
         (method >= kReducedFirst && method <= kReducedLast) || method == kImploded ||
         method == kDeflated || method == kDeflated64;
}

// What a member that is no plain file is, by its name and attributes.
MemberResult KindOfOddEntry(const ZipEntry& entry) {
  uint32_t unixType = (entry.externalAttributes >> 16) & kUnixTypeMask;
  if (unixType == kUnixLink) return MemberResult::kLink;
  if (entry.path.ends_with('/') || (entry.externalAttributes & kDosDirectory) != 0 ||
      unixType == kUnixDirectory)
    return MemberResult::kFolder;
  return MemberResult::kDevice;
}

// What the selection is given of a member read (CRC-32 checked) as unzip reads it.
EntryDecoded OutcomeOfRead(ZipRead read) {
  switch (read) {
    case ZipRead::kRead:
      return EntryDecoded::kWhole;
    case ZipRead::kReadInPart:
      return EntryDecoded::kInPart;
    case ZipRead::kTooLarge:
      return EntryDecoded::kTooLong;
    case ZipRead::kEncrypted:
    case ZipRead::kNotRead:
      break;
  }
  return EntryDecoded::kDamaged;
}

// What another route (libarchive, unzip) must judge: a member under a name that is no plain
// file or folder, or that this reader cannot read, or two under one name.
bool LeftToOthers(MemberResult result) {
  return result == MemberResult::kTwice || result == MemberResult::kDamaged ||
         result == MemberResult::kUnknownMethod || result == MemberResult::kLink ||
         result == MemberResult::kDevice;
}

}  // namespace

ArchiveEntry ListedZipEntry(const ZipEntry& entry) {
  ArchiveEntry listed;
  listed.path = entry.path;
  if (!IsPlainZipFile(entry)) {
    MemberResult kind = KindOfOddEntry(entry);
    listed.kind = kind == MemberResult::kLink     ? EntryKind::kLink
                  : kind == MemberResult::kFolder ? EntryKind::kFolder
                                                  : EntryKind::kDevice;
  }
  listed.size = entry.size;
  // unzip without a password skips an encrypted member.
  listed.encrypted = (entry.flags & (kEncrypted | kStrongEncryption)) != 0;
  listed.knownMethod = KnownMethod(entry.method);
  return listed;
}

bool ReadZipRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members) {
  ReadLimits limits;
  limits.largestMember = largestMember;
  RootMemberSelection selection(names, limits);
  KeptEntries<ZipEntry> kept;
  bool listed = VisitZipEntries(archive, [&](const ZipEntry& entry) {
    kept.Offer(selection, ListedZipEntry(entry), entry);
    return true;
  });
  selection.Take(
      [&](const EntryRequest& request) {
        DecodedEntry decoded;
        decoded.outcome =
            OutcomeOfRead(ReadZipEntry(archive, kept.At(request.index), largestMember,
                                       decoded.bytes, decoded.modified, request.description));
        return decoded;
      },
      members);
  return listed && std::none_of(members.begin(), members.end(), [](const RootMember& member) {
           return LeftToOthers(member.result);
         });
}

}  // namespace descpull
