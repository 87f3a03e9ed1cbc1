// How the process's heap treats what is freed.
#pragma once

namespace descpull {

// A run over an area allocates and frees an archive's bytes, its members and its libraries'
// state for every upload. glibc gave the top of the heap back to the system whenever more than
// 128 KiB of it was free, so each upload paid for growing the heap again and for faulting in
// its pages; now the heap keeps it for the next upload, the peak unchanged. A block of over
// 2 MiB is still mapped on its own: those are the window a library clears for every archive
// (libunarr's 4 MiB), and fresh pages are clear already, so only those touched cost anything.
void KeepFreedMemoryForReuse();

}  // namespace descpull
