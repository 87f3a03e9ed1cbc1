// Deflate (ZIP method 8) and its variant deflate64 (method 9: a 64 KiB window, distances up to
// 65536, and the last length code carrying 16 extra bits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/decoded.h"

namespace descpull {

enum class DeflateVariant { kDeflate, kDeflate64 };

// Appends the stream's output to `out` (empty at the start), up to one byte past `largest`.
Decoded Inflate(std::string_view packed, DeflateVariant variant, uint64_t largest,
                std::string& out);

}  // namespace descpull
