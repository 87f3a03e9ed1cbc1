// The text rules the whole run shares: only the letters a to z change case, and only the space
// byte is trimmed; tabs, control bytes and bytes of 128 and more stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace descpull {

inline char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void UpperCaseLetters(std::string& text) {
  for (char& c : text) c = UpperCaseLetter(c);
}

inline std::string_view TrimSpaces(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace descpull
