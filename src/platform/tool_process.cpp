#include "platform/tool_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace descpull {

namespace {

constexpr std::chrono::seconds kTimeLimit{30};
constexpr size_t kOutputLimit = 1 << 20;

// UNZIP and UNZIPOPT can override -o; ARJ_SW is ignored through -+ as well.
bool IsToolOptionVariable(std::string_view entry) {
  for (std::string_view name : {"UNZIP=", "UNZIPOPT=", "ARJ_SW="})
    if (entry.starts_with(name)) return true;
  return false;
}

// Keeps a descriptor clear of 0 to 2, where the child's standard streams go.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// In the forked child: only async-signal-safe calls until execve.
[[noreturn]] void StartChild(const char* program, char* const argv[], char* const envp[],
                             const char* directory, int devNull, int outputWrite,
                             uint64_t largestFile) {
  setsid();  // no controlling terminal: no tool can open /dev/tty to ask for a password
  rlimit size{largestFile + 1, largestFile + 1};
  setrlimit(RLIMIT_FSIZE, &size);
  rlimit noCore{0, 0};  // an oversized file ends the tool with SIGXFSZ, which would dump core
  setrlimit(RLIMIT_CORE, &noCore);
  if (dup2(devNull, STDIN_FILENO) < 0 || dup2(outputWrite, STDOUT_FILENO) < 0 ||
      dup2(devNull, STDERR_FILENO) < 0)
    _exit(127);
  close_range(STDERR_FILENO + 1, ~0U, 0);
  if (chdir(directory) == 0) execve(program, argv, envp);
  _exit(127);
}

// Reads what is there; false at the end of the output or on an error.
bool ReadOutput(int fd, std::string& output) {
  char buffer[4096];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t room = kOutputLimit - std::min(kOutputLimit, output.size());
      output.append(buffer, std::min(static_cast<size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory, uint64_t largestFile) {
  ToolRun run;
  std::vector<std::string> argumentStore{program};
  argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentStore) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry)
    if (!IsToolOptionVariable(*entry)) envp.push_back(*entry);
  envp.push_back(nullptr);

  int devNull = AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
  int pipeEnds[2];
  if (devNull < 0 || pipe2(pipeEnds, O_CLOEXEC) != 0) {
    if (devNull >= 0) close(devNull);
    return run;
  }
  int outputRead = AboveStandardStreams(pipeEnds[0]);
  int outputWrite = AboveStandardStreams(pipeEnds[1]);
  pid_t child = outputRead < 0 || outputWrite < 0 ? -1 : fork();
  if (child == 0)
    StartChild(program.c_str(), argv.data(), envp.data(), directory.c_str(), devNull, outputWrite,
               largestFile);
  close(devNull);
  if (outputWrite >= 0) close(outputWrite);
  if (child < 0) {
    if (outputRead >= 0) close(outputRead);
    return run;
  }
  fcntl(outputRead, F_SETFL, O_NONBLOCK);

  // The pidfd tells when the child ends; without one (an old kernel) the end of its output does.
  // (glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, hence the raw system call.)
  int processFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool outputOpen = true;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched[2] = {{outputOpen ? outputRead : -1, POLLIN, 0}, {processFd, POLLIN, 0}};
    if (poll(watched, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0 && !ReadOutput(outputRead, run.output)) outputOpen = false;
    ended = processFd >= 0 ? watched[1].revents != 0 : !outputOpen;
  }
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (outputOpen) ReadOutput(outputRead, run.output);
  close(outputRead);
  if (processFd >= 0) close(processFd);
  run.succeeded = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace descpull
