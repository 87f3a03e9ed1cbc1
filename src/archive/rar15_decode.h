// The compression method of RAR 1.5 archives (unpack version 15): LZ77 over a 64 KiB window
// whose literals, flags and long distances are coded by their rank in tables that adapt as the
// member goes, with fixed prefix codes for the ranks. No library of the system decodes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/decoded.h"

namespace descpull {

// Decodes a member that starts afresh (not one that a solid archive decodes on from the members
// before) into its `size` bytes appended to `out` (empty at the start), or one byte more than
// `largest` when the member is larger. kDamaged also for a copy from before the start and for
// a rank that no packer sends.
Decoded DecodeRar15(std::string_view packed, uint64_t size, uint64_t largest, std::string& out);

}  // namespace descpull
