// The two compression schemes of ARJ archives: the LZ77 with Huffman codes of methods 1 to 3
// and the LZ77 with fixed-width codes of method 4. The first is also LHA's -lh5- to -lh7-, with
// other windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

// Decodes `packed` into exactly `size` bytes appended to `out`; false when the stream is
// damaged (a code or table that no encoder writes, a copy from before the start or beyond the
// window, a copy past `size`). Reading past the end of `packed` reads zero bits, as arj does.
// Bounded by `size`: the caller passes no more than it is willing to hold.
bool DecodeArjLzh(std::string_view packed, size_t size, std::string& out);
bool DecodeArjFast(std::string_view packed, size_t size, std::string& out);

enum class LhaMethod { kLh5, kLh6, kLh7 };

// Decodes an LHA stream into exactly `size` bytes appended to `out` (empty at the start), as
// lhasa does: its window starts full of spaces. kDamaged also for what lhasa might read some
// other way (a code that leaves bit patterns unused, a copy past `size` or from beyond the
// window, a read past the end), which is then the library's to decide.
Decoded DecodeLhaNew(std::string_view packed, LhaMethod method, size_t size, std::string& out);

}  // namespace descpull
