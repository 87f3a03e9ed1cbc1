#include "archive/sevenz_reader.h"

#include "archive/libarchive_reader.h"

namespace descpull {

bool Is7zHead(std::string_view head) {
  constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C";
  return head.substr(0, kSignature.size()) == kSignature;
}

bool Read7zRootMembers(std::string_view archive, const std::vector<std::string>& names,
                       uint64_t largestMember, std::vector<RootMember>& members) {
  return ReadRootMembersWithLibarchive(LibarchiveFormat::k7z, archive, names, largestMember,
                                       members);
}

}  // namespace descpull
