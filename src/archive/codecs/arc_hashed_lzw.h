// ARC 4's LZW (methods 5 to 7): codes of 12 bits, most significant bit first, where each new
// string takes the table slot that a hash of its prefix and last byte chooses, the literals too.
#pragma once

#include <string_view>

#include "archive/codecs/arc_output.h"

namespace descpull {

// Decodes the codes of `packed` into `out` until the stream ends or `out` is full; false for a
// string that no packer makes. `fastHash` chooses method 7's hash over that of methods 5 and 6.
bool UnpackHashedLzw(std::string_view packed, bool fastHash, ArcOutput& out);

}  // namespace descpull
