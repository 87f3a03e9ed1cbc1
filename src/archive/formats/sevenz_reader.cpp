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
#include "archive/checks/root_member_selection.h"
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

// How far into a solid block a description file over the bound may start and still be decoded
// as far as its lines need, by starts of growing length: each start is decoded again from the
// block's start.
constexpr uint64_t kFarIntoBlock = 1 << 20;

// The entry as the selection sees it: a member of a folder that is no stored one lies in a solid
// stream, what comes before it in its folder decoded first.
ArchiveEntry Listed7zEntry(const SevenZipFile& file, const SevenZipListing& listing) {
  ArchiveEntry listed;
  listed.path = file.path;
  if (!file.plain)
    listed.kind = file.link     ? EntryKind::kLink
                  : file.device ? EntryKind::kDevice
                                : EntryKind::kFolder;
  listed.size = file.size;
  if (!file.empty && file.folder < listing.folders.size() &&
      listing.folders[file.folder].method != kStored)
    listed.solidOffset = file.offset;
  if (file.crc) {
    listed.check = StoredCheck::kCrc32;
    listed.crc = *file.crc;
  }
  return listed;
}

// The members the selection asks for, decoded from our own reading of the header: the members
// wanted from one folder all in one pass from the first one's start to the end of the last of
// them, when the first of them is asked for; what a solid block holds after them is never decoded.
class FolderDecoder {
 public:
  FolderDecoder(std::string_view archive, const SevenZipListing& listing, const ReadLimits& limits,
                const RootMemberSelection& selection)
      : archive_(archive), listing_(listing), limits_(limits), selection_(selection) {}

  DecodedEntry Decode(const EntryRequest& request) {
    const SevenZipFile& file = listing_.files[request.index];
    DecodedEntry decoded;
    if (file.empty) {
      decoded.outcome = EntryDecoded::kWhole;
      return decoded;
    }
    if (file.folder >= listing_.folders.size()) return decoded;
    const SevenZipFolder& folder = listing_.folders[file.folder];
    if (!IsOurMethod(folder)) {  // the library's, which is not given the archive
      decoded.outcome = EntryDecoded::kTooCostly;
      return decoded;
    }
    if (request.description != DescriptionFile::kNone)
      return DescriptionStartOf(folder, file, request.description);
    if (folder.method == kStored) {
      if (file.offset > folder.packedSize || file.size > folder.packedSize - file.offset)
        return decoded;
      decoded.bytes.assign(archive_.substr(folder.packedAt + file.offset, file.size));
      decoded.outcome = EntryDecoded::kWhole;
      return decoded;
    }
    if (span_.folder != file.folder) DecodeSpan(file.folder);
    if (file.offset < span_.from || file.offset + file.size > span_.from + span_.bytes.size()) {
      if (span_.overMemory) decoded.outcome = EntryDecoded::kTooCostly;
      return decoded;
    }
    decoded.bytes = span_.bytes.substr(static_cast<size_t>(file.offset - span_.from), file.size);
    decoded.outcome = EntryDecoded::kWhole;
    return decoded;
  }

 private:
  // The span of the folder from the first member to the end of the last that is asked for
  // whole.
  void DecodeSpan(size_t f) {
    span_ = Span{};
    span_.folder = f;
    uint64_t end = 0;
    for (size_t at = 0; at < listing_.files.size(); ++at) {
      const SevenZipFile& file = listing_.files[at];
      std::optional<EntryRequest> request = selection_.RequestFor(at);
      if (file.empty || file.folder != f || !request ||
          request->description != DescriptionFile::kNone)
        continue;
      span_.from = std::min(span_.from, file.offset);
      end = std::max(end, file.offset + file.size);
    }
    DecodeFolderSpan(archive_, listing_.folders[f], span_.from, end, limits_, span_.bytes,
                     span_.overMemory);
  }

  // A description file over the member bound, from its start: only what its lines need, at most
  // kLargestDescriptionPrefix of it (see DecodeDescriptionStart). One further into its solid
  // block than kFarIntoBlock is decoded once, to the largest start.
  DecodedEntry DescriptionStartOf(const SevenZipFolder& folder, const SevenZipFile& file,
                                  DescriptionFile description) {
    bool overMemory = false;
    auto decode = [&](uint64_t size, std::string& out) {
      if (folder.method != kStored)
        return DecodeFolderSpan(archive_, folder, file.offset, file.offset + size, limits_, out,
                                overMemory);
      if (file.offset > folder.packedSize) return false;
      out.assign(archive_.substr(folder.packedAt + file.offset,
                                 std::min(size, folder.packedSize - file.offset)));
      return out.size() == size;
    };
    DecodedEntry decoded;
    DescriptionStart start;
    if (file.offset <= kFarIntoBlock || folder.method == kStored) {
      start = DecodeDescriptionStart(description, file.size, 0, decode, decoded.bytes);
    } else {
      uint64_t size = std::min(file.size, kLargestDescriptionPrefix + 1);
      bool whole = decode(size, decoded.bytes);
      start = StartOfBoundedDecoding(!whole              ? Decoded::kDamaged
                                     : size == file.size ? Decoded::kWhole
                                                         : Decoded::kTooLarge,
                                     description, decoded.bytes);
    }
    decoded.outcome = OutcomeOfStart(start);
    if (decoded.outcome == EntryDecoded::kDamaged && overMemory)
      decoded.outcome = EntryDecoded::kTooCostly;
    return decoded;
  }

  struct Span {
    size_t folder = SIZE_MAX;
    uint64_t from = UINT64_MAX;
    std::string bytes;
    bool overMemory = false;
  };

  std::string_view archive_;
  const SevenZipListing& listing_;
  const ReadLimits& limits_;
  const RootMemberSelection& selection_;
  Span span_;
};

// The wanted members as the header lists them, decoded here; false, having decided nothing, when
// a wanted one lies in a folder of another method (BCJ, BZip2, encryption), which the library
// reads. The library takes a PPMd model of the memory declared, so where it would decode one
// larger than the limit it is not given the archive, and the members it would have read are too
// costly.
bool ReadListedMembers(std::string_view archive, const SevenZipListing& listing,
                       const std::vector<std::string>& names, const ReadLimits& limits,
                       std::vector<RootMember>& members) {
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
    }
  }
  if (forLibrary && !tooCostlyForLibrary) return false;
  RootMemberSelection selection(names, limits);
  for (size_t at = 0; at < listing.files.size(); ++at)
    selection.Add(at, Listed7zEntry(listing.files[at], listing));
  FolderDecoder decoder(archive, listing, limits, selection);
  selection.Take([&](const EntryRequest& request) { return decoder.Decode(request); }, members);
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
  if (!header.fits) {
    if (header.tooLarge) RefuseListing(members);
    return false;
  }
  std::optional<std::vector<size_t>> endingIn;
  if (header.plain) {
    bool tooMany = false;
    std::optional<SevenZipListing> listing =
        List7zFiles(archive, *header.plain, limits.listedEntries, tooMany);
    if (tooMany) {
      RefuseListing(members);
      return false;
    }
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
