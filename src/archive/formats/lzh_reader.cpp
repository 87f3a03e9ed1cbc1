#include "archive/formats/lzh_reader.h"

#include <lhasa.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "archive/checks/crc16.h"
#include "archive/checks/description_prefix.h"
#include "archive/checks/packed_bound.h"
#include "archive/checks/root_member_selection.h"
#include "archive/codecs/lha_decode.h"
#include "archive/codecs/lharc_decode.h"

namespace descpull {
namespace {

constexpr size_t kReadBlock = 16384;

// The library's view of an ArchiveBytes: a stream read from the start, skipped forwards.
struct Stream {
  const ArchiveBytes& bytes;
  uint64_t at = 0;
  bool failed = false;
};

// The library takes a short read for the end, so this reads on until the buffer is full.
int ReadStream(void* handle, void* buffer, size_t size) {
  Stream& stream = *static_cast<Stream*>(handle);
  size = std::min(size, static_cast<size_t>(INT_MAX));
  size_t filled = 0;
  while (filled < size) {
    int64_t got = stream.bytes(stream.at, static_cast<char*>(buffer) + filled, size - filled);
    if (got < 0) {
      stream.failed = true;
      return -1;
    }
    if (got == 0) break;
    stream.at += static_cast<uint64_t>(got);
    filled += static_cast<size_t>(got);
  }
  return static_cast<int>(filled);
}

// Past the end is no failure, as a seek past the end of a file is none: the next header read
// finds the end instead.
int SkipStream(void* handle, size_t size) {
  Stream& stream = *static_cast<Stream*>(handle);
  stream.at = size > UINT64_MAX - stream.at ? UINT64_MAX : stream.at + size;
  return 1;
}

const LHAInputStreamType kStreamType = {ReadStream, SkipStream, nullptr};

using OwnDecoder = Decoded (*)(std::string_view packed, size_t size, std::string& out);

// The methods decoded by our own decoders, which read their codes by table (or, for -lh1-, walk
// the adaptive tree on 64 bits at hand) where the library reads them a bit at a time through
// its callbacks: -lh5- to -lh7- by the scheme ARJ shares, LHarc's -lh1- and LArc's
// -lz5-. Not for a member from a Macintosh, whose MacBinary header the library strips.
OwnDecoder OwnMethod(const LHAFileHeader& header) {
  if (header.os_type == LHA_OS_TYPE_MACOS) return nullptr;
  static constexpr std::pair<const char*, OwnDecoder> kMethods[] = {
      {"-lh5-", [](std::string_view p, size_t s,
                   std::string& o) { return DecodeLha(p, LhaForm::kLh5, s, o); }},
      {"-lh6-", [](std::string_view p, size_t s,
                   std::string& o) { return DecodeLha(p, LhaForm::kLh6, s, o); }},
      {"-lh7-", [](std::string_view p, size_t s,
                   std::string& o) { return DecodeLha(p, LhaForm::kLh7, s, o); }},
      {"-lh1-", DecodeLh1},
      {"-lz5-", DecodeLz5}};
  for (const auto& [name, decoder] : kMethods)
    if (std::strcmp(header.compress_method, name) == 0) return decoder;
  return nullptr;
}

// The member's packed bytes, which follow its header: no more than a member of its length can
// need, and one byte more to show that there are more. False when reading failed.
bool ReadPacked(Stream& stream, const LHAFileHeader& header, std::string& packed) {
  uint64_t most = MostPackedBytes(header.length) + 1;
  packed.resize(static_cast<size_t>(std::min<uint64_t>(header.compressed_length, most)));
  size_t filled = 0;
  while (filled < packed.size()) {
    int64_t got = stream.bytes(stream.at + filled, packed.data() + filled, packed.size() - filled);
    if (got < 0) {
      stream.failed = true;
      return false;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  packed.resize(filled);
  return true;
}

// The current member's bytes, up to one byte past the bound, checked as the tool checks them on
// extraction: the library decodes no more than the stored length, so a short stream shows as a
// short member. A description file over the bound goes on as far as its lines need.
void Decode(Stream& stream, LHAReader* reader, LHAFileHeader* header, uint64_t largestMember,
            DescriptionFile description, LzhMember& member) {
  if (lha_decoder_for_name(header->compress_method) == nullptr) {
    member.methodUnknown = true;  // the tool, of this same library, fails it too
    return;
  }
  if (OwnDecoder decode = OwnMethod(*header); decode && header->length <= largestMember) {
    std::string packed;
    if (!ReadPacked(stream, *header, packed)) return;
    Decoded decoded = decode(packed, header->length, member.bytes);
    member.checked = decoded == Decoded::kWhole && Crc16(member.bytes) == header->crc;
    member.tooLarge = decoded == Decoded::kTooLong;
    if (!member.checked) member.bytes.clear();
    return;
  }
  uint16_t crc = 0;
  uint64_t decoded = 0;
  char block[kReadBlock];
  bool over = header->length > largestMember && description != DescriptionFile::kNone;
  std::string start;
  DescriptionPrefix prefix(description, start);
  while (over ? !member.readInPart : member.bytes.size() <= largestMember) {
    size_t got = lha_reader_read(reader, block, sizeof block);
    if (got == 0) break;
    crc = Crc16(std::string_view(block, got), crc);
    decoded += got;
    if (over)
      member.readInPart = !prefix.Take(std::string_view(block, got));
    else
      member.bytes.append(block, got);
  }
  if (over) member.bytes = std::move(start);
  member.tooLarge = !over && member.bytes.size() > largestMember;
  member.checked =
      !member.tooLarge && !member.readInPart && decoded == header->length && crc == header->crc;
}

// What is to be decoded of a header's plain file: nothing, or its bytes as Decode takes them
// (whole within the bound, or a description file's start).
using DecodeChoice =
    std::function<std::optional<DescriptionFile>(const LzhMember&, LHAFileHeader&)>;

// Each header in turn: `choose` sees it undecoded, `take` sees the ones it chose, plain files
// decoded, and stops the reading by returning false. False when reading failed or was stopped.
// `anyHeader` tells whether a header was found at all: none is no LZH archive, or one the library
// cannot read from its start, of which the tool extracts nothing either.
bool ReadHeaders(const ArchiveBytes& archive, uint64_t largestMember, const DecodeChoice& choose,
                 const std::function<bool(const LzhMember&)>& take, bool& anyHeader) {
  Stream stream{archive};
  LHAInputStream* input = lha_input_stream_new(&kStreamType, &stream);
  if (input == nullptr) return false;
  LHAReader* reader = lha_reader_new(input);
  if (reader == nullptr) {
    lha_input_stream_free(input);
    return false;
  }
  // Plain: every header once, no folder handed out again after its contents.
  lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
  bool stopped = false;
  anyHeader = false;
  while (LHAFileHeader* header = lha_reader_next_file(reader)) {
    anyHeader = true;
    LzhMember member;
    if (header->path != nullptr) member.path = header->path;
    if (header->filename != nullptr) member.path += header->filename;
    // The library drops "./" and "../" from a path but keeps the path, so a folder part shows.
    member.inFolder = header->path != nullptr;
    member.plainFile = std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) != 0;
    member.folder = !member.plainFile && header->filename == nullptr;
    // The tool leaves a member with no stored time at the time of its extraction.
    if (header->timestamp != 0)
      member.modified = timespec{static_cast<time_t>(header->timestamp), 0};
    std::optional<DescriptionFile> chosen = choose(member, *header);
    if (!chosen) continue;
    if (member.plainFile) Decode(stream, reader, header, largestMember, *chosen, member);
    if (!take(member)) {
      stopped = true;
      break;
    }
  }
  lha_reader_free(reader);
  lha_input_stream_free(input);
  return !stopped && !stream.failed;
}

// The header as the selection sees it, its path kept in `path`. A folder entry's path is the
// folder's, ending in '/'; one under a name is a link (lhasa makes a link of it). A folder part
// that the library dropped ("./", "../") still keeps the member from the root. The library checks
// what it decodes as the tool does.
ArchiveEntry ListedLzhEntry(const LzhMember& member, LHAFileHeader& header, std::string& path) {
  path = member.path;
  if (member.inFolder && !member.folder && header.path[0] == '\0') path.insert(0, "./");
  ArchiveEntry listed;
  listed.path = path;
  listed.kind = member.folder      ? EntryKind::kFolder
                : member.plainFile ? EntryKind::kFile
                                   : EntryKind::kLink;
  listed.size = header.length;
  listed.knownMethod = lha_decoder_for_name(header.compress_method) != nullptr;
  return listed;
}

// What the selection is given of a decoded plain file.
DecodedEntry DecodedOf(const LzhMember& member) {
  DecodedEntry decoded;
  decoded.outcome = member.checked      ? EntryDecoded::kWhole
                    : member.readInPart ? EntryDecoded::kInPart
                    : member.tooLarge   ? EntryDecoded::kTooLong
                                        : EntryDecoded::kDamaged;
  if (member.checked || member.readInPart) decoded.bytes = member.bytes;
  decoded.modified = member.modified;
  return decoded;
}

ArchiveBytes InMemory(std::string_view archive) {
  return [archive](uint64_t offset, char* buffer, size_t size) -> int64_t {
    if (offset >= archive.size()) return 0;
    size_t got = std::min(size, archive.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, archive.data() + offset, got);
    return static_cast<int64_t>(got);
  };
}

}  // namespace

bool ReadLzhRootMembers(const ArchiveBytes& archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members) {
  ReadLimits limits;
  limits.largestMember = largestMember;
  RootMemberSelection selection(names, limits);
  // The library reads the archive once, in order: what the selection will ask for is decoded as
  // the listing passes it.
  std::vector<std::pair<size_t, DecodedEntry>> decoded;
  size_t index = 0;
  std::string path;
  auto choose = [&](const LzhMember& member,
                    LHAFileHeader& header) -> std::optional<DescriptionFile> {
    size_t at = index++;
    if (!selection.Add(at, ListedLzhEntry(member, header, path))) return std::nullopt;
    std::optional<EntryRequest> request = selection.RequestFor(at);
    if (!request) return std::nullopt;
    decoded.push_back({at, {}});
    return request->description;
  };
  auto take = [&](const LzhMember& member) {
    decoded.back().second = DecodedOf(member);
    return true;
  };
  bool anyHeader = false;
  bool read = ReadHeaders(archive, largestMember, choose, take, anyHeader);
  selection.Take(
      [&](const EntryRequest& request) {
        return std::move(std::find_if(decoded.begin(), decoded.end(), [&](const auto& entry) {
                           return entry.first == request.index;
                         })->second);
      },
      members);
  // A damaged member or a second one for a name goes to the tool with its reason, which the log
  // gives should the tool not take the member either.
  return read && std::none_of(members.begin(), members.end(), [](const RootMember& member) {
           return member.result == MemberResult::kTwice || member.result == MemberResult::kDamaged;
         });
}

bool ReadLzhRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        uint64_t largestMember, std::vector<RootMember>& members) {
  return ReadLzhRootMembers(InMemory(archive), names, largestMember, members);
}

bool VisitLzhMembers(std::string_view archive, uint64_t largestMember,
                     const std::function<void(const LzhMember&)>& visit) {
  bool anyHeader = false;
  bool read = ReadHeaders(
      InMemory(archive), largestMember,
      [](const LzhMember&, LHAFileHeader&) { return DescriptionFile::kNone; },
      [&](const LzhMember& member) {
        visit(member);
        return true;
      },
      anyHeader);
  return read && anyHeader;
}

}  // namespace descpull
