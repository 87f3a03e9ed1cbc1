#include "archive/formats/sevenz_reader.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "archive/checks/crc32.h"
#include "archive/checks/decoded.h"
#include "archive/checks/description_prefix.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/ppmd7.h"
#include "archive/codecs/zlib_inflate.h"
#include "archive/formats/archive_after_stub.h"
#include "archive/formats/libarchive_reader.h"
#include "archive/formats/sevenz_header.h"

namespace descpull {
namespace {

constexpr std::string_view kStored("\x00", 1);
constexpr std::string_view kLzma("\x03\x01\x01", 3);
constexpr std::string_view kLzma2("\x21", 1);
constexpr std::string_view kPpmd("\x03\x04\x01", 3);
constexpr std::string_view kDeflate("\x04\x01\x08", 3);
constexpr size_t kPpmdPropertiesSize = 5;
constexpr size_t kDecodeStep = 1 << 16;

bool IsOurMethod(const SevenZipFolder& folder) {
  return folder.method == kStored || folder.method == kLzma || folder.method == kLzma2 ||
         folder.method == kDeflate ||
         (folder.method == kPpmd && folder.properties.size() == kPpmdPropertiesSize);
}

// Appends the bytes from `from` to `end` of the output that `step` makes in turn into a buffer
// of kDecodeStep bytes, given the room left and returning how much it made; false when the
// output ends before `end`.
template <typename Step>
bool DecodeSpan(uint64_t from, uint64_t end, std::string& bytes, Step step) {
  std::string buffer(kDecodeStep, '\0');
  uint64_t produced = 0;
  while (produced < end) {
    size_t room = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - produced));
    size_t got = step(buffer.data(), room);
    if (got == 0) return false;
    uint64_t start = std::max(produced, from);
    if (produced + got > start)
      bytes.append(buffer, static_cast<size_t>(start - produced),
                   static_cast<size_t>(produced + got - start));
    produced += got;
  }
  return true;
}

// A raw deflate stream, as 7-Zip's Deflate coder writes it, decoded by zlib.
bool InflateSpan(std::string_view packed, uint64_t from, uint64_t end, std::string& bytes) {
  ZlibInflate zlib(packed);
  InflateStep step = InflateStep::kMore;
  return DecodeSpan(from, end, bytes, [&](char* out, size_t room) -> size_t {
    if (step != InflateStep::kMore) return 0;
    step = zlib.Next(out, room);
    return step == InflateStep::kFailed ? 0 : zlib.written();
  });
}

// The folder's unpacked bytes from `from` up to `end`, appended to `bytes` as they are decoded:
// fewer when the stream is damaged or ends first (then false), or when a PPMd model would need
// more memory than the limit (then `overMemory` is set too). The dictionary or model takes no
// more memory than `end` bytes can use, nor more than the limit.
bool DecodeFolderSpan(std::string_view archive, const SevenZipFolder& folder, uint64_t from,
                      uint64_t end, const ReadLimits& limits, std::string& bytes,
                      bool& overMemory) {
  std::string_view packed = archive.substr(folder.packedAt, folder.packedSize);
  if (folder.method == kDeflate) return InflateSpan(packed, from, end, bytes);
  if (folder.method == kPpmd) {
    PpmdDecoded decoded =
        DecodePpmd7(packed, folder.properties, from, end, limits.decoderMemory, bytes);
    overMemory = decoded == PpmdDecoded::kOverMemory;
    return decoded == PpmdDecoded::kWhole;
  }
  lzma_filter filters[2] = {
      {folder.method == kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
      {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* properties = reinterpret_cast<const uint8_t*>(folder.properties.data());
  if (lzma_properties_decode(&filters[0], nullptr, properties, folder.properties.size()) != LZMA_OK)
    return false;
  // No distance reaches back past what is decoded, so the dictionary need not be larger than
  // that: the one declared may be far larger.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(
      std::min(end, limits.decoderMemory), LZMA_DICT_SIZE_MIN, options->dict_size));
  lzma_stream decoder = LZMA_STREAM_INIT;
  lzma_ret started = lzma_raw_decoder(&decoder, filters);
  free(options);
  if (started != LZMA_OK) return false;
  decoder.next_in = reinterpret_cast<const uint8_t*>(packed.data());
  decoder.avail_in = packed.size();
  lzma_ret decoded = LZMA_OK;
  bool whole = DecodeSpan(from, end, bytes, [&](char* out, size_t room) -> size_t {
    if (decoded != LZMA_OK) return 0;
    decoder.next_out = reinterpret_cast<uint8_t*>(out);
    decoder.avail_out = room;
    decoded = lzma_code(&decoder, LZMA_FINISH);
    return room - decoder.avail_out;
  });
  lzma_end(&decoder);
  return whole;
}

// A wanted member in a folder that is decoded, and where its result goes.
struct WantedInFolder {
  const SevenZipFile* file;
  RootMember* member;
};

// The members wanted from one folder that is decoded, all in one pass from the folder's start to
// the end of the last of them: what a solid block holds after them is never decoded.
void ReadFolderMembers(std::string_view archive, const SevenZipFolder& folder,
                       const std::vector<WantedInFolder>& wanted, const ReadLimits& limits) {
  uint64_t from = UINT64_MAX, end = 0;
  for (const WantedInFolder& one : wanted) {
    from = std::min(from, one.file->offset);
    end = std::max(end, one.file->offset + std::min(one.file->size, limits.largestMember + 1));
  }
  std::string span;
  bool overMemory = false;
  DecodeFolderSpan(archive, folder, from, end, limits, span, overMemory);
  uint64_t decodedTo = from + span.size();
  for (const WantedInFolder& one : wanted) {
    uint64_t size = std::min(one.file->size, limits.largestMember + 1);
    RootMember& member = *one.member;
    member.result = MemberResult::kDamaged;
    if (one.file->offset + size > decodedTo) {
      if (overMemory) member.result = MemberResult::kTooCostly;
      continue;
    }
    member.bytes = span.substr(static_cast<size_t>(one.file->offset - from), size);
    member.fits =
        size <= limits.largestMember && (!one.file->crc || Crc32(member.bytes) == *one.file->crc);
    if (size > limits.largestMember) member.result = MemberResult::kTooLarge;
    if (!member.fits) member.bytes.clear();
  }
}

// A member of a stored folder, which costs nothing to pass over.
void ReadStoredMember(std::string_view archive, const SevenZipFolder& folder,
                      const SevenZipFile& file, uint64_t largestMember, RootMember& member) {
  uint64_t size = std::min(file.size, largestMember + 1);
  member.result = MemberResult::kDamaged;
  if (file.offset > folder.packedSize || size > folder.packedSize - file.offset) return;
  member.bytes.assign(archive.substr(folder.packedAt + file.offset, size));
  member.fits = size <= largestMember && (!file.crc || Crc32(member.bytes) == *file.crc);
  if (size > largestMember) member.result = MemberResult::kTooLarge;
  if (!member.fits) member.bytes.clear();
}

// How far into a solid block a description file over the bound may start and still be decoded
// as far as its lines need, by starts of growing length: each start is decoded again from the
// block's start.
constexpr uint64_t kFarIntoBlock = 1 << 20;

// A description file over the member bound, from its start: only what its lines need, at most
// kLargestDescriptionPrefix of it (see DecodeDescriptionStart). One further into its solid block
// than kFarIntoBlock is decoded once, to the largest start.
void ReadDescriptionStart(std::string_view archive, const SevenZipFolder& folder,
                          const SevenZipFile& file, DescriptionFile description,
                          const ReadLimits& limits, RootMember& member) {
  bool overMemory = false;
  auto decode = [&](uint64_t size, std::string& out) {
    if (folder.method != kStored)
      return DecodeFolderSpan(archive, folder, file.offset, file.offset + size, limits, out,
                              overMemory);
    if (file.offset > folder.packedSize) return false;
    out.assign(archive.substr(folder.packedAt + file.offset,
                              std::min(size, folder.packedSize - file.offset)));
    return out.size() == size;
  };
  DescriptionStart start;
  if (file.offset <= kFarIntoBlock || folder.method == kStored) {
    start = DecodeDescriptionStart(description, file.size, 0, decode, member.bytes);
  } else {
    uint64_t size = std::min(file.size, kLargestDescriptionPrefix + 1);
    bool whole = decode(size, member.bytes);
    start = StartOfBoundedDecoding(!whole              ? Decoded::kDamaged
                                   : size == file.size ? Decoded::kWhole
                                                       : Decoded::kTooLarge,
                                   description, member.bytes);
  }
  TakeDescriptionStart(
      start, [&] { return !file.crc || Crc32(member.bytes) == *file.crc; }, member);
  member.result = overMemory ? MemberResult::kTooCostly : MemberResult::kDamaged;
}

// The wanted members as the header lists them, decoded here; false, having decided nothing, when
// a wanted one lies in a folder of another method (BCJ, BZip2, encryption), which the library
// reads. A name matched twice takes neither member; one that lies further into its solid block
// than the limit passes over is not decoded, and says so. The library takes a PPMd model of the
// memory declared, so where it would decode one larger than the limit it is not given the
// archive, and the members it would have read are too costly.
bool ReadListedMembers(std::string_view archive, const SevenZipListing& listing,
                       const std::vector<std::string>& names, const ReadLimits& limits,
                       std::vector<RootMember>& members) {
  std::vector<const SevenZipFile*> found(names.size(), nullptr);
  bool forLibrary = false, tooCostlyForLibrary = false;
  for (const SevenZipFile& file : listing.files) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (!NamesRootMember(file.path, names[i])) continue;
      if (file.plain && !file.empty &&
          (file.folder >= listing.folders.size() || !IsOurMethod(listing.folders[file.folder]))) {
        forLibrary = true;
        const SevenZipFolder* folder =
            file.folder < listing.folders.size() ? &listing.folders[file.folder] : nullptr;
        tooCostlyForLibrary = tooCostlyForLibrary || (folder && !folder->encrypted &&
                                                      folder->ppmdMemory > limits.decoderMemory);
      }
      if (++members[i].matches == 1) found[i] = &file;
    }
  }
  if (forLibrary && !tooCostlyForLibrary) return false;
  std::vector<std::vector<WantedInFolder>> byFolder(listing.folders.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const SevenZipFile* file = found[i];
    if (members[i].matches > 1) members[i].result = MemberResult::kTwice;
    if (members[i].matches != 1) continue;
    if (!file->plain) {
      members[i].result = file->link     ? MemberResult::kLink
                          : file->device ? MemberResult::kDevice
                                         : MemberResult::kFolder;
      continue;
    }
    if (file->empty) {
      members[i].fits = true;
      continue;
    }
    if (file->folder >= listing.folders.size()) {
      members[i].result = MemberResult::kDamaged;
      continue;
    }
    const SevenZipFolder& folder = listing.folders[file->folder];
    DescriptionFile description = DescriptionFileNamed(names[i]);
    bool descriptionOver =
        file->size > limits.largestMember && description != DescriptionFile::kNone;
    if (!IsOurMethod(folder)) {  // the library's, which is not given the archive
      members[i].result = MemberResult::kTooCostly;
    } else if (descriptionOver &&
               (folder.method == kStored || file->offset <= limits.solidPassOver)) {
      ReadDescriptionStart(archive, folder, *file, description, limits, members[i]);
    } else if (folder.method == kStored) {
      ReadStoredMember(archive, folder, *file, limits.largestMember, members[i]);
    } else if (file->offset > limits.solidPassOver) {
      members[i].result = MemberResult::kTooFarIn;
    } else {
      byFolder[file->folder].push_back({file, &members[i]});
    }
  }
  for (size_t f = 0; f < byFolder.size(); ++f)
    if (!byFolder[f].empty()) ReadFolderMembers(archive, listing.folders[f], byFolder[f], limits);
  return true;
}

constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C";

// The signature and a start header whose CRC checks: 7-Zip's program stubs hold no such header.
bool Is7zStart(std::string_view rest) {
  constexpr size_t kStartHeaderCrcAt = 8, kStartHeaderAt = 12, kStartHeaderSize = 20;
  return Is7zHead(rest) && rest.size() >= kStartHeaderAt + kStartHeaderSize &&
         Crc32(rest.substr(kStartHeaderAt, kStartHeaderSize)) == Le32(rest, kStartHeaderCrcAt);
}

}  // namespace

bool Is7zHead(std::string_view head) { return head.substr(0, kSignature.size()) == kSignature; }

// A solid block is decoded up to the last member read, so the header's names tell where the
// reading can stop, sparing the decoding of the members after the description.
bool Read7zRootMembers(std::string_view archive, const std::vector<std::string>& names,
                       const ReadLimits& limits, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  archive = ArchiveAfterStub(archive, kSignature, Is7zStart);
  std::string unpacked;
  SevenZipHeader header = Read7zHeader(archive, limits, unpacked);
  if (!header.fits) return false;
  std::optional<std::vector<size_t>> endingIn;
  if (header.plain) {
    bool tooMany = false;
    std::optional<SevenZipListing> listing =
        List7zFiles(archive, *header.plain, limits.listedEntries, tooMany);
    if (tooMany) return false;
    if (listing && ReadListedMembers(archive, *listing, names, limits, members)) return true;
    endingIn.emplace();
    for (const std::string& name : names)
      endingIn->push_back(CountNamesEndingIn(*header.plain, name));
  }
  // Counted as solid: the library decodes what it passes over in a folder of several members.
  return ReadRootMembersWithLibarchive(LibarchiveFormat::k7z, archive, names, limits, true, members,
                                       endingIn);
}

}  // namespace descpull
