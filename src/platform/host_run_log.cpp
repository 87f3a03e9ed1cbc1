#include "platform/host_run_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace descpull {
namespace {

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "0000-00-00 00:00:00";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A tail or a path may hold control bytes; none may break a line in two.
void AppendPrintable(std::string& line, std::string_view text) {
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    line += byte < 32 || byte == 127 ? '?' : c;
  }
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

void HostRunLog::Append(std::string_view event) {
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

std::unique_ptr<RunLog> OpenHostRunLog() {
  const char* path = std::getenv("DESCPULL_LOG");
  if (path == nullptr || *path == '\0') return nullptr;
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  const char* node = std::getenv("ZTNODEID");
  return std::make_unique<HostRunLog>(failed ? std::string(path) : absolute.string(),
                                      node ? node : "");
}

}  // namespace descpull
