// The system calls that a signal can interrupt, each wrapped once: the wrapper repeats the call
// while it is interrupted, and returns what the call returns, errno as the call left it.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace descpull {

ssize_t ReadRetrying(int fd, void* buffer, size_t count);
ssize_t PreadRetrying(int fd, void* buffer, size_t count, off_t offset);
ssize_t WriteRetrying(int fd, const void* buffer, size_t count);
ssize_t PwriteRetrying(int fd, const void* buffer, size_t count, off_t offset);
int FlockRetrying(int fd, int operation);
pid_t WaitRetrying(pid_t child, int& status);

// Writes all of the bytes: 0, or the errno of the write that failed; a write that takes nothing
// counts as a full disk.
int WriteAll(int fd, std::string_view bytes);

}  // namespace descpull
