#include "archive/sevenz_header.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "archive/crc32.h"
#include "archive/stored_fields.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C";

// The start header: signature, version, its CRC, then where the header is (after this), its
// size and CRC.
constexpr size_t kStartHeaderSize = 32;
constexpr size_t kStartHeaderCrcAt = 8;
constexpr size_t kNextHeaderAt = 12;

// A header packed into a stream of its own is decoded whole into memory of the size it declares;
// far more than any real archive's list of members needs.
constexpr uint64_t kLargestPackedHeader = 64 << 20;

// Property ids of a header.
constexpr uint8_t kEnd = 0x00;
constexpr uint8_t kPackInfo = 0x06;
constexpr uint8_t kUnpackInfo = 0x07;
constexpr uint8_t kSize = 0x09;
constexpr uint8_t kCrc = 0x0A;
constexpr uint8_t kFolder = 0x0B;
constexpr uint8_t kCodersUnpackSize = 0x0C;
constexpr uint8_t kEncodedHeader = 0x17;
constexpr uint64_t kMostStreams = 64;
constexpr std::string_view kLzmaMethod("\x03\x01\x01",
                                       3);  // of one coder; 7-Zip's have at most four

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

// Every size that the streams of a packed header unpack to is at most `largest`; `stream` is set
// when the header is packed as 7-Zip packs it.
bool PackedHeaderFits(HeaderFields& fields, uint64_t largest, std::optional<PackedStream>& stream) {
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
    if ((one.unpackedSize = fields.Number()) > largest) return false;
  if (!fields.ok()) return false;
  if (lzmaAlone) stream = one;
  return true;
}

// The stream unpacked by liblzma, its dictionary no larger than the header: the one the stream
// declares may be far larger, and is memory the header never uses.
std::optional<std::string> Unpacked(std::string_view archive, const PackedStream& stream) {
  uint64_t room = archive.size() - kStartHeaderSize;
  if (stream.position > room || stream.size > room - stream.position) return std::nullopt;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* properties = reinterpret_cast<const uint8_t*>(stream.properties.data());
  if (lzma_properties_decode(&filters[0], nullptr, properties, stream.properties.size()) != LZMA_OK)
    return std::nullopt;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(
      std::clamp<uint64_t>(stream.unpackedSize, LZMA_DICT_SIZE_MIN, options->dict_size));
  std::string plain(static_cast<size_t>(stream.unpackedSize), '\0');
  lzma_stream decoder = LZMA_STREAM_INIT;
  lzma_ret started = lzma_raw_decoder(&decoder, filters);
  free(options);
  if (started != LZMA_OK) return std::nullopt;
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
  if (!whole) return std::nullopt;
  return plain;
}

}  // namespace

SevenZipHeader Read7zHeader(std::string_view archive) {
  SevenZipHeader header;
  if (archive.size() < kStartHeaderSize || archive.substr(0, kSignature.size()) != kSignature)
    return header;
  if (Crc32(archive.substr(kNextHeaderAt, 20)) != Le32(archive, kStartHeaderCrcAt)) return header;
  uint64_t offset = Le64(archive, kNextHeaderAt);
  uint64_t size = Le64(archive, kNextHeaderAt + 8);
  uint64_t room = archive.size() - kStartHeaderSize;
  if (offset > room || size > room - offset || size == 0) return header;
  std::string_view next = archive.substr(kStartHeaderSize + offset, size);
  HeaderFields fields(next);
  if (fields.Byte() != kEncodedHeader) {
    header.fits = true;
    header.plain = std::string(next);
    return header;
  }
  std::optional<PackedStream> stream;
  header.fits = PackedHeaderFits(fields, kLargestPackedHeader, stream);
  if (header.fits && stream) header.plain = Unpacked(archive, *stream);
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
