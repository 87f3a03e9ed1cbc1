// Shrink (ZIP method 1): LZW with codes of 9 to 13 bits, where code 256 announces a wider code
// or a partial clearing of the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

// Appends the member's `size` bytes to `out` (empty at the start), or one byte more than
// `largest` when the member is larger.
Decoded Unshrink(std::string_view packed, uint64_t size, uint64_t largest, std::string& out);

}  // namespace descpull
