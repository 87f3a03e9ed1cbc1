#include "archive/sevenz_reader.h"

#include <optional>

#include "archive/libarchive_reader.h"
#include "archive/sevenz_header.h"

namespace descpull {

bool Is7zHead(std::string_view head) {
  constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C";
  return head.substr(0, kSignature.size()) == kSignature;
}

// A solid block is decoded up to the last member read, so the header's names tell where the
// reading can stop, sparing the decoding of the members after the description.
bool Read7zRootMembers(std::string_view archive, const std::vector<std::string>& names,
                       uint64_t largestMember, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  SevenZipHeader header = Read7zHeader(archive);
  if (!header.fits) return false;
  std::optional<std::vector<size_t>> endingIn;
  if (header.plain) {
    endingIn.emplace();
    for (const std::string& name : names)
      endingIn->push_back(CountNamesEndingIn(*header.plain, name));
  }
  return ReadRootMembersWithLibarchive(LibarchiveFormat::k7z, archive, names, largestMember,
                                       members, endingIn);
}

}  // namespace descpull
