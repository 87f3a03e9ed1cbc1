#include "archive/formats/sevenz_header.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "archive/checks/crc32.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/stored_fields.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C";

// The start header: signature, version, its CRC, then where the header is (after this), its
// size and CRC.
constexpr size_t kStartHeaderSize = 32;
constexpr size_t kStartHeaderCrcAt = 8;
constexpr size_t kNextHeaderAt = 12;

// Property ids of a header.
constexpr uint8_t kEnd = 0x00;
constexpr uint8_t kPackInfo = 0x06;
constexpr uint8_t kUnpackInfo = 0x07;
constexpr uint8_t kSize = 0x09;
constexpr uint8_t kCrc = 0x0A;
constexpr uint8_t kFolder = 0x0B;
constexpr uint8_t kCodersUnpackSize = 0x0C;
constexpr uint8_t kEncodedHeader = 0x17;
constexpr uint8_t kHeader = 0x01;
constexpr uint8_t kMainStreamsInfo = 0x04;
constexpr uint8_t kFilesInfo = 0x05;
constexpr uint8_t kSubStreamsInfo = 0x08;
constexpr uint8_t kNumUnpackStream = 0x0D;
constexpr uint8_t kEmptyStream = 0x0E;
constexpr uint8_t kEmptyFile = 0x0F;
constexpr uint8_t kNames = 0x11;
constexpr uint8_t kAttributes = 0x15;

constexpr uint64_t kMostStreams = 64;  // of one coder; 7-Zip's have at most four
constexpr std::string_view kLzmaMethod("\x03\x01\x01", 3);
constexpr std::string_view kPpmdMethod("\x03\x04\x01", 3);
constexpr std::string_view kAesMethod("\x06\xF1\x07\x01", 4);
constexpr size_t kPpmdPropertiesSize = 5;  // the order, then the model's memory

// Windows attributes, and the Unix mode 7-Zip keeps in their upper half.
constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr uint32_t kUnixExtension = 0x8000;
constexpr uint32_t kUnixTypeBits = 0xF000;
constexpr uint32_t kUnixRegular = 0x8000;
constexpr uint32_t kUnixFolder = 0x4000, kUnixLink = 0xA000;

// The fields of a header in order; any read past its end fails the whole reading.
class HeaderFields {
 public:
  explicit HeaderFields(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }

  uint8_t Byte() {
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  // 7-Zip's numbers: the leading one bits of the first byte count the bytes that follow.
  uint64_t Number() {
    uint8_t first = Byte();
    uint64_t value = 0;
    int extra = 0;
    for (uint8_t mask = 0x80; extra < 8 && (first & mask) != 0; mask >>= 1) ++extra;
    for (int i = 0; i < extra; ++i) value |= static_cast<uint64_t>(Byte()) << (8 * i);
    if (extra < 8) value |= static_cast<uint64_t>(first & (0xFF >> (extra + 1))) << (8 * extra);
    return value;
  }
  std::string_view Take(uint64_t count) {
    if (count > bytes_.size() - at_) {
      ok_ = false;
      at_ = bytes_.size();
      return {};
    }
    at_ += static_cast<size_t>(count);
    return bytes_.substr(at_ - static_cast<size_t>(count), static_cast<size_t>(count));
  }
  void Skip(uint64_t count) { Take(count); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A packed header's one stream, where it is one stream packed by LZMA alone.
struct PackedStream {
  uint64_t position = 0;  // after the start header
  uint64_t size = 0;
  std::string_view properties;
  uint64_t unpackedSize = 0;
};

// Every size that the streams of a packed header unpack to is at most `largest`, else `tooLarge`
// is set; `stream` is set when the header is packed as 7-Zip packs it.
bool PackedHeaderFits(HeaderFields& fields, uint64_t largest, std::optional<PackedStream>& stream,
                      bool& tooLarge) {
  PackedStream one;
  uint64_t streams = 0;
  bool lzmaAlone = true;
  uint8_t id = fields.Byte();
  if (id == kPackInfo) {
    one.position = fields.Number();
    streams = fields.Number();
    while (fields.ok() && (id = fields.Byte()) != kEnd) {
      if (id == kSize) {
        for (uint64_t i = 0; i < streams && fields.ok(); ++i) one.size = fields.Number();
      } else if (id == kCrc && fields.Byte() != 0) {
        fields.Skip(4 * streams);
      } else {
        return false;  // CRCs of only some streams, or what no packed header holds
      }
    }
    id = fields.Byte();
  }
  if (id != kUnpackInfo || fields.Byte() != kFolder) return false;
  uint64_t folders = fields.Number();
  if (fields.Byte() != 0) return false;  // folders kept elsewhere: no header does that
  uint64_t outputs = 0;
  lzmaAlone = lzmaAlone && folders == 1 && streams == 1;
  for (uint64_t folder = 0; folder < folders && fields.ok(); ++folder) {
    uint64_t coders = fields.Number();
    lzmaAlone = lzmaAlone && coders == 1;
    uint64_t inputs = 0, folderOutputs = 0;
    for (uint64_t coder = 0; coder < coders && fields.ok(); ++coder) {
      uint8_t flags = fields.Byte();
      std::string_view method = fields.Take(flags & 0x0F);
      bool complex = (flags & 0x10) != 0;
      uint64_t in = complex ? fields.Number() : 1;
      uint64_t out = complex ? fields.Number() : 1;
      std::string_view properties = (flags & 0x20) != 0 ? fields.Take(fields.Number()) : "";
      lzmaAlone = lzmaAlone && !complex && method == kLzmaMethod;
      one.properties = properties;
      if (in > kMostStreams || out > kMostStreams) return false;
      inputs += in;
      folderOutputs += out;
    }
    if (folderOutputs == 0 || inputs + 1 < folderOutputs) return false;
    for (uint64_t pair = 1; pair < folderOutputs && fields.ok(); ++pair) {
      fields.Number();
      fields.Number();
    }
    uint64_t packed = inputs - (folderOutputs - 1);
    for (uint64_t i = 0; packed > 1 && i < packed && fields.ok(); ++i) fields.Number();
    outputs += folderOutputs;
  }
  if (!fields.ok() || fields.Byte() != kCodersUnpackSize) return false;
  for (uint64_t i = 0; i < outputs && fields.ok(); ++i)
    if ((one.unpackedSize = fields.Number()) > largest) {
      tooLarge = true;
      return false;
    }
  if (!fields.ok()) return false;
  if (lzmaAlone) stream = one;
  return true;
}

// The stream unpacked by liblzma into `plain`, its dictionary no larger than the header: the one
// the stream declares may be far larger, and is memory the header never uses.
bool Unpack(std::string_view archive, const PackedStream& stream, std::string& plain) {
  uint64_t room = archive.size() - kStartHeaderSize;
  if (stream.position > room || stream.size > room - stream.position) return false;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* properties = reinterpret_cast<const uint8_t*>(stream.properties.data());
  if (lzma_properties_decode(&filters[0], nullptr, properties, stream.properties.size()) != LZMA_OK)
    return false;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(
      std::clamp<uint64_t>(stream.unpackedSize, LZMA_DICT_SIZE_MIN, options->dict_size));
  plain.assign(static_cast<size_t>(stream.unpackedSize), '\0');
  lzma_stream decoder = LZMA_STREAM_INIT;
  lzma_ret started = lzma_raw_decoder(&decoder, filters);
  free(options);
  if (started != LZMA_OK) return false;
  decoder.next_in =
      reinterpret_cast<const uint8_t*>(archive.data() + kStartHeaderSize + stream.position);
  decoder.avail_in = static_cast<size_t>(stream.size);
  decoder.next_out = reinterpret_cast<uint8_t*>(plain.data());
  decoder.avail_out = plain.size();
  // The stream need not end in a mark: the header's bytes, all of them, are what counts.
  lzma_ret decoded = LZMA_OK;
  while (decoded == LZMA_OK && decoder.avail_out > 0) decoded = lzma_code(&decoder, LZMA_FINISH);
  bool whole = decoder.avail_out == 0;
  lzma_end(&decoder);
  return whole;
}

// A bit for each of `count` items, the first in the top bit of the first byte.
std::vector<bool> Bits(HeaderFields& fields, uint64_t count) {
  std::vector<bool> bits;
  uint8_t byte = 0;
  for (uint64_t i = 0; i < count && fields.ok(); ++i) {
    if (i % 8 == 0) byte = fields.Byte();
    bits.push_back((byte & (0x80 >> (i % 8))) != 0);
  }
  return bits;
}

// CRCs of `count` items, where defined: all of them, or those a bit says.
std::vector<std::optional<uint32_t>> Digests(HeaderFields& fields, uint64_t count) {
  std::vector<bool> defined =
      fields.Byte() != 0 ? std::vector<bool>(count, true) : Bits(fields, count);
  std::vector<std::optional<uint32_t>> digests;
  for (uint64_t i = 0; i < count && i < defined.size() && fields.ok(); ++i) {
    std::optional<uint32_t> digest;
    if (defined[i]) {
      std::string_view crc = fields.Take(4);
      if (fields.ok()) digest = Le32(crc, 0);
    }
    digests.push_back(digest);
  }
  return digests;
}

struct Folder {
  std::vector<uint64_t> packedStreams;  // indices into the pack streams, in order
  std::string_view method;              // the one coder's, or empty when there are more
  std::string_view properties;
  uint64_t unpackedSize = 0;  // of the folder's main output
  std::optional<uint32_t> crc;
  uint64_t substreams = 1;
  uint64_t ppmdMemory = 0;
  bool encrypted = false;
};

// The folders of an UnpackInfo, with the pack streams each one reads.
bool ReadFolders(HeaderFields& fields, uint64_t mostEntries, std::vector<Folder>& folders,
                 bool& tooMany) {
  if (fields.Byte() != kFolder) return false;
  uint64_t count = fields.Number();
  tooMany = count > mostEntries;
  if (tooMany || fields.Byte() != 0) return false;
  std::vector<std::vector<uint64_t>> outputSizes(count);
  std::vector<std::vector<uint64_t>> boundOutputs(count);
  uint64_t nextPacked = 0;
  for (uint64_t f = 0; f < count && fields.ok(); ++f) {
    Folder folder;
    uint64_t coders = fields.Number(), inputs = 0, outputs = 0;
    if (coders == 0 || coders > kMostStreams) return false;
    for (uint64_t c = 0; c < coders && fields.ok(); ++c) {
      uint8_t flags = fields.Byte();
      std::string_view method = fields.Take(flags & 0x0F);
      bool complex = (flags & 0x10) != 0;
      uint64_t in = complex ? fields.Number() : 1, out = complex ? fields.Number() : 1;
      std::string_view properties = (flags & 0x20) != 0 ? fields.Take(fields.Number()) : "";
      if ((flags & 0x80) != 0 || in > kMostStreams || out > kMostStreams) return false;
      if (coders == 1 && !complex) {
        folder.method = method;
        folder.properties = properties;
      }
      if (method == kPpmdMethod && properties.size() == kPpmdPropertiesSize)
        folder.ppmdMemory = std::max<uint64_t>(folder.ppmdMemory, Le32(properties, 1));
      folder.encrypted = folder.encrypted || method == kAesMethod;
      inputs += in;
      outputs += out;
    }
    if (outputs == 0 || inputs + 1 < outputs) return false;
    for (uint64_t pair = 1; pair < outputs && fields.ok(); ++pair) {
      fields.Number();
      boundOutputs[f].push_back(fields.Number());
    }
    uint64_t packed = inputs - (outputs - 1);
    if (packed == 1) {
      folder.packedStreams.push_back(nextPacked++);
    } else {
      for (uint64_t i = 0; i < packed && fields.ok(); ++i)
        folder.packedStreams.push_back(nextPacked + fields.Number());
      nextPacked += packed;
    }
    outputSizes[f].resize(outputs);
    folders.push_back(folder);
  }
  if (!fields.ok() || fields.Byte() != kCodersUnpackSize) return false;
  for (uint64_t f = 0; f < count; ++f) {
    for (uint64_t& size : outputSizes[f]) size = fields.Number();
    // The main output is the one no other coder takes in.
    for (uint64_t out = 0; out < outputSizes[f].size(); ++out)
      if (std::find(boundOutputs[f].begin(), boundOutputs[f].end(), out) == boundOutputs[f].end())
        folders[f].unpackedSize = outputSizes[f][out];
  }
  uint8_t id = fields.Byte();
  if (id == kCrc) {
    std::vector<std::optional<uint32_t>> crcs = Digests(fields, count);
    for (uint64_t f = 0; f < count && f < crcs.size(); ++f) folders[f].crc = crcs[f];
    id = fields.Byte();
  }
  return fields.ok() && id == kEnd;
}

// The members' streams: the folders' substreams in order, each with its size and CRC.
struct Substream {
  size_t folder = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::optional<uint32_t> crc;
};

bool ReadSubstreams(HeaderFields& fields, uint64_t mostEntries, std::vector<Folder>& folders,
                    std::vector<Substream>& substreams, bool& tooMany) {
  uint8_t id = fields.Byte();
  if (id == kNumUnpackStream) {
    for (Folder& folder : folders) {
      folder.substreams = fields.Number();
      tooMany = folder.substreams > mostEntries;
      if (tooMany) return false;
    }
    id = fields.Byte();
  }
  for (size_t f = 0; f < folders.size(); ++f) {
    uint64_t offset = 0;
    for (uint64_t i = 0; i < folders[f].substreams; ++i) {
      uint64_t size = 0;
      if (i + 1 < folders[f].substreams) {
        if (id != kSize || !fields.ok()) return false;
        size = fields.Number();
      } else {
        if (offset > folders[f].unpackedSize) return false;
        size = folders[f].unpackedSize - offset;
      }
      tooMany = substreams.size() == mostEntries;
      if (tooMany) return false;
      substreams.push_back({f, offset, size, std::nullopt});
      offset += size;
      if (offset < size) return false;
    }
  }
  if (id == kSize) id = fields.Byte();
  // CRCs for every substream but those that a folder's own CRC covers.
  std::vector<Substream*> unknown;
  size_t next = 0;
  for (const Folder& folder : folders) {
    for (uint64_t i = 0; i < folder.substreams; ++i, ++next) {
      if (folder.substreams == 1 && folder.crc) {
        substreams[next].crc = folder.crc;
      } else {
        unknown.push_back(&substreams[next]);
      }
    }
  }
  if (id == kCrc) {
    std::vector<std::optional<uint32_t>> crcs = Digests(fields, unknown.size());
    for (size_t i = 0; i < unknown.size() && i < crcs.size(); ++i) unknown[i]->crc = crcs[i];
    id = fields.Byte();
  }
  return fields.ok() && id == kEnd;
}

// A name of the header as bytes: each UTF-16 unit below 128 as itself, others as '?', which no
// wanted name holds.
std::string NameBytes(std::string_view wide) {
  std::string name;
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    uint16_t unit = static_cast<uint16_t>(Le16(wide, i));
    name += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return name;
}
}  // namespace

// A header is held whole, and a packed one is decoded whole into memory of the size it declares;
// the library would take as much again, and more for each member it lists.
SevenZipHeader Read7zHeader(std::string_view archive, const ReadLimits& limits,
                            std::string& unpacked) {
  SevenZipHeader header;
  if (archive.size() < kStartHeaderSize || archive.substr(0, kSignature.size()) != kSignature)
    return header;
  if (Crc32(archive.substr(kNextHeaderAt, 20)) != Le32(archive, kStartHeaderCrcAt)) return header;
  uint64_t offset = Le64(archive, kNextHeaderAt);
  uint64_t size = Le64(archive, kNextHeaderAt + 8);
  uint64_t room = archive.size() - kStartHeaderSize;
  if (offset > room || size > room - offset || size == 0) return header;
  header.tooLarge = size > limits.headerListing;
  if (header.tooLarge) return header;
  std::string_view next = archive.substr(kStartHeaderSize + offset, size);
  if (Crc32(next) != Le32(archive, kNextHeaderAt + 16)) return header;
  HeaderFields fields(next);
  if (fields.Byte() != kEncodedHeader) {
    header.fits = true;
    header.plain = next;
    return header;
  }
  std::optional<PackedStream> stream;
  header.fits = PackedHeaderFits(fields, limits.headerListing, stream, header.tooLarge);
  if (header.fits && stream && Unpack(archive, *stream, unpacked)) header.plain = unpacked;
  return header;
}

size_t CountNamesEndingIn(std::string_view header, std::string_view name) {
  std::string wide;
  for (char c : name) wide += {UpperCaseLetter(c), '\0'};
  wide += std::string(2, '\0');
  size_t count = 0;
  for (size_t at = 0; header.size() - at >= wide.size(); ++at) {
    bool same = true;
    for (size_t i = 0; same && i < wide.size(); ++i)
      same = UpperCaseLetter(header[at + i]) == wide[i];
    count += same ? 1 : 0;
  }
  return count;
}

}  // namespace descpull

namespace descpull {

std::optional<SevenZipListing> List7zFiles(std::string_view archive, std::string_view header,
                                           uint64_t mostEntries, bool& tooMany) {
  tooMany = false;
  HeaderFields fields(header);
  if (fields.Byte() != kHeader || fields.Byte() != kMainStreamsInfo) return std::nullopt;
  SevenZipListing listing;
  std::vector<uint64_t> packSizes;
  uint64_t packPosition = 0;
  std::vector<Folder> folders;
  std::vector<Substream> substreams;
  uint8_t id = fields.Byte();
  if (id == kPackInfo) {
    packPosition = fields.Number();
    uint64_t count = fields.Number();
    tooMany = count > mostEntries;
    if (tooMany) return std::nullopt;
    while (fields.ok() && (id = fields.Byte()) != kEnd) {
      if (id == kSize) {
        for (uint64_t i = 0; i < count && fields.ok(); ++i) packSizes.push_back(fields.Number());
      } else if (id == kCrc) {
        Digests(fields, count);
      } else {
        return std::nullopt;
      }
    }
    id = fields.Byte();
  }
  if (id == kUnpackInfo) {
    if (!ReadFolders(fields, mostEntries, folders, tooMany)) return std::nullopt;
    id = fields.Byte();
  }
  if (id == kSubStreamsInfo) {
    if (!ReadSubstreams(fields, mostEntries, folders, substreams, tooMany)) return std::nullopt;
    id = fields.Byte();
  } else {
    HeaderFields none(std::string_view("\0", 1));  // without the property, one stream a folder
    if (!ReadSubstreams(none, mostEntries, folders, substreams, tooMany)) return std::nullopt;
  }
  if (!fields.ok() || id != kEnd || fields.Byte() != kFilesInfo) return std::nullopt;

  // Where each pack stream lies in the archive.
  std::vector<uint64_t> packedAt;
  uint64_t at = kStartHeaderSize + packPosition;
  for (uint64_t size : packSizes) {
    packedAt.push_back(at);
    if (at > archive.size() || size > archive.size() - at) return std::nullopt;
    at += size;
  }
  for (const Folder& folder : folders) {
    SevenZipFolder listed;
    listed.method = folder.method;
    listed.properties = folder.properties;
    listed.unpackedSize = folder.unpackedSize;
    listed.ppmdMemory = folder.ppmdMemory;
    listed.encrypted = folder.encrypted;
    if (folder.packedStreams.size() == 1 && folder.packedStreams[0] < packedAt.size()) {
      listed.packedAt = packedAt[folder.packedStreams[0]];
      listed.packedSize = packSizes[folder.packedStreams[0]];
    } else {
      listed.method = {};  // more than one pack stream: the library's to read
    }
    listing.folders.push_back(listed);
  }

  uint64_t files = fields.Number();
  tooMany = files > mostEntries;
  if (tooMany) return std::nullopt;
  std::vector<bool> emptyStream(files, false), emptyFile;
  std::vector<std::string> names;
  std::vector<std::optional<uint32_t>> attributes(files);
  while (fields.ok() && (id = fields.Byte()) != kEnd) {
    HeaderFields property(fields.Take(fields.Number()));
    if (id == kEmptyStream) {
      emptyStream = Bits(property, files);
    } else if (id == kEmptyFile) {
      emptyFile = Bits(property, std::count(emptyStream.begin(), emptyStream.end(), true));
    } else if (id == kNames) {
      if (property.Byte() != 0) return std::nullopt;
      while (property.ok() && names.size() < files) {
        std::string wide;
        for (std::string_view unit = property.Take(2);
             property.ok() && unit != std::string_view("\0\0", 2); unit = property.Take(2))
          wide += unit;
        names.push_back(NameBytes(wide));
      }
    } else if (id == kAttributes) {
      std::vector<bool> defined =
          property.Byte() != 0 ? std::vector<bool>(files, true) : Bits(property, files);
      if (property.Byte() != 0) return std::nullopt;
      for (uint64_t i = 0; i < files && i < defined.size() && property.ok(); ++i) {
        std::string_view value = defined[i] ? property.Take(4) : std::string_view();
        if (property.ok() && !value.empty()) attributes[i] = Le32(value, 0);
      }
    }
    if (!property.ok()) return std::nullopt;
  }
  if (!fields.ok() || names.size() != files || emptyStream.size() != files) return std::nullopt;

  size_t nextSubstream = 0, nextEmpty = 0;
  for (uint64_t i = 0; i < files; ++i) {
    SevenZipFile file;
    file.path = names[i];
    uint32_t attribute = attributes[i].value_or(0);
    bool folder = (attribute & kDirectoryAttribute) != 0;
    uint32_t unixType = (attribute & kUnixExtension) != 0 ? (attribute >> 16) & kUnixTypeBits : 0;
    // Early 7-Zip builds kept the permissions without a type: 7z extracts those as plain files.
    bool unixOther = unixType != 0 && unixType != kUnixRegular;
    file.link = unixType == kUnixLink;
    file.device = unixOther && !file.link && unixType != kUnixFolder;
    if (emptyStream[i]) {
      bool isFile = nextEmpty < emptyFile.size() && emptyFile[nextEmpty];
      ++nextEmpty;
      file.plain = isFile && !folder && !unixOther;
      file.empty = true;
    } else {
      if (nextSubstream >= substreams.size()) return std::nullopt;
      const Substream& stream = substreams[nextSubstream++];
      file.plain = !folder && !unixOther;
      file.folder = stream.folder;
      file.offset = stream.offset;
      file.size = stream.size;
      file.crc = stream.crc;
    }
    listing.files.push_back(file);
  }
  return listing;
}

}  // namespace descpull
