// The file services' error state, as every caller sees it.
//
// A file service never stops the run and never reports through its result: it leaves an error
// number behind, 0 when it succeeded, which stays until the next service starts.
#pragma once

#include <cstdint>

namespace descpull {

class Dos;

// Binds the platform that every file service talks to and clears the error state. The run does
// it once at its start.
void FsAttachPlatform(Dos& dos);

// -1 when the last service failed, else 0.
int16_t FsFailed();
uint16_t FsErrorNumber();
void FsSetErrorNumber(const int16_t& value);

}  // namespace descpull
