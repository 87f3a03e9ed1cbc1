#include "archive/formats/zip_description.h"

#include <array>

#include "archive/checks/crc32.h"
#include "archive/checks/packed_bound.h"
#include "archive/codecs/zlib_inflate.h"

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
  ZlibInflate zlib(PackedWithinBound(packed, kLargestDescriptionPrefix));
  std::array<char, kInflateChunk> chunk;
  DescriptionPrefix prefix(file, bytes);
  uint64_t produced = 0;
  uint32_t crc = 0;
  InflateStep step;
  bool wanted;
  do {
    step = zlib.Next(chunk.data(), chunk.size());
    std::string_view got(chunk.data(), zlib.written());
    produced += got.size();
    crc = Crc32(got, crc);
    wanted = prefix.Take(got);
  } while (wanted && step == InflateStep::kMore);
  if (step == InflateStep::kEnd) return Checked(produced, crc, entry);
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
