#include "platform/posix/standard_error.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/system_calls.h"

namespace descpull {
namespace {

// syslog(3)'s LOG_ERR, LOG_WARNING and LOG_INFO.
constexpr int kErrorPriority = 3;
constexpr int kWarningPriority = 4;
constexpr int kInfoPriority = 6;

int Priority(LogLevel level) {
  switch (level) {
    case LogLevel::kInfo:
      return kInfoPriority;
    case LogLevel::kWarning:
      return kWarningPriority;
    case LogLevel::kError:
      return kErrorPriority;
  }
  return kInfoPriority;
}

// JOURNAL_STREAM is "DEVICE:INODE" in decimal. It is inherited by whatever a service starts, so
// it counts only while it still names the file that standard error is.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  char after = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &after) != 2) return false;
  struct stat status {};
  return fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace

void WriteStandardErrorLine(LogLevel level, std::string_view line) {
  static const bool journal = StandardErrorIsJournal();
  std::string text = journal ? "<" + std::to_string(Priority(level)) + ">" : std::string();
  text += line;
  text += '\n';

  sigset_t pipeSignal, saved;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
  if (WriteAll(STDERR_FILENO, text) == EPIPE) {
    timespec noWait{};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace descpull
