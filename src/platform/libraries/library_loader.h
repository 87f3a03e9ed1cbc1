// The archive libraries are opened when an upload first needs one, not at every start: a run for
// one ZIP needs none of them, and linking them would have the loader map and relocate each with
// its own dependencies (ICU, libxml2, nettle, ...) before anything else. Each library has a
// loader file that defines the library's functions the readers call, each forwarding to the
// library's own once it is open.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace descpull {

// Opens the library of that file name (its soname, "libarchive.so.13") and finds each named
// function, all at once, so that no later call can fail: a StoppingFailure naming the library,
// why it failed and `readsWhat` ("RAR and 7Z uploads") when the library or one of the functions
// is not there. `functions` receives them in the order of `names`.
void OpenLibraryFunctions(const char* soname, const char* readsWhat,
                          std::span<const char* const> names, std::span<void*> functions);

}  // namespace descpull
