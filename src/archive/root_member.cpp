#include "archive/root_member.h"

#include <algorithm>

#include "base/text_rules.h"

namespace descpull {

bool NamesRootMember(std::string_view path, std::string_view wanted) {
  return EqualsIgnoringCase(path, wanted);
}

bool IsPlainMemberName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace descpull
