// Deflate (ZIP method 8) and its variant deflate64 (method 9: a 64 KiB window, distances up to
// 65536, and the last length code carrying 16 extra bits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

enum class DeflateVariant { kDeflate, kDeflate64 };

// Appends the stream's output to `out` (empty at the start), up to one byte past `largest`.
Decoded Inflate(std::string_view packed, DeflateVariant variant, uint64_t largest,
                std::string& out);
// The same for a member whose header states its `size`, for which the output is sized at the
// start; it grows past that as the stream asks, up to the bound.
Decoded Inflate(std::string_view packed, DeflateVariant variant, uint64_t size, uint64_t largest,
                std::string& out);

// As Inflate for deflate, for a member whose header gives its `size`. zlib decodes deflate
// several times faster, and takes the stream when it ends at that size, reading no more of it
// than a member of that size can need; any other stream, damaged or crafted, ends as Inflate says.
Decoded InflateMember(std::string_view packed, uint64_t size, uint64_t largest, std::string& out);

}  // namespace descpull
