// What the 7Z reader learns from an archive's header before libarchive reads it: whether the
// library may be given the archive at all, and the list of member names, which tells it when no
// wanted member is left to read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace descpull {

struct SevenZipHeader {
  // The header lies within the archive, and a packed one declares a size a header can have: the
  // library asks for memory of the sizes declared, whatever the archive holds.
  bool fits = false;
  // The header's bytes, where it is stored plain or packed by LZMA alone (as 7-Zip packs it).
  std::optional<std::string> plain;
};

// The header of an archive that starts with its signature; a self-extractor never fits.
SevenZipHeader Read7zHeader(std::string_view archive);

// How many of the header's names end in `name`, the case of a-z aside: the names are stored in
// UTF-16 and each ends in a zero, so a name ending so is counted however it starts.
size_t CountNamesEndingIn(std::string_view header, std::string_view name);

}  // namespace descpull
