// LHA's LZ77 with Huffman codes (-lh5- to -lh7-) and ARJ's methods 1 to 3, which are the same
// scheme with other windows and position codes. LHA's older methods are in lharc_decode.h,
// ARJ's method 4 in arj_fast_decode.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

enum class LhaForm { kArj, kLh5, kLh6, kLh7 };

// Decodes `packed` into exactly `size` bytes appended to `out` (empty at the start). kDamaged
// for a code or table that no encoder writes, a copy from beyond the window or past `size`;
// kTooLong where the stream goes on past what a member of `size` bytes can take. Bounded by
// `size`: the caller passes no more than it is willing to hold.
// As arj reads them, ARJ's streams read zeros past their end and reach no copy before the start.
// As lhasa reads them, LHA's window starts full of spaces and a read past the end is kDamaged,
// as is what lhasa might read some other way (a code that leaves bit patterns unused), which is
// then the library's to decide.
Decoded DecodeLha(std::string_view packed, LhaForm form, size_t size, std::string& out);

}  // namespace descpull
