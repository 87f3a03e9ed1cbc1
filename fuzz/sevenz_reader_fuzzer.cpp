// Any bytes as a 7Z archive: the reader and the library behind it end every input, and a member
// taken holds at most the bound. The seeds' members are the description files, so that the
// decoders see their data.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/root_member.h"
#include "archive/formats/sevenz_reader.h"

namespace {

constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<descpull::RootMember> members;
  if (descpull::Read7zRootMembers(bytes, {"FILE_ID.DIZ", "desc.sdi"}, kLimits, members)) {
    for (const descpull::RootMember& member : members)
      if (member.fits && member.bytes.size() > kLargestMember) std::abort();
  }
  return 0;
}
