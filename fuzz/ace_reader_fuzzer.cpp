// Any bytes as an ACE archive: the header reading and the decoders behind it end every input, a
// member taken holds at most the bound (a description file's start at most the most of it that
// is decoded), one decoded whole has exactly its stated size, and a start holds at most the
// bytes asked for. The
// first member's name is asked for as well as the description files, so that the decoders see
// the data of whatever member the input holds, solid or not.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/checks/root_member.h"
#include "archive/formats/ace_reader.h"

namespace {

constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names{"FILE_ID.DIZ", "desc.sdi"};
  std::vector<AceEntry> entries;
  bool solid = false, tooMany = false;
  if (!ListAceEntries(bytes, entries, solid, tooMany)) return 0;
  if (!entries.empty() && IsPlainMemberName(entries[0].path)) names.emplace_back(entries[0].path);
  std::vector<RootMember> members;
  if (!ReadAceRootMembers(bytes, names, kLimits, members)) std::abort();
  for (size_t i = 0; i < names.size(); ++i) {
    bool description = DescriptionFileNamed(names[i]) != DescriptionFile::kNone;
    if (members[i].fits &&
        members[i].bytes.size() > (description ? kLargestDescriptionPrefix : kLargestMember))
      std::abort();
  }
  for (const AceEntry& entry : entries) {
    if (entry.originalSize > kLargestMember) continue;
    std::string out;
    Decoded decoded = AceStream().Next(entry.packed, entry.method, entry.originalSize, &out);
    if (decoded == Decoded::kWhole ? out.size() != entry.originalSize : !out.empty()) std::abort();
    uint64_t first = entry.originalSize / 2;
    AceStream().DecodeStart(entry.packed, entry.method, entry.originalSize, first, out);
    if (out.size() > first) std::abort();
  }
  return 0;
}
