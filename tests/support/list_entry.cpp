/*
 * Builds the expected text of a list entry by padding its parts with blanks to fixed columns.
 */
#include "support/list_entry.h"

namespace descpull::testing {
namespace {

constexpr size_t kNameField = 13;
constexpr size_t kLineWidth = 60;

// The text must fit the width, since the subtraction is unsigned. "A.ZIP" in the 13-column field
// gets 8 blanks.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string ListEntry(const std::string& name, const std::vector<std::string>& lines) {
  if (lines.empty()) return Padded(name, kNameField) + "\r\n";
  std::string entry;
  for (size_t k = 0; k < lines.size(); ++k)
    entry += Padded(k == 0 ? name : "", kNameField) + Padded(lines[k], kLineWidth) + "\r\n";
  return entry;
}

std::string ListEntry(const std::string& name, const std::string& line) {
  return ListEntry(name, std::vector<std::string>{line});
}

}  // namespace descpull::testing
