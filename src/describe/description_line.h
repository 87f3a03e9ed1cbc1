// One line of a description as the list holds it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace descpull {

constexpr size_t kDescriptionWidth = 60;

// Trimmed, then cut or filled to exactly the description width. When the cut leaves an ANSI
// control sequence without its final byte (ESC '[' and parameter or intermediate bytes only),
// or an ESC last, that sequence goes from its ESC on; a line that needs no cut stays as it is.
std::string DescriptionLine(std::string_view text);

}  // namespace descpull
