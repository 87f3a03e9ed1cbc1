/*
 * Wraps blocking system calls: each wrapper passes its call as a lambda to Retrying, which runs it
 * again after EINTR, and WriteAll loops on WriteRetrying until no bytes are left or a write fails.
 */
#include "platform/system/system_calls.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace descpull {
namespace {

template <typename Call>
auto Retrying(Call call) {
  while (true) {
    auto result = call();
    // errno is looked at only after a failure, because a call that succeeds may leave an old EINTR
    // there.
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

ssize_t ReadRetrying(int fd, void* buffer, size_t count) {
  return Retrying([&] { return read(fd, buffer, count); });
}

ssize_t PreadRetrying(int fd, void* buffer, size_t count, off_t offset) {
  return Retrying([&] { return pread(fd, buffer, count, offset); });
}

ssize_t WriteRetrying(int fd, const void* buffer, size_t count) {
  return Retrying([&] { return write(fd, buffer, count); });
}

ssize_t PwriteRetrying(int fd, const void* buffer, size_t count, off_t offset) {
  return Retrying([&] { return pwrite(fd, buffer, count, offset); });
}

int FlockRetrying(int fd, int operation) {
  return Retrying([&] { return flock(fd, operation); });
}

pid_t WaitRetrying(pid_t child, int& status) {
  return Retrying([&] { return waitpid(child, &status, 0); });
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = WriteRetrying(fd, bytes.data(), bytes.size());
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    // After a short write, say 4 of 10 bytes, the next round offers the remaining 6.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace descpull
