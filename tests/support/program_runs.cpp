#include "support/program_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace descpull::testing {
namespace fs = std::filesystem;

namespace {

// The program a name stands for, as a shell finds it on PATH; a path stays as it is.
std::string FoundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.find('/') != std::string::npos || path == nullptr) return name;
  std::string_view folders = path;
  while (true) {
    size_t end = folders.find(':');
    std::string folder(folders.substr(0, end));
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    if (end == std::string_view::npos) return name;
    folders.remove_prefix(end + 1);
  }
}

}  // namespace

pid_t StartProgram(const ProgramStart& start) {
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<std::string> envText = start.environment;
  std::vector<char*> envp = NullTerminated(envText);
  std::vector<std::string> argText = start.argv;
  argText.at(0) = FoundOnPath(argText.at(0));
  std::vector<char*> argv = NullTerminated(argText);
  const std::string directory = start.directory.string();
  const std::string output = start.output.string();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int error = start.standardError >= 0 ? start.standardError : out;
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(error, 2) < 0 ||
        chdir(directory.c_str()) != 0)
      _exit(126);
    // Only the three streams go on, whatever this process inherited, so that a program counts
    // its descriptors from 3 as it would.
    closefrom(STDERR_FILENO + 1);
    if (start.fileSizeLimit) {
      // The default action of SIGXFSZ stands: the program itself must turn it into a failed write.
      signal(SIGXFSZ, SIG_DFL);
      rlimit limit{*start.fileSizeLimit, *start.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (start.fileHandleLimit) {
      // The streams were set up first: the limit counts them, as it does for any program.
      rlimit limit{*start.fileHandleLimit, *start.fileHandleLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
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

pid_t StartDescpull(const HostTree& host, const RunSetup& setup) {
  ProgramStart start{HostTree::RunArguments(setup.arguments), host.home(),
                     host.RunEnvironment(setup.environment), setup.output, setup.fileSizeLimit};
  start.fileHandleLimit = setup.fileHandleLimit;
  return StartProgram(start);
}

FinishedRun RunProgram(const std::vector<std::string>& argv, const fs::path& directory) {
  std::string output = (fs::temp_directory_path() / "descpull-output-XXXXXX").string();
  int fd = mkstemp(output.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable)
    environment.emplace_back(*variable);
  FinishedRun run =
      WaitForRun(StartProgram({argv, directory, environment, output, std::nullopt}), output);
  fs::remove(output);
  return run;
}

}  // namespace descpull::testing
