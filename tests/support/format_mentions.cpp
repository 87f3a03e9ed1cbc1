/*
 * Cuts a text into runs of letters and digits and keeps those equal to a name in the format table,
 * whose names are fetched anew for each call. Case counts, so "zip" does not match "ZIP". A
 * separate helper evens out white space.
 */
#include "support/format_mentions.h"

#include <algorithm>
#include <cctype>

#include "archive/archive_formats.h"

namespace descpull::testing {

std::vector<std::string> TableFormatNames() {
  std::vector<std::string> names;
  for (const ArchiveFormat& format : ArchiveFormats()) names.emplace_back(format.name);
  return names;
}

std::vector<std::string> FirstMentionedFormats(std::string_view text) {
  const std::vector<std::string> known = TableFormatNames();
  std::vector<std::string> mentioned;
  // The cast matters: isalnum is undefined for the negative values a plain char can hold.
  auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t start = 0; start < text.size();) {
    if (!isWordByte(text[start])) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < text.size() && isWordByte(text[end])) ++end;
    std::string word(text.substr(start, end - start));
    start = end;
    if (std::find(known.begin(), known.end(), word) != known.end() &&
        std::find(mentioned.begin(), mentioned.end(), word) == mentioned.end())
      mentioned.push_back(word);
  }
  return mentioned;
}

// Leading white space vanishes, but a trailing run leaves one space: "  a\n b " becomes "a b ".
std::string OnOneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space)
      line += c;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  }
  return line;
}

}  // namespace descpull::testing
