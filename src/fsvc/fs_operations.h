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

// The count at which FsCountMatches stops: the directory may hold more.
constexpr int16_t kMatchCountCap = 32767;

// How many files match; 0 on any failure, also one in the middle of the search. A count that does
// not fit stays at kMatchCountCap.
int16_t FsCountMatches(std::string_view pattern);

// slots[0] holds the pattern; each match's name goes into the first 12 characters of the next
// slot, padded with spaces, the rest of the slot kept. A slot shorter than 12 characters, or more
// matches than slots, ends the listing with error number 83; the slots filled keep their names.
void FsListMatches(std::vector<std::string>& slots);

// Continues a listing where an earlier one stopped: as FsListMatches, but only with the matches
// whose names come after `after` in byte order (the order the searches return them in), and as
// many as the slots hold, which is no error. Returns how many slots it filled; the others keep
// their text. No match after `after` fills none and is no error.
int16_t FsListMatchesAfter(std::vector<std::string>& slots, std::string_view after);

void FsDeleteFile(std::string_view path);

// The current drive's letter as a character code, 65 for A. Clears the error number.
int16_t FsCurrentDrive();

// The drive's current directory: "\BBS", "\" at its root, "" on failure. The drive is the first
// character, in either case; an empty string means the current drive.
std::string FsCurrentDir(std::string_view drive);

}  // namespace descpull
