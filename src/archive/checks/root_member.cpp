/*
 * Settles what became of a wanted member, puts it into words for the log, and holds the two name
 * rules. A reader fills RootMember records, or RefuseListing overwrites them all when the listing
 * is too long; ResultOf then turns a record into its final result, which ResultInWords phrases.
 */
#include "archive/checks/root_member.h"

#include <algorithm>

#include "base/text_rules.h"

namespace descpull {

MemberResult ResultOf(const RootMember& member) {
  if (member.matches == 1 && member.fits) return MemberResult::kTaken;
  // RefuseListing leaves matches at 0, so its reason has to be let through here or it would read
  // as kNotFound.
  if (member.matches == 0 && member.result != MemberResult::kListingTooLong)
    return MemberResult::kNotFound;
  return member.result;
}

void RefuseListing(std::vector<RootMember>& members) {
  for (RootMember& member : members) {
    // Drops whatever was found before, bytes included, so no name is taken from a listing read
    // only in part.
    member = RootMember{};
    member.result = MemberResult::kListingTooLong;
  }
}

std::string_view ResultInWords(MemberResult result) {
  switch (result) {
    case MemberResult::kNotFound:
    case MemberResult::kTaken:
      return {};
    case MemberResult::kTwice:
      return "is in the archive more than once";
    case MemberResult::kEncrypted:
      return "is encrypted";
    case MemberResult::kDamaged:
      return "is damaged";
    case MemberResult::kTooLarge:
      return "is too large";
    case MemberResult::kUnknownMethod:
      return "is packed by an unknown method";
    case MemberResult::kFolder:
      return "is a folder";
    case MemberResult::kLink:
      return "is a link";
    case MemberResult::kDevice:
      return "is a device";
    case MemberResult::kSplitPart:
      return "is split across volumes";
    case MemberResult::kTooFarIn:
      return "lies too far into a solid stream";
    case MemberResult::kTooCostly:
      return "would take too much memory to decode";
    case MemberResult::kListingTooLong:
      return "is not looked for: the archive's listing is too long";
  }
  return {};
}

bool NamesRootMember(std::string_view path, std::string_view wanted) {
  return EqualsIgnoringCase(path, wanted);
}

bool IsPlainMemberName(std::string_view name) {
  // The first character rules out ".." and "-x"; the scan below rules out '/', so no path passes.
  if (name.empty() || name.front() == '.' || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace descpull
