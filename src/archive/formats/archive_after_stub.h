// Self-extracting archives: a DOS or Windows program, its stub, with the archive after it, as
// PKZIP, ARJ, LHA, RAR and 7-Zip make them, uploaded under a program's name or the archive's.
#pragma once

#include <cstddef>
#include <string_view>

namespace descpull {

// A program's first bytes.
constexpr std::string_view kProgramMark = "MZ";

// How far into a self-extractor its archive is looked for, for every format: as far as unrar
// looks, past the largest stubs made (Windows RAR and 7-Zip modules of a few hundred KiB; the
// DOS ones of PKZIP, ARJ and LHA stay under 64 KiB).
constexpr size_t kLargestStub = 0x200000;

// The archive in `upload`: for a program (its first bytes kProgramMark), its bytes from the first
// place within kLargestStub where `marker` starts and `startsArchive` holds; else, or when there
// is no such place, the upload as it is.
std::string_view ArchiveAfterStub(std::string_view upload, std::string_view marker,
                                  bool (*startsArchive)(std::string_view rest));

}  // namespace descpull
