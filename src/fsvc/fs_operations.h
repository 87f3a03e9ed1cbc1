// The seven file operations. None returns an error: each leaves its error number behind
// (fs_service_state.h), and a caller that cares tests FsFailed afterwards.
//
// Paths have 1 to 64 characters as written; any other length fails with error number 64 and
// reaches no DOS request. Truth values are -1 for true and 0 for false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace descpull {

// -1 when some file, hidden and system ones included, matches the path or pattern; never for a
// directory.
int16_t FsFileExists(std::string_view path);

// Copies source to target in blocks of the buffer's length, which must exceed 64; the buffer is
// the copy's only memory and is overwritten. The target gets the source's date and time but not
// its attributes. copyStage: 0 nothing was touched, 1 stopped at the source, 2 the source was
// opened. After a short write the partial target is deleted.
void FsCopyFile(std::string_view source, std::string_view target, std::string& buffer,
                int16_t& copyStage);

// How many files match; 0 on any failure, also one in the middle of the search. A count that does
// not fit stays at 32767.
int16_t FsCountMatches(std::string_view pattern);

// slots[0] holds the pattern; each match's name goes into the first 12 characters of the next
// slot, padded with spaces, the rest of the slot kept. A slot shorter than 12 characters, or more
// matches than slots, ends the listing with error number 83; the slots filled keep their names.
void FsListMatches(std::vector<std::string>& slots);

void FsDeleteFile(std::string_view path);

// The current drive's letter as a character code, 65 for A. Clears the error number.
int16_t FsCurrentDrive();

// The drive's current directory: "\BBS", "\" at its root, "" on failure. The drive is the first
// character, in either case; an empty string means the current drive.
std::string FsCurrentDir(std::string_view drive);

}  // namespace descpull
