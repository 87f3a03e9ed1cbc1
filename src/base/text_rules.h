// The text rules the whole program shares: only the letters a to z change case, and only the
// space byte is trimmed; tabs, control bytes and bytes of 128 and more stay as they are. DOS
// names, member names and command words all compare by this one case rule.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace descpull {

inline char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char LowerCaseLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline void UpperCaseLetters(std::string& text) {
  for (char& c : text) c = UpperCaseLetter(c);
}

inline std::string UpperCased(std::string_view text) {
  std::string upper(text);
  UpperCaseLetters(upper);
  return upper;
}

inline std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerCaseLetter(c);
  return lower;
}

// Equal but for the case of the letters a to z.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return UpperCaseLetter(x) == UpperCaseLetter(y); });
}

inline std::string_view TrimSpaces(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The words of a text, split at any run of the given separator bytes.
inline std::vector<std::string> SplitWords(std::string_view text, std::string_view separators) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = text.find_first_not_of(separators, start)) != std::string_view::npos) {
    size_t end = std::min(text.find_first_of(separators, start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

// A tail or a path may hold control bytes; shown as '?', none breaks a line of a log or of
// standard error in two.
inline void AppendPrintable(std::string& line, std::string_view text) {
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    line += byte < 32 || byte == 127 ? '?' : c;
  }
}

}  // namespace descpull
