/*
 * Gives DecodeDescriptionStart one decoding callback that copies or decodes by the entry's method.
 */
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

DescriptionStart DecodeArjDescription(const ArjEntry& entry, DescriptionFile file,
                                      std::string& bytes) {
  auto decode = [&](uint64_t size, std::string& out) {
    if (entry.method == kStored) {
      // substr stops at the end of the packed data, so a size beyond it yields fewer bytes, not an
      // error.
      out.assign(entry.packed.substr(0, size));
      return true;
    }
    // Any method but these two goes to DecodeLha, so callers must rule out unknown ones first.
    return entry.method == kFastest
               ? DecodeArjFast(entry.packed, size, out)
               : DecodeLha(entry.packed, LhaForm::kArj, size, out) == Decoded::kWhole;
  };
  return DecodeDescriptionStart(file, entry.originalSize, kLongestCopy, decode, bytes);
}

}  // namespace descpull
