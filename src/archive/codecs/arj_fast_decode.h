// ARJ's method 4: LZ77 with fixed-width codes, its lengths and positions each a run of one bits
// that says how many bits follow. ARJ's methods 1 to 3 are in lha_decode.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace descpull {

// Decodes `packed` into exactly `size` bytes in `out` (empty at the start); false when the stream
// is damaged (a copy from before the start or beyond the window, a copy past `size`). Reading past
// the end of `packed` reads zero bits, as arj does.
bool DecodeArjFast(std::string_view packed, size_t size, std::string& out);

}  // namespace descpull
