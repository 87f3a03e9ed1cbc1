// ZOO's LZW (method 1): codes of 9 to 13 bits, least significant bit first, where 256 clears the
// table and 257 ends the stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace descpull {

// Decodes `packed` into `out`; true when the stream ended with its end code after exactly `size`
// bytes. Decoding stops one byte past `size`, so the work is bounded by `size` and the packed
// length whatever the bytes. Otherwise `out` holds what was decoded up to the damage or that one
// byte more: a stream that goes on past `size` gives its first `size` bytes.
bool DecodeZooLzd(std::string_view packed, size_t size, std::string& out);

}  // namespace descpull
