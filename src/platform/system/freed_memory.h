// How the process's heap treats what is freed.
#pragma once

namespace descpull {

// A run over an area allocates and frees an archive's bytes, its members and its libraries'
// state for every upload. glibc hands a block above its thresholds (128 KiB at first) back to
// the system when it is freed, so each upload paid for growing the heap again and for faulting
// in fresh pages. Fixed at the most glibc's own adaptive thresholds reach, the freed memory stays
// for the next upload; the peak is what it was.
void KeepFreedMemoryForReuse();

}  // namespace descpull
