// The methods of LHarc 1 and LArc that LHA archives still hold: -lh1- (LZ77 over 4 KiB, its
// literals and match lengths in one adaptive Huffman code, the upper six bits of its positions in
// a fixed code) and -lz5- (LZSS in a 4 KiB ring: flag bits, literal bytes, byte pairs). LHA's
// later methods are in lha_decode.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

// Each decodes a stream into exactly `size` bytes in `out` (empty at the start), as lhasa does:
// the -lh1- window starts full of spaces, the -lz5- ring with LArc's fixed pattern. kDamaged also
// for what lhasa might read some other way (a copy past `size`, a read past the end), which is
// then the library's to decide.
Decoded DecodeLh1(std::string_view packed, size_t size, std::string& out);
Decoded DecodeLz5(std::string_view packed, size_t size, std::string& out);

}  // namespace descpull
