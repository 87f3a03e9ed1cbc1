#include "archive/root_member.h"

#include <algorithm>

namespace descpull {
namespace {

unsigned char FoldCase(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

bool NamesRootMember(std::string_view path, std::string_view wanted) {
  return std::equal(path.begin(), path.end(), wanted.begin(), wanted.end(), [](char a, char b) {
    return FoldCase(static_cast<unsigned char>(a)) == FoldCase(static_cast<unsigned char>(b));
  });
}

}  // namespace descpull
