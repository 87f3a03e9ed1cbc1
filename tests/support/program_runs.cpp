#include "support/program_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace descpull::testing {
namespace fs = std::filesystem;

pid_t StartDescpull(const HostTree& host, const RunSetup& setup) {
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<std::string> envText = host.RunEnvironment(setup.environment);
  std::vector<char*> envp = NullTerminated(envText);
  std::vector<std::string> argText = HostTree::RunArguments(setup.arguments);
  std::vector<char*> argv = NullTerminated(argText);
  const std::string home = host.home().string();
  const std::string output = setup.output.string();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
        chdir(home.c_str()) != 0)
      _exit(126);
    if (setup.fileSizeLimit) {
      // The default action of SIGXFSZ stands: descpull itself must turn it into a failed write.
      signal(SIGXFSZ, SIG_DFL);
      rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

FinishedRun WaitForRun(pid_t pid, const fs::path& output) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  FinishedRun run;
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.output = HostTree::ReadFile(output);
  run.maxResidentKb = usage.ru_maxrss;
  return run;
}

}  // namespace descpull::testing
