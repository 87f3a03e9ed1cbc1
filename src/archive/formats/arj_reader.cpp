#include "archive/formats/arj_reader.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "archive/checks/crc32.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/arj_fast_decode.h"
#include "archive/codecs/lha_decode.h"
#include "archive/formats/archive_after_stub.h"
#include "archive/formats/arj_description.h"

namespace descpull {
namespace {

constexpr unsigned char kHeaderId[] = {0x60, 0xEA};
// arj writes no larger basic header, and accepts none.
constexpr size_t kLargestHeader = 2600;
// The fixed fields every main and file header has, before its names.
constexpr size_t kFixedFields = 30;
// A file header this long or longer holds the offset at which arj writes the data in its file.
constexpr size_t kFixedFieldsWithOffset = 34;
constexpr size_t kHeaderCrcSize = 4;

// Header flags.
constexpr uint8_t kGarbled = 0x01;
constexpr uint8_t kOldSecured = 0x02;
constexpr uint8_t kVolume = 0x04;  // more volumes follow
constexpr uint8_t kPathTranslated = 0x10;
constexpr uint8_t kSecured = 0x40;

// File types.
constexpr uint8_t kBinary = 0;
constexpr uint8_t kText = 1;
constexpr uint8_t kMainHeader = 2;
constexpr uint8_t kDirectory = 3;
constexpr uint8_t kChapterLabel = 5;

constexpr uint8_t kStored = 0;
constexpr uint8_t kFastest = 4;

// Hosts whose archives store times as seconds since 1970 instead of DOS date and time.
constexpr uint8_t kUnixHost = 2;
constexpr uint8_t kNextHost = 8;

// A header read at some offset: its basic header (whose CRC checked) and where it ends, past its
// extended headers. An empty basic header marks the end of the archive.
struct Header {
  std::string_view basic;
  size_t end = 0;
};

// A basic header of `size` bytes at `at` (past its id and size) whose CRC checks.
bool BasicHeaderChecks(std::string_view archive, size_t at, size_t size) {
  if (size == 0 || size > kLargestHeader || archive.size() - at < size + kHeaderCrcSize)
    return false;
  return Crc32(archive.substr(at, size)) == Le32(archive, at + size);
}

// The header at `at`; false when there is none or it is damaged. Extended headers carry nothing
// an extraction needs: skipped, once their CRC checks.
bool ReadHeader(std::string_view archive, size_t at, Header& header) {
  if (archive.size() - at < 4 || std::memcmp(archive.data() + at, kHeaderId, 2) != 0) return false;
  size_t size = Le16(archive, at + 2);
  at += 4;
  if (size == 0) {
    header = Header{{}, at};
    return true;
  }
  if (!BasicHeaderChecks(archive, at, size)) return false;
  header.basic = archive.substr(at, size);
  at += size + kHeaderCrcSize;
  while (true) {
    if (archive.size() - at < 2) return false;
    size_t extended = Le16(archive, at);
    at += 2;
    if (extended == 0) break;
    if (archive.size() - at < extended + kHeaderCrcSize ||
        Crc32(archive.substr(at, extended)) != Le32(archive, at + extended))
      return false;
    at += extended + kHeaderCrcSize;
  }
  header.end = at;
  return true;
}

// The most bytes whose CRC the search for the main header computes: a file full of false header
// ids would take it quadratic time, and no self-extractor's program comes near.
constexpr size_t kMostBytesSearched = 16 << 20;

// Where the main header starts: the first header id within kLargestStub followed by a basic
// header whose CRC checks, as arj finds an archive after a self-extractor's program.
bool FindMainHeader(std::string_view archive, size_t& at) {
  size_t searched = 0;
  for (size_t from = 0; from + 4 <= archive.size(); ++from) {
    const void* found = std::memchr(archive.data() + from, kHeaderId[0], archive.size() - from);
    if (found == nullptr) return false;
    from = static_cast<size_t>(static_cast<const char*>(found) - archive.data());
    if (from > kLargestStub) return false;
    if (archive.size() - from < 4 || static_cast<unsigned char>(archive[from + 1]) != kHeaderId[1])
      continue;
    searched += Le16(archive, from + 2);
    if (searched > kMostBytesSearched) return false;
    if (BasicHeaderChecks(archive, from + 4, Le16(archive, from + 2))) {
      at = from;
      return true;
    }
  }
  return false;
}

// The fixed fields and the two names (path, comment) of a basic header are all there.
bool HeaderShaped(std::string_view basic, std::string_view& path) {
  size_t fixed = static_cast<unsigned char>(basic[0]);
  if (fixed < kFixedFields || fixed > basic.size()) return false;
  size_t pathEnd = basic.find('\0', fixed);
  if (pathEnd == std::string_view::npos || basic.find('\0', pathEnd + 1) == std::string_view::npos)
    return false;
  path = basic.substr(fixed, pathEnd - fixed);
  return true;
}

uint8_t Byte(std::string_view basic, size_t at) { return static_cast<uint8_t>(basic[at]); }

// The member's time on this host, read as arj sets it: DOS date and time in local time.
std::optional<timespec> MemberTime(const ArjEntry& entry) {
  if (entry.hostOs == kUnixHost || entry.hostOs == kNextHost)
    return timespec{static_cast<time_t>(entry.stamp), 0};
  return LocalTimeOfDosStamp(entry.stamp);
}

}  // namespace

bool ForEachArjEntry(std::string_view archive, const std::function<bool(const ArjEntry&)>& visit) {
  size_t at = 0;
  Header header;
  std::string_view name;
  if (!FindMainHeader(archive, at) || !ReadHeader(archive, at, header) ||
      !HeaderShaped(header.basic, name))
    return false;
  const std::string_view& main = header.basic;
  // A chapter archive's main header holds its last chapter, and each file header the first and
  // last chapter the file lives in; arj extracts a file of the last chapter as `arj e` is asked.
  constexpr size_t kFirstChapter = 28;
  constexpr size_t kLastChapter = 29;
  if (Byte(main, 6) != kMainHeader || (Byte(main, 4) & (kOldSecured | kVolume | kSecured)) != 0)
    return false;
  const uint8_t chapter = Byte(main, kLastChapter);
  at = header.end;
  while (true) {
    if (!ReadHeader(archive, at, header)) return false;
    if (header.basic.empty()) return true;
    const std::string_view& basic = header.basic;
    ArjEntry entry;
    if (!HeaderShaped(basic, entry.path) || Byte(basic, 6) == kMainHeader) return false;
    uint8_t first = Byte(basic, kFirstChapter);
    uint8_t last = Byte(basic, kLastChapter);
    bool chapterLabel = Byte(basic, 6) == kChapterLabel;
    // Outside a chapter archive, chapters are arj's own affair; inside, so is a file of none.
    if (chapter == 0 ? chapterLabel || first != 0 || last != 0 : first == 0 || first > last)
      return false;
    bool inLastChapter = chapter == 0 || (first <= chapter && chapter <= last);
    if (chapterLabel || !inLastChapter) {
      size_t skipped = Le32(basic, 12);
      if (archive.size() - header.end < skipped) return false;
      at = header.end + skipped;
      continue;
    }
    entry.hostOs = Byte(basic, 3);
    entry.flags = Byte(basic, 4);
    entry.method = Byte(basic, 5);
    entry.fileType = Byte(basic, 6);
    entry.stamp = Le32(basic, 8);
    size_t packedSize = Le32(basic, 12);
    entry.originalSize = Le32(basic, 16);
    entry.crc = Le32(basic, 20);
    if (Byte(basic, 0) >= kFixedFieldsWithOffset) entry.writtenAt = Le32(basic, kFixedFields);
    if (archive.size() - header.end < packedSize) return false;
    entry.packed = archive.substr(header.end, packedSize);
    if (!visit(entry)) return false;
    at = header.end + packedSize;
  }
}

bool LeftToArj(const ArjEntry& entry) {
  return (entry.flags & ~(kGarbled | kPathTranslated)) != 0 ||
         (entry.fileType != kBinary && entry.fileType != kText) || entry.method > kFastest ||
         entry.writtenAt != 0 ||
         (entry.method == kStored && entry.packed.size() != entry.originalSize);
}

ArchiveEntry ListedArjEntry(const ArjEntry& entry) {
  ArchiveEntry listed;
  listed.path = entry.path;
  bool plain = (entry.fileType == kBinary || entry.fileType == kText) &&
               (entry.flags & ~(kGarbled | kPathTranslated | kVolume)) == 0 && entry.writtenAt == 0;
  listed.kind = entry.fileType == kDirectory ? EntryKind::kFolder
                : plain                      ? EntryKind::kFile
                                             : EntryKind::kOther;
  listed.size = entry.originalSize;
  // arj skips an encrypted member with an error when given no password.
  listed.encrypted = (entry.flags & kGarbled) != 0;
  listed.splitPart = (entry.flags & kVolume) != 0;
  listed.knownMethod = entry.method <= kFastest;
  listed.check = StoredCheck::kCrc32;
  listed.crc = entry.crc;
  return listed;
}

DecodedEntry DecodeArjEntry(const ArjEntry& entry, DescriptionFile description) {
  DecodedEntry decoded;
  decoded.modified = MemberTime(entry);
  if (description != DescriptionFile::kNone) {
    decoded.outcome = OutcomeOfStart(DecodeArjDescription(entry, description, decoded.bytes));
    return decoded;
  }
  bool whole = true;
  if (entry.method == kStored) {
    whole = entry.packed.size() == entry.originalSize;
    if (whole) decoded.bytes = entry.packed;
  } else if (entry.method == kFastest) {
    whole = DecodeArjFast(entry.packed, entry.originalSize, decoded.bytes);
  } else {
    whole = DecodeLha(entry.packed, LhaForm::kArj, entry.originalSize, decoded.bytes) ==
            Decoded::kWhole;
  }
  decoded.outcome = whole ? EntryDecoded::kWhole : EntryDecoded::kDamaged;
  return decoded;
}

bool ReadArjRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members) {
  ReadLimits limits;
  limits.largestMember = largestMember;
  RootMemberSelection selection(names, limits);
  KeptEntries<ArjEntry> kept;
  bool leftToArj = false;
  bool listed = ForEachArjEntry(archive, [&](const ArjEntry& entry) {
    ArchiveEntry listedEntry = ListedArjEntry(entry);
    bool first = kept.Offer(selection, listedEntry, entry);
    // A folder under a name, even beside a file, is arj's to judge as well.
    bool underName = first || (listedEntry.kind == EntryKind::kFolder &&
                               std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                                 return NamesRootMember(entry.path, n);
                               }));
    leftToArj = underName && LeftToArj(entry);
    return !leftToArj;
  });
  selection.Take(
      [&](const EntryRequest& request) {
        return DecodeArjEntry(kept.At(request.index), request.description);
      },
      members);
  // Which of two arj leaves is its own affair.
  return listed && std::none_of(members.begin(), members.end(), [](const RootMember& member) {
           return member.result == MemberResult::kTwice;
         });
}

}  // namespace descpull
