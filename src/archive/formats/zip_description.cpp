#include "archive/formats/zip_description.h"

#include <zlib.h>

#include <array>

#include "archive/checks/crc32.h"
#include "archive/checks/packed_bound.h"

namespace descpull {
namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// How much zlib writes at a time: the lines are looked at between writes.
constexpr size_t kInflateChunk = 64 << 10;

// A member decoded to its end is checked as any other member is.
ZipRead Checked(uint64_t produced, uint32_t crc, const ZipEntry& entry) {
  return produced == entry.size && crc == entry.crc ? ZipRead::kRead : ZipRead::kNotRead;
}

ZipRead ReadStored(std::string_view packed, const ZipEntry& entry, DescriptionFile file,
                   std::string& bytes) {
  if (packed.size() != entry.size) return ZipRead::kNotRead;
  DescriptionPrefix prefix(file, bytes);
  prefix.Take(packed);
  if (prefix.Cut()) return ZipRead::kReadInPart;
  return Checked(packed.size(), Crc32(packed), entry);
}

ZipRead ReadDeflated(std::string_view packed, const ZipEntry& entry, DescriptionFile file,
                     std::string& bytes) {
  constexpr int kRawDeflate = -15;  // a 32 KiB window, no zlib header
  z_stream stream{};
  if (inflateInit2(&stream, kRawDeflate) != Z_OK) return ZipRead::kNotRead;
  packed = PackedWithinBound(packed, kLargestDescriptionPrefix);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::array<char, kInflateChunk> chunk;
  DescriptionPrefix prefix(file, bytes);
  uint64_t produced = 0;
  uint32_t crc = 0;
  int status;
  bool wanted;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    std::string_view got(chunk.data(), chunk.size() - stream.avail_out);
    produced += got.size();
    crc = Crc32(got, crc);
    wanted = prefix.Take(got);
  } while (wanted && status == Z_OK);
  inflateEnd(&stream);
  if (status == Z_STREAM_END) return Checked(produced, crc, entry);
  return wanted ? ZipRead::kNotRead : ZipRead::kReadInPart;
}

}  // namespace

ZipRead ReadZipDescription(std::string_view packed, const ZipEntry& entry, DescriptionFile file,
                           const BoundedDecoder& decode, std::string& bytes) {
  bytes.clear();
  if (entry.method == kStored) return ReadStored(packed, entry, file, bytes);
  if (entry.method == kDeflated) return ReadDeflated(packed, entry, file, bytes);
  switch (decode(kLargestDescriptionPrefix, bytes)) {
    case Decoded::kWhole:
      return Checked(bytes.size(), Crc32(bytes), entry);
    case Decoded::kTooLarge:
      CutToDescription(file, bytes);
      return ZipRead::kReadInPart;
    case Decoded::kTooLong:
    case Decoded::kDamaged:
      break;
  }
  return ZipRead::kNotRead;
}

}  // namespace descpull
