#include "archive/formats/arj_description.h"

#include "archive/checks/crc32.h"
#include "archive/codecs/arj_decode.h"

namespace descpull {
namespace {

constexpr uint8_t kStored = 0;
constexpr uint8_t kFastest = 4;
// The longest match of both schemes.
constexpr uint64_t kLongestCopy = 256;

}  // namespace

void UnpackArjDescription(const ArjEntry& entry, DescriptionFile file, RootMember& member) {
  auto decode = [&](uint64_t size, std::string& out) {
    if (entry.method == kStored) {
      out.assign(entry.packed.substr(0, size));
      return true;
    }
    return entry.method == kFastest ? DecodeArjFast(entry.packed, size, out)
                                    : DecodeArjLzh(entry.packed, size, out);
  };
  switch (DecodeDescriptionStart(file, entry.originalSize, kLongestCopy, decode, member.bytes)) {
    case DescriptionStart::kWhole:
      member.fits = Crc32(member.bytes) == entry.crc;
      if (!member.fits) member.result = MemberResult::kDamaged;
      break;
    case DescriptionStart::kInPart:
      member.fits = member.readInPart = true;
      break;
    case DescriptionStart::kNotRead:
      break;
  }
  if (!member.fits) member.bytes.clear();
}

}  // namespace descpull
