// An archive too large to hold in memory, read by position from wherever its bytes are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace descpull {

// An archive's bytes from `offset`: fills at most `size` bytes of `buffer` and says how many,
// 0 at the end; -1 when reading failed.
using ArchiveBytes = std::function<int64_t(uint64_t offset, char* buffer, size_t size)>;

}  // namespace descpull
