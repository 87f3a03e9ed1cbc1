// Starting and waiting for programs: every program this process starts goes through here, so
// each gets back the signals this process ignores or blocks for itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace descpull {

// The process ignores SIGXFSZ, so that a write past the file-size limit fails as a short write
// ("Disk full") instead of ending the run; a started program gets the default again.
void IgnoreFileSizeSignal();

// Gives the signals back as StartProgram does, in a child between fork and exec, where only
// async-signal-safe calls may be made.
void RestoreChildSignals();

// A stop leaves the programs started here to finish (an import is never cut off), so each one
// inherits this descriptor, and the lock on it (flock) lasts until the last of them has ended,
// however this process ends. -1: none.
void ShareWithStartedPrograms(int fd);

enum class ProgramSearch { kExactPath, kOnPath };  // kOnPath: a name without a slash, on PATH
enum class ProgramFiles { kInherited, kStandardStreamsOnly };  // our other open files stay ours

struct ProgramStart {
  pid_t pid = -1;
  int error = 0;  // the errno when it could not be started
};

// Starts `program` with `arguments` (the first is its own name) and our environment, in the
// current directory, with the shared descriptor (as descriptor 3 with kStandardStreamsOnly).
// What was printed so far through stdio is flushed first, so it comes before the program's
// output.
ProgramStart StartProgram(const std::string& program, std::vector<std::string> arguments,
                          ProgramSearch search, ProgramFiles files);

// Waits for a started child, through interruptions by signals; its wait status.
int WaitForChild(pid_t child);

// How a wait status reads as a command interpreter's exit status: the program's own, or 128 and
// the number of the signal that ended it.
int ExitStatusOf(int waitStatus);

}  // namespace descpull
