#include "platform/command/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>

#include "platform/system/process.h"
#include "platform/system/stop_cleanup.h"
#include "platform/system/system_calls.h"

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
                             rlim_t fileSizeLimit) {
  setsid();  // no controlling terminal: no tool can open /dev/tty to ask for a password
  RestoreChildSignals();  // an oversized file ends the tool, whatever this process ignores
  rlimit size{fileSizeLimit, fileSizeLimit};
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
    ssize_t n = ReadRetrying(fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t room = kOutputLimit - std::min(kOutputLimit, output.size());
      output.append(buffer, std::min(static_cast<size_t>(n), room));
      continue;
    }
    return n < 0 && errno == EAGAIN;
  }
}

// Forks the tool with its standard output on a pipe; the child's pid and the pipe's reading end,
// or -1 for both when it cannot start.
struct StartedTool {
  pid_t pid = -1;
  int output = -1;
  int error = 0;  // errno of the step that failed
};

StartedTool StartTool(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, rlim_t fileSizeLimit) {
  // Everything the child needs is made before fork.
  std::vector<std::string> argumentStore{program};
  argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentStore) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry)
    if (!IsToolOptionVariable(*entry)) envp.push_back(*entry);
  envp.push_back(nullptr);

  StartedTool started;
  int devNull = AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
  int pipeEnds[2] = {-1, -1};
  if (devNull < 0 || pipe2(pipeEnds, O_CLOEXEC) != 0) started.error = errno;
  if (started.error == 0) {
    int outputRead = AboveStandardStreams(pipeEnds[0]);
    int outputWrite = AboveStandardStreams(pipeEnds[1]);
    pid_t child = outputRead < 0 || outputWrite < 0 ? -1 : ForkStoppableTool();
    if (child < 0) started.error = errno;  // of the move or of the fork
    if (child == 0)
      StartChild(program.c_str(), argv.data(), envp.data(), directory.c_str(), devNull, outputWrite,
                 fileSizeLimit);
    if (outputWrite >= 0) close(outputWrite);
    if (child > 0) {
      started = {child, outputRead};
      fcntl(outputRead, F_SETFL, O_NONBLOCK);
    } else if (outputRead >= 0) {
      close(outputRead);
    }
  }
  if (devNull >= 0) close(devNull);
  return started;
}

// Collects the tool's output until it ends or its time is up, when it is killed. True when it
// ended by itself.
bool AwaitTool(const StartedTool& tool, std::string& output) {
  // The pidfd tells when the child ends; without one (an old kernel) the end of its output does.
  // (glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, hence the raw system call.)
  int processFd = static_cast<int>(syscall(SYS_pidfd_open, tool.pid, 0));
  bool outputOpen = true;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched[2] = {{outputOpen ? tool.output : -1, POLLIN, 0}, {processFd, POLLIN, 0}};
    if (poll(watched, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0 && !ReadOutput(tool.output, output)) outputOpen = false;
    ended = processFd >= 0 ? watched[1].revents != 0 : !outputOpen;
  }
  if (!ended) kill(tool.pid, SIGKILL);
  if (processFd >= 0) close(processFd);
  if (outputOpen) ReadOutput(tool.output, output);
  return ended;
}

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory, uint64_t largestFile) {
  ToolRun run;
  // A lower limit of the user's stays: a file it cuts is the machine's failure, as in process.
  rlimit own;
  rlim_t ownLimit = getrlimit(RLIMIT_FSIZE, &own) == 0 ? own.rlim_cur : RLIM_INFINITY;
  bool ownLimitLower = ownLimit != RLIM_INFINITY && ownLimit <= largestFile + 1;
  StartedTool tool =
      StartTool(program, arguments, directory, ownLimitLower ? ownLimit : largestFile + 1);
  if (tool.pid < 0) {
    run.machineError = tool.error;
    return run;
  }
  bool ended = AwaitTool(tool, run.output);
  int status = WaitForChild(tool.pid);
  ForgetStoppableTool(tool.pid);
  close(tool.output);
  if (ended && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  run.succeeded = run.exitStatus == 0;
  if (ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ && ownLimitLower)
    run.machineError = EFBIG;
  return run;
}

}  // namespace descpull
