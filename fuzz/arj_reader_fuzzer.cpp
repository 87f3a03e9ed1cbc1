// Any bytes as an ARJ archive, and as the packed data of each method: the reader and decoders
// end every input, never hold more than they were allowed, and a member they keep has exactly
// its stated size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/codecs/arj_fast_decode.h"
#include "archive/codecs/lha_decode.h"
#include "archive/formats/arj_reader.h"

namespace {

// Small enough for many runs a second, large enough for every kind of block.
constexpr uint64_t kLargestMember = 1 << 16;

void CheckDecoded(bool decoded, const std::string& out, size_t size) {
  if (decoded && out.size() != size) std::abort();
  if (out.size() > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool whole = descpull::ForEachArjEntry(bytes, [](const descpull::ArjEntry& entry) {
    if (descpull::LeftToArj(entry)) return true;
    descpull::ReadLimits limits;
    limits.largestMember = kLargestMember;
    descpull::RootMember member =
        descpull::TakeEntryAs(descpull::ListedArjEntry(entry), "MEMBER", limits,
                              [&](const descpull::EntryRequest& request) {
                                return descpull::DecodeArjEntry(entry, request.description);
                              });
    if (member.fits &&
        (member.bytes.size() != entry.originalSize || member.bytes.size() > kLargestMember))
      std::abort();
    return true;
  });
  if (whole) {
    std::vector<descpull::RootMember> members;
    descpull::ReadArjRootMembers(bytes, {"FILE_ID.DIZ", "desc.sdi"}, kLargestMember, members);
  }
  // The bytes as a bare stream, wanting a size that the first two bytes choose.
  size_t wanted = size < 2 ? 0 : (data[0] | data[1] << 8);
  std::string out;
  CheckDecoded(
      descpull::DecodeLha(bytes, descpull::LhaForm::kArj, wanted, out) == descpull::Decoded::kWhole,
      out, wanted);
  out.clear();
  CheckDecoded(descpull::DecodeArjFast(bytes, wanted, out), out, wanted);
  return 0;
}
