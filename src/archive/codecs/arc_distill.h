// PAK's distilled method (11): LZ77 over an 8 KiB window, literals, lengths and the end coded by
// a Huffman tree the stream sends first, distances by a fixed code whose extra bits grow with the
// output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace descpull {

// Decodes `packed` into `out` (empty at the start) until its end code, the stream's end or one
// byte past `size`; true when that made exactly `size` bytes. False too for a tree or a distance
// that no packer writes.
bool Undistill(std::string_view packed, size_t size, std::string& out);

}  // namespace descpull
