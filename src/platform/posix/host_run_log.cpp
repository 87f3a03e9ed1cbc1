#include "platform/posix/host_run_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "base/text_rules.h"
#include "platform/posix/standard_error.h"

namespace descpull {
namespace {

constexpr std::string_view kStandardErrorName = "-";

// ISO 8601 with the zone's offset ("+10:00"), so that lines from hosts or seasons with different
// zones still order and compare.
std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32];
  if (!localtime_r(&now, &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
    return "0000-00-00T00:00:00+00:00";
  std::string stamp(text);
  stamp.insert(stamp.size() - 2, ":");  // strftime gives the offset as +hhmm
  return stamp;
}

std::string_view LevelWord(LogLevel level) {
  switch (level) {
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kError:
      return "error";
  }
  return "info";
}

// A log on a pipe whose reader went away must not end the run with SIGPIPE.
void WriteWithoutSigpipe(int fd, const std::string& bytes) {
  sigset_t pipeSignal, saved;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
  if (write(fd, bytes.data(), bytes.size()) < 0 && errno == EPIPE) {
    timespec noWait{};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

HostRunLog::HostRunLog(std::string hostPath, std::string node)
    : hostPath_(std::move(hostPath)), node_(node.empty() ? "?" : std::move(node)) {}

void HostRunLog::Append(LogLevel, std::string_view event) {
  std::string line = LocalTimestamp() + " node ";
  AppendPrintable(line, node_);
  line += ' ';
  AppendPrintable(line, event);
  line += '\n';

  // Opened per line, so that no descriptor outlives the line or reaches a command; non-blocking,
  // so that a FIFO without a reader cannot hold the run up.
  int fd = open(hostPath_.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return;
  WriteWithoutSigpipe(fd, line);
  close(fd);
}

StandardErrorRunLog::StandardErrorRunLog(std::string node)
    : node_(node.empty() ? "?" : std::move(node)), pid_(getpid()) {}

void StandardErrorRunLog::Append(LogLevel level, std::string_view event) {
  std::string line = "descpull[" + std::to_string(pid_) + "]: ";
  line += LevelWord(level);
  line += ": node ";
  AppendPrintable(line, node_);
  line += ' ';
  AppendPrintable(line, event);
  WriteStandardErrorLine(level, line);
}

std::unique_ptr<RunLog> OpenHostRunLog() {
  const char* path = std::getenv("DESCPULL_LOG");
  if (path == nullptr || *path == '\0') return nullptr;
  const char* node = std::getenv("ZTNODEID");
  if (path == kStandardErrorName) return std::make_unique<StandardErrorRunLog>(node ? node : "");
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return std::make_unique<HostRunLog>(failed ? std::string(path) : absolute.string(),
                                      node ? node : "");
}

}  // namespace descpull
