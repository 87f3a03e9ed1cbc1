// Any bytes as a RAR archive: the header reading and the libraries behind it end every input,
// and a member taken holds at most the bound. The first stored name is asked for as well as the
// description files, so that the decoders see the data of whatever member the input holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/root_member.h"
#include "archive/formats/rar_reader.h"

namespace {

constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names{"FILE_ID.DIZ", "desc.sdi"};
  std::vector<descpull::RarEntry> entries;
  if (descpull::ReadRarEntries(bytes, entries) && !entries.empty() &&
      descpull::IsPlainMemberName(entries[0].path))
    names.emplace_back(entries[0].path);
  std::vector<descpull::RootMember> members;
  if (descpull::ReadRarRootMembers(bytes, names, kLimits, members)) {
    for (const descpull::RootMember& member : members)
      if (member.fits && member.bytes.size() > kLargestMember) std::abort();
  }
  return 0;
}
