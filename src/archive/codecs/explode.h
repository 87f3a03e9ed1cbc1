// Implode (ZIP method 6): an LZ77 window of 4 or 8 KiB with Shannon-Fano coded lengths and
// distances, and literals either coded by a third tree or stored as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

struct ImplodeForm {
  bool largeWindow = false;  // 8 KiB instead of 4 (bit 1 of the member's flags)
  bool literalTree = false;  // three trees instead of two (bit 2 of the member's flags)
};

// Appends the member's `size` bytes to `out` (empty at the start), or one byte more than
// `largest` when the member is larger.
Decoded Explode(std::string_view packed, ImplodeForm form, uint64_t size, uint64_t largest,
                std::string& out);

}  // namespace descpull
