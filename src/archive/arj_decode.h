// The two compression schemes of ARJ archives: the LZ77 with Huffman codes of methods 1 to 3
// and the LZ77 with fixed-width codes of method 4.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace descpull {

// Decodes `packed` into exactly `size` bytes appended to `out`; false when the stream is
// damaged (a code or table that no encoder writes, a copy from before the start or beyond the
// window, a copy past `size`). Reading past the end of `packed` reads zero bits, as arj does.
// Bounded by `size`: the caller passes no more than it is willing to hold.
bool DecodeArjLzh(std::string_view packed, size_t size, std::string& out);
bool DecodeArjFast(std::string_view packed, size_t size, std::string& out);

}  // namespace descpull
