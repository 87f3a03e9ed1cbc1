// Any bytes as an ARC or PAK archive, and as the packed data of each method: the reader and
// decoders end every input, never hold more than they were allowed, and a member they keep has
// exactly its stated size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/codecs/arc_decode.h"
#include "archive/formats/arc_reader.h"

namespace {

// Small enough for many runs a second, large enough for every width of code.
constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool whole = ForEachArcEntry(bytes, [](const ArcEntry& entry) {
    RootMember member = TakeEntryAs(
        ListedArcEntry(entry), "MEMBER", kLimits,
        [&](const EntryRequest& request) { return DecodeArcEntry(entry, request.description); });
    if (member.fits &&
        (member.bytes.size() != entry.originalSize || member.bytes.size() > kLargestMember))
      std::abort();
    return true;
  });
  if (whole) {
    std::vector<RootMember> members;
    ReadArcRootMembers(bytes, {"FILE_ID.DIZ", "desc.sdi"}, kLimits, members);
  }
  // The bytes as a bare stream of each method, wanting a size that the first two bytes choose.
  size_t wanted = size < 2 ? 0 : (data[0] | data[1] << 8);
  for (ArcMethod method :
       {ArcMethod::kPacked, ArcMethod::kSqueezed, ArcMethod::kOldCrunched, ArcMethod::kFastCrunched,
        ArcMethod::kCrunched, ArcMethod::kSquashed, ArcMethod::kCrushed, ArcMethod::kDistilled}) {
    std::string out;
    bool decoded = DecodeArcMember(bytes, method, wanted, out);
    if (out.size() > wanted + 1 || (decoded && out.size() != wanted)) std::abort();
  }
  return 0;
}
