// Self-extracting archives: a DOS or Windows program, its stub, with the archive after it, as
// RAR and 7-Zip make them and as uploads often come under the archive's own name.
#pragma once

#include <cstddef>
#include <string_view>

namespace descpull {

// How far into a self-extractor its archive is looked for, as unrar looks for it.
constexpr size_t kLargestStub = 0x200000;

// The archive in `upload`: for a program (its first bytes "MZ"), its bytes from the first place
// within kLargestStub where `marker` starts and `startsArchive` holds; else, or when there is no
// such place, the upload as it is.
std::string_view ArchiveAfterStub(std::string_view upload, std::string_view marker,
                                  bool (*startsArchive)(std::string_view rest));

}  // namespace descpull
