#include "archive/formats/arj_description.h"

#include "archive/checks/crc32.h"
#include "archive/codecs/arj_fast_decode.h"
#include "archive/codecs/lha_decode.h"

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
    return entry.method == kFastest
               ? DecodeArjFast(entry.packed, size, out)
               : DecodeLha(entry.packed, LhaForm::kArj, size, out) == Decoded::kWhole;
  };
  DescriptionStart start =
      DecodeDescriptionStart(file, entry.originalSize, kLongestCopy, decode, member.bytes);
  TakeDescriptionStart(
      start, [&] { return Crc32(member.bytes) == entry.crc; }, member);
  if (start == DescriptionStart::kWhole && !member.fits) member.result = MemberResult::kDamaged;
}

}  // namespace descpull
