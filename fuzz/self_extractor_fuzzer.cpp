// Any bytes behind a program's "MZ": the places looked for within the bound, and each read by its
// format's reader from there (ZIP's from the whole program), as a self-extracting upload is read.
// Every input ends, and a member taken holds at most the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/carried_places.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"

namespace {

constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string program = "MZ" + std::string(reinterpret_cast<const char*>(data), size);
  std::vector<const descpull::ArchiveFormat*> formats;
  for (const descpull::ArchiveFormat& format : descpull::ArchiveFormats())
    if (format.name != descpull::kProgramFormat) formats.push_back(&format);
  const std::vector<std::string> names{"FILE_ID.DIZ", "desc.sdi"};
  for (const descpull::CarriedPlace& place : descpull::CarriedArchivePlaces(program, formats)) {
    std::string_view archive =
        std::string_view(program).substr(descpull::ReadsWhole(*place.format) ? 0 : place.at);
    std::vector<descpull::RootMember> members(names.size());
    if (!place.format->reader(archive, names, kLimits, members)) continue;
    for (const descpull::RootMember& member : members)
      if (member.fits && member.bytes.size() > kLargestMember) std::abort();
  }
  return 0;
}
