// Commands: the interpreter named by COMSPEC, else the built-in one.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/command/builtin_interpreter.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/posix_dos.h"
#include "platform/system/process.h"

extern char** environ;

namespace descpull {

namespace {

int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 0;
}

}  // namespace

ChildReturn PosixDos::GetChildReturn() { return childReturn_; }

CommandStart PosixDos::RunCommand(std::string_view text) {
  childReturn_ = {};
  // A command runs in the current directory of the current drive, also when the process was
  // moved elsewhere behind this platform's back; never anywhere else.
  const Drive& drive = *drives_[currentDrive_];
  if (chdir(HostPathBelow(drive.root, drive.directory).c_str()) != 0)
    return CommandStart::kNotStartable;

  std::optional<std::string> interpreter = GetEnvironment("COMSPEC");
  if (!interpreter) {
    auto hostPathOf = [this](std::string_view dosPath) -> std::optional<std::string> {
      ResolvedPath file = Resolve(dosPath, PathKind::kFile);
      if (file.failure.code != dos_code::kOk) return std::nullopt;
      return file.hostPath;
    };
    BuiltinReturn ended;
    CommandStart start = RunBuiltinCommand(text, hostPathOf, &ended);
    childReturn_.found = ended.found;
    childReturn_.exitStatus = ended.exitStatus;
    if (ended.machineError != 0) childReturn_.machineFailure = MachineFailureCode(ended.machineError);
    return start;
  }

  std::string command(text);
  char switchC[] = "/C";
  char* argv[] = {interpreter->data(), switchC, command.data(), nullptr};
  std::fflush(nullptr);  // what was printed so far comes before the command's output
  pid_t child;
  // posix_spawnp looks a name without a slash up on PATH.
  ChildSpawnAttributes attributes;
  int error = posix_spawnp(&child, interpreter->c_str(), nullptr, attributes.get(), argv, environ);
  if (error != 0)
    return error == ENOMEM || error == EAGAIN ? CommandStart::kNoMemory
                                              : CommandStart::kNotStartable;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  childReturn_.exitStatus = ExitStatusOf(status);
  return CommandStart::kRan;
}

}  // namespace descpull
