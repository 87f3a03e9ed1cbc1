// Reduce (ZIP methods 2 to 5, compression factors 1 to 4): bytes coded by follower sets, then
// runs of earlier output introduced by the byte 0x90.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

// Appends the member's `size` bytes to `out` (empty at the start), or one byte more than
// `largest` when the member is larger. `factor` is 1 to 4.
Decoded Unreduce(std::string_view packed, int factor, uint64_t size, uint64_t largest,
                 std::string& out);

}  // namespace descpull
