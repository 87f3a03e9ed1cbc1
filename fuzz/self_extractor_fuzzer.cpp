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
#include "archive/formats/arj_reader.h"
#include "archive/formats/lzh_reader.h"
#include "archive/formats/zip_reader.h"

namespace {

constexpr uint64_t kLargestMember = 1 << 16;
constexpr descpull::ReadLimits kLimits{.largestMember = kLargestMember};

// The in-process readers of the formats whose rows name a tool, as the extraction reads them.
bool ReadByTool(std::string_view format, std::string_view archive,
                const std::vector<std::string>& names, std::vector<descpull::RootMember>& members) {
  if (format == "ZIP") return descpull::ReadZipRootMembers(archive, names, kLargestMember, members);
  if (format == "ARJ") return descpull::ReadArjRootMembers(archive, names, kLargestMember, members);
  return descpull::ReadLzhRootMembers(archive, names, kLargestMember, members);
}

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
    bool read = place.format->reader ? place.format->reader(archive, names, kLimits, members)
                                     : ReadByTool(place.format->name, archive, names, members);
    if (!read) continue;
    for (const descpull::RootMember& member : members)
      if (member.fits && member.bytes.size() > kLargestMember) std::abort();
  }
  return 0;
}
