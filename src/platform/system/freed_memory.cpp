#include "platform/system/freed_memory.h"

#include <malloc.h>

namespace descpull {
namespace {

// glibc's ceiling for its adaptive mmap threshold on 64-bit hosts, and the trim threshold it
// pairs with it (twice as much).
constexpr int kMapThreshold = 32 << 20;
constexpr int kTrimThreshold = 2 * kMapThreshold;

}  // namespace

void KeepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace descpull
