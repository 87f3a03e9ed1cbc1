#include "archive/archive_formats.h"

#include <algorithm>
#include <utility>

#include "archive/checks/stored_fields.h"
#include "archive/formats/ace_reader.h"
#include "archive/formats/arc_reader.h"
#include "archive/formats/arj_reader.h"
#include "archive/formats/libarchive_reader.h"
#include "archive/formats/lzh_reader.h"
#include "archive/formats/rar_reader.h"
#include "archive/formats/sevenz_reader.h"
#include "archive/formats/zip_reader.h"
#include "archive/formats/zoo_reader.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

bool StartsWith(std::string_view head, std::string_view signature) {
  return head.substr(0, signature.size()) == signature;
}

// A local header, or the end record of an archive without members.
bool IsZipHead(std::string_view head) {
  return StartsWith(head, "PK\x03\x04") || StartsWith(head, "PK\x05\x06");
}

bool IsArjHead(std::string_view head) { return StartsWith(head, "\x60\xEA"); }

// The method of the first header, "-lh5-", "-lzs-" or "-pm2-", after its size and checksum.
bool IsLzhHead(std::string_view head) {
  return head.size() >= 7 && head[2] == '-' && (head[3] == 'l' || head[3] == 'p') && head[6] == '-';
}

// A member's header: the marker, then a method of ARC (1 to 9), PAK (10, 11) or an item of ARC 6.
bool IsArcHead(std::string_view head) {
  constexpr uint8_t kLastPakMethod = 11, kFirstArc6Item = 20, kLastArc6Item = 31;
  if (head.size() < 2 || head[0] != '\x1A') return false;
  uint8_t method = static_cast<uint8_t>(head[1]);
  return (method >= 1 && method <= kLastPakMethod) ||
         (method >= kFirstArc6Item && method <= kLastArc6Item);
}

// The text zoo writes first, and its magic number after it.
bool IsZooHead(std::string_view head) {
  constexpr size_t kMagicAt = 20;
  constexpr uint32_t kMagic = 0xFDC4A7DC;
  return StartsWith(head, "ZOO ") && head.size() >= kMagicAt + 4 && Le32(head, kMagicAt) == kMagic;
}

// A program is known by its name alone: "MZ" starts every DOS or Windows program, self-extracting
// or not, and an archive named as one that starts with a stub keeps its own format's route.
bool CarriesNoSignature(std::string_view) { return false; }

bool ReadArj(std::string_view archive, const std::vector<std::string>& names,
             const ReadLimits& limits, std::vector<RootMember>& members) {
  return ReadArjRootMembers(archive, names, limits.largestMember, members);
}

// Through liblhasa, which reads every method and header form that the lhasa tool reads.
bool ReadLzh(std::string_view archive, const std::vector<std::string>& names,
             const ReadLimits& limits, std::vector<RootMember>& members) {
  return ReadLzhRootMembers(archive, names, limits.largestMember, members);
}

bool ReadLzhByPosition(const ArchiveBytes& archive, uint64_t, const std::vector<std::string>& names,
                       const ReadLimits& limits, std::vector<RootMember>& members) {
  return ReadLzhRootMembers(archive, names, limits.largestMember, members);
}

// By our own reader, which reads every method up to deflate64 at a third of libarchive's cost;
// what it does not take (ZIP64, bzip2 or LZMA members, a folder under a wanted name) by
// libarchive from the start, whatever our reader had found.
// Where both decline, or the library takes the archive but leaves a member without a reason, our
// reader's reason for that member stands.
bool ReadZip(std::string_view archive, const std::vector<std::string>& names,
             const ReadLimits& limits, std::vector<RootMember>& members) {
  if (ReadZipRootMembers(archive, names, limits.largestMember, members)) return true;
  std::vector<RootMember> ours = std::move(members);
  members.assign(ours.size(), RootMember{});
  bool read = ReadZipRootMembersWithLibarchive(archive, names, limits.largestMember, members);
  for (size_t i = 0; i < members.size(); ++i)
    if (MemberResult reason = ResultOf(ours[i]);
        reason != MemberResult::kTaken && reason != MemberResult::kNotFound &&
        (!read || ResultOf(members[i]) == MemberResult::kNotFound)) {
      members[i].matches = std::max(members[i].matches, 1);
      members[i].fits = false;
      members[i].result = reason;
    }
  return read;
}

// The archive's `size` bytes by position, into `bytes`; false when it holds more by now, or a
// read failed.
bool ReadWhole(const ArchiveBytes& archive, uint64_t size, std::string& bytes) {
  bytes.resize(size + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    int64_t n = archive(got, bytes.data() + got, bytes.size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return got <= size;
}

// By libarchive, which reads the directory by position; what it declines by our own reader, the
// archive read whole up to the limits' largest.
bool ReadZipByPosition(const ArchiveBytes& archive, uint64_t size,
                       const std::vector<std::string>& names, const ReadLimits& limits,
                       std::vector<RootMember>& members) {
  if (ReadZipRootMembersWithLibarchive(archive, size, names, limits.largestMember, members))
    return true;
  members.assign(members.size(), RootMember{});
  std::string bytes;
  return size <= limits.largestArchive && ReadWhole(archive, size, bytes) &&
         ReadZipRootMembers(bytes, names, limits.largestMember, members);
}

constexpr ArchiveFormat kFormats[] = {
    {"ZIP", "ZIP", IsZipHead, "PKUNZIP ", ReadZip, ReadZipByPosition, &kUnzipTool,
     CarriedRead::kWholeProgram},
    {"ARJ", "ARJ", IsArjHead, "ARJ e ", ReadArj, nullptr, &kArjTool, CarriedRead::kFromFirstPlace},
    {"LZH", "LZH", IsLzhHead, "LHARC e ", ReadLzh, ReadLzhByPosition, &kLhasaTool,
     CarriedRead::kFromEachPlace},
    {"RAR", "RAR", IsRarHead, "", ReadRarRootMembers, nullptr, nullptr,
     CarriedRead::kFromEachPlace},
    {"7Z", ".7Z", Is7zHead, "", Read7zRootMembers, nullptr, nullptr, CarriedRead::kFromEachPlace},
    {"ARC", "ARC", IsArcHead, "", ReadArcRootMembers, nullptr, nullptr,
     CarriedRead::kFromEachPlace},
    // PAK writes ARC's layout
    {"PAK", "PAK", IsArcHead, "", ReadArcRootMembers, nullptr, nullptr,
     CarriedRead::kFromEachPlace},
    {"ZOO", "ZOO", IsZooHead, "", ReadZooRootMembers, nullptr, nullptr,
     CarriedRead::kFromEachPlace},
    {"ACE", "ACE", IsAceHead, "", ReadAceRootMembers, nullptr, nullptr,
     CarriedRead::kFromEachPlace},
    {kProgramFormat, "EXE", CarriesNoSignature, "", nullptr, nullptr, nullptr,
     CarriedRead::kFromEachPlace},
};

}  // namespace

std::span<const ArchiveFormat> ArchiveFormats() { return kFormats; }

std::string FormatNames() {
  std::string names;
  for (const ArchiveFormat& format : kFormats)
    names += (names.empty() ? "" : " ") + std::string(format.name);
  return names;
}

const ArchiveFormat* FindArchiveFormat(std::string_view name) {
  for (const ArchiveFormat& format : kFormats)
    if (EqualsIgnoringCase(format.name, name)) return &format;
  return nullptr;
}

}  // namespace descpull
