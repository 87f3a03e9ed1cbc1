/*
 * Checks names against the 8.3 rules and matches wildcards by position. The validity check refuses
 * device names first, then tests the parts on either side of the first dot. Matching spreads
 * pattern and name over the same 11 characters, so one loop compares them without backtracking. It
 * does no validity check of its own.
 */
#include "platform/posix/dos_names.h"

#include <array>

#include "base/text_rules.h"

namespace descpull {
namespace {

bool IsDosNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 128)
    return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDosNamePart(std::string_view part, size_t maxLength) {
  if (part.empty() || part.size() > maxLength) return false;
  // Taken as unsigned, since a signed char would make bytes from 128 up negative and fail the
  // range test.
  for (unsigned char c : part)
    if (!IsDosNameCharacter(c)) return false;
  return true;
}

// The name as DOS keeps it for matching: 8 name and 3 extension characters, upper-cased and
// padded with spaces; a * fills the rest of its field with ?.
using NameFields = std::array<char, 11>;

// Characters past the width are dropped, so LONGFILENAME fills the field as LONGFILE does.
void FillField(std::string_view part, char* field, size_t width) {
  for (size_t i = 0; i < width && i < part.size(); ++i) {
    if (part[i] == '*') {
      for (size_t j = i; j < width; ++j) field[j] = '?';
      return;
    }
    field[i] = UpperCaseLetter(part[i]);
  }
}

NameFields FieldsOf(std::string_view text) {
  NameFields fields;
  fields.fill(' ');
  size_t dot = text.find('.');
  FillField(text.substr(0, dot), fields.data(), 8);
  if (dot != std::string_view::npos) FillField(text.substr(dot + 1), fields.data() + 8, 3);
  return fields;
}

}  // namespace

bool IsValidDosName(std::string_view name) {
  if (IsDosDeviceName(name)) return false;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsDosNamePart(name, 8);
  // A second dot lands in the extension and is no name character, so A.B.C is refused; so is "A.",
  // for its empty extension.
  return IsDosNamePart(name.substr(0, dot), 8) && IsDosNamePart(name.substr(dot + 1), 3);
}

bool IsDosDeviceName(std::string_view name) {
  constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  constexpr std::string_view kNumberedDevices[] = {"COM", "LPT"};
  std::string_view stem = name.substr(0, name.find('.'));
  // Every device name has three, four or six letters: most names are none of them.
  if (stem.size() != 3 && stem.size() != 4 && stem.size() != 6) return false;
  for (std::string_view device : kDevices)
    if (EqualsIgnoringCase(stem, device)) return true;
  for (std::string_view device : kNumberedDevices)
    if (stem.size() == device.size() + 1 && stem.back() >= '1' && stem.back() <= '9' &&
        EqualsIgnoringCase(stem.substr(0, device.size()), device))
      return true;
  return false;
}

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  NameFields wanted = FieldsOf(pattern);
  NameFields have = FieldsOf(name);
  // The pattern * leaves the extension as spaces, so README.TXT fails at index 8, where a space
  // meets T.
  for (size_t i = 0; i < wanted.size(); ++i)
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  return true;
}

}  // namespace descpull
