// The packing methods of ARC and PAK members that this reader decodes: runs of a repeated byte
// (packed, 3), Huffman-coded bytes after runs (squeezed, 4), ARC 4's LZW of 12-bit codes placed
// by a hash, without and with runs (crunched, 5 and 6) and with a faster hash (7), LZW of 9 to 12
// bits after runs (crunched, 8), LZW of 9 to 13 bits (squashed, 9) and PAK's LZW that replaces
// its least used strings, after runs (crushed, 10), and PAK's LZ77 with Huffman codes
// (distilled, 11).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace descpull {

enum class ArcMethod : uint8_t {
  kPacked = 3,
  kSqueezed = 4,
  kOldCrunched = 5,
  kOldCrunchedPacked = 6,
  kFastCrunched = 7,
  kCrunched = 8,
  kSquashed = 9,
  kCrushed = 10,
  kDistilled = 11,
};

// Whether the method byte of a member's header names one of the methods above.
bool IsDecodedArcMethod(uint8_t method);

// Decodes `packed` into `out` (empty at the start); true when the stream held exactly `size`
// bytes. Decoding stops one byte past `size`, so the work is bounded by `size` and the packed
// length whatever the bytes: the caller passes no larger size than it is willing to hold.
bool DecodeArcMember(std::string_view packed, ArcMethod method, size_t size, std::string& out);

}  // namespace descpull
