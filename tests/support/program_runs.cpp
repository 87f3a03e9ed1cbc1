#include "support/program_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace descpull::testing {
namespace fs = std::filesystem;

pid_t StartDescpull(const HostTree& host, const RunSetup& setup) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  env.erase("COMSPEC");
  env["DESCPULL_DRIVES"] = "C=" + host.driveC().string();
  env["ZTNODEID"] = "1";
  env["PATH"] = (host.root() / "bin").string() + ":" + env["PATH"];
  for (const auto& [name, value] : setup.environment) env[name] = value;

  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{DESCPULL_BINARY};
  argText.insert(argText.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argText) argv.push_back(text.data());
  argv.push_back(nullptr);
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
      // Ignored, a signal for a file grown too large becomes a failed write.
      signal(SIGXFSZ, SIG_IGN);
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
