#include "platform/system/freed_memory.h"

#include <malloc.h>

namespace descpull {
namespace {

// Above the most an archive read whole into memory takes (1 MiB), below libunarr's window.
constexpr int kMapThreshold = 2 << 20;
// glibc's own pairing: free room at the heap's top goes back past twice the mapping threshold.
constexpr int kTrimThreshold = 2 * kMapThreshold;

}  // namespace

void KeepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace descpull
