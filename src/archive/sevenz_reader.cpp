#include "archive/sevenz_reader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "archive/crc32.h"
#include "archive/decoded.h"
#include "archive/description_prefix.h"
#include "archive/libarchive_reader.h"
#include "archive/ppmd7.h"
#include "archive/self_extractor.h"
#include "archive/sevenz_header.h"
#include "archive/stored_fields.h"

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
  constexpr int kRawDeflate = -15;  // a 32 KiB window, no zlib header
  z_stream stream{};
  if (inflateInit2(&stream, kRawDeflate) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(std::min<size_t>(packed.size(), UINT32_MAX));
  int status = Z_OK;
  bool whole = DecodeSpan(from, end, bytes, [&](char* out, size_t room) -> size_t {
    if (status != Z_OK) return 0;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return 0;
    return room - stream.avail_out;
  });
  inflateEnd(&stream);
  return whole;
}

// The member's bytes from its folder, decoded from the folder's start up to the member's end and
// no further, within `largest` bytes.
Decoded DecodeMember(std::string_view archive, const SevenZipFolder& folder,
                     const SevenZipFile& file, uint64_t largest, std::string& bytes) {
  uint64_t wanted = std::min(file.size, largest + 1);
  if (folder.method == kStored) {
    if (file.offset > folder.packedSize || wanted > folder.packedSize - file.offset)
      return Decoded::kDamaged;
    bytes.assign(archive.substr(folder.packedAt + file.offset, wanted));
    return wanted > largest ? Decoded::kTooLarge : Decoded::kWhole;
  }
  if (folder.method == kDeflate) {
    if (!InflateSpan(archive.substr(folder.packedAt, folder.packedSize), file.offset,
                     file.offset + wanted, bytes))
      return Decoded::kDamaged;
    return wanted > largest ? Decoded::kTooLarge : Decoded::kWhole;
  }
  if (folder.method == kPpmd) {
    if (!DecodePpmd7(archive.substr(folder.packedAt, folder.packedSize), folder.properties,
                     file.offset, file.offset + wanted, bytes))
      return Decoded::kDamaged;
    return wanted > largest ? Decoded::kTooLarge : Decoded::kWhole;
  }
  lzma_filter filters[2] = {
      {folder.method == kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
      {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* properties = reinterpret_cast<const uint8_t*>(folder.properties.data());
  if (lzma_properties_decode(&filters[0], nullptr, properties, folder.properties.size()) != LZMA_OK)
    return Decoded::kDamaged;
  // No distance reaches back past what is decoded, so the dictionary need not be larger than
  // that: the one declared may be far larger.
  uint64_t end = file.offset + wanted;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size =
      static_cast<uint32_t>(std::clamp<uint64_t>(end, LZMA_DICT_SIZE_MIN, options->dict_size));
  lzma_stream decoder = LZMA_STREAM_INIT;
  lzma_ret started = lzma_raw_decoder(&decoder, filters);
  free(options);
  if (started != LZMA_OK) return Decoded::kDamaged;
  decoder.next_in = reinterpret_cast<const uint8_t*>(archive.data() + folder.packedAt);
  decoder.avail_in = static_cast<size_t>(folder.packedSize);
  std::string step(kDecodeStep, '\0');
  uint64_t produced = 0;
  lzma_ret decoded = LZMA_OK;
  while (produced < end && decoded == LZMA_OK) {
    decoder.next_out = reinterpret_cast<uint8_t*>(step.data());
    decoder.avail_out = static_cast<size_t>(std::min<uint64_t>(step.size(), end - produced));
    decoded = lzma_code(&decoder, LZMA_FINISH);
    size_t got = static_cast<size_t>(decoder.next_out - reinterpret_cast<uint8_t*>(step.data()));
    uint64_t from = std::max(produced, file.offset);
    if (produced + got > from)
      bytes.append(step, static_cast<size_t>(from - produced),
                   static_cast<size_t>(produced + got - from));
    produced += got;
    if (got == 0 && decoded == LZMA_OK) break;
  }
  lzma_end(&decoder);
  if (produced < end) return Decoded::kDamaged;
  return wanted > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

// How far into a solid block a description file over the bound may start and still be decoded
// as far as its lines need, by starts of growing length.
constexpr uint64_t kFarIntoBlock = 1 << 20;

// The wanted members as the header lists them, decoded here; false, having decided nothing, when
// a wanted one lies in a folder of another method (BCJ, BZip2, encryption), which
// the library reads.
bool ReadListedMembers(std::string_view archive, const SevenZipListing& listing,
                       const std::vector<std::string>& names, uint64_t largestMember,
                       std::vector<RootMember>& members) {
  for (const SevenZipFile& file : listing.files)
    for (const std::string& name : names)
      if (NamesRootMember(file.path, name) && file.plain && !file.empty &&
          (file.folder >= listing.folders.size() || !IsOurMethod(listing.folders[file.folder])))
        return false;
  for (const SevenZipFile& file : listing.files) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (!NamesRootMember(file.path, names[i])) continue;
      RootMember& member = members[i];
      if (++member.matches > 1) {
        member.fits = false;
        member.bytes.clear();
        continue;
      }
      if (!file.plain) continue;
      if (file.empty) {
        member.fits = true;
        continue;
      }
      if (file.offset > kLargestPassedOver) continue;
      DescriptionFile description = DescriptionFileNamed(names[i]);
      if (file.size > largestMember && description != DescriptionFile::kNone) {
        // Only the start that its lines need. Each longer start is decoded again from the start
        // of the block, so a member that lies far into a solid block is decoded once, up to the
        // largest prefix.
        auto decode = [&](uint64_t size, std::string& out) {
          Decoded first = DecodeMember(archive, listing.folders[file.folder], file, size, out);
          if (first == Decoded::kTooLarge) out.resize(static_cast<size_t>(size));
          return first == Decoded::kWhole || first == Decoded::kTooLarge;
        };
        DescriptionStart start =
            file.offset <= kFarIntoBlock
                ? DecodeDescriptionStart(description, file.size, 0, decode, member.bytes)
                : StartOfBoundedDecoding(DecodeMember(archive, listing.folders[file.folder], file,
                                                      kLargestDescriptionPrefix, member.bytes),
                                         description, member.bytes);
        member.readInPart = start == DescriptionStart::kInPart;
        member.fits = member.readInPart || (start == DescriptionStart::kWhole &&
                                            (!file.crc || Crc32(member.bytes) == *file.crc));
        if (!member.fits) member.bytes.clear();
        continue;
      }
      Decoded decoded =
          DecodeMember(archive, listing.folders[file.folder], file, largestMember, member.bytes);
      member.fits = decoded == Decoded::kWhole && (!file.crc || Crc32(member.bytes) == *file.crc);
      if (!member.fits) member.bytes.clear();
    }
  }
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
                       uint64_t largestMember, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  archive = ArchiveAfterStub(archive, kSignature, Is7zStart);
  SevenZipHeader header = Read7zHeader(archive);
  if (!header.fits) return false;
  std::optional<std::vector<size_t>> endingIn;
  if (header.plain) {
    std::optional<SevenZipListing> listing = List7zFiles(archive, *header.plain);
    if (listing && ReadListedMembers(archive, *listing, names, largestMember, members)) return true;
    endingIn.emplace();
    for (const std::string& name : names)
      endingIn->push_back(CountNamesEndingIn(*header.plain, name));
  }
  return ReadRootMembersWithLibarchive(LibarchiveFormat::k7z, archive, names, largestMember,
                                       members, endingIn);
}

}  // namespace descpull
