// Any bytes as a ZOO archive, and as a stream of its LZW: the reader and decoder end every input,
// never hold more than they were allowed, and a member they keep has exactly its stated size, or,
// a description file's start, at most the most of it that is decoded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/codecs/zoo_lzd.h"
#include "archive/formats/zoo_reader.h"

namespace {

// Small enough for many runs a second, large enough for every width of code.
constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool whole = ForEachZooEntry(bytes, [](const ZooEntry& entry) {
    std::string path;
    ArchiveEntry listed = ListedZooEntry(entry, path);
    auto decode = [&](const EntryRequest& request) {
      return DecodeZooEntry(entry, request.description);
    };
    RootMember member = TakeEntryAs(listed, "MEMBER", kLimits, decode);
    if (member.fits &&
        (member.bytes.size() != entry.originalSize || member.bytes.size() > kLargestMember))
      std::abort();
    RootMember description = TakeEntryAs(listed, "FILE_ID.DIZ", kLimits, decode);
    if (description.fits &&
        (description.readInPart ? description.bytes.size() > kLargestDescriptionPrefix
                                : description.bytes.size() != entry.originalSize))
      std::abort();
    return true;
  });
  if (whole) {
    std::vector<RootMember> members;
    ReadZooRootMembers(bytes, {"FILE_ID.DIZ", "desc.sdi"}, kLimits, members);
    for (const RootMember& member : members)
      if (member.fits && member.bytes.size() > kLargestDescriptionPrefix) std::abort();
  }
  size_t wanted = size < 2 ? 0 : (data[0] | data[1] << 8);
  std::string out;
  bool decoded = DecodeZooLzd(bytes, wanted, out);
  if (out.size() > wanted + 1 || (decoded && out.size() != wanted)) std::abort();
  return 0;
}
