// Commands: the interpreter named by COMSPEC, else the built-in one; and the archives that no
// command reads, read in this process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/command/builtin_interpreter.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/posix_dos.h"
#include "platform/system/process.h"

namespace descpull {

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
    if (ended.machineError != 0)
      childReturn_.machineFailure = MachineFailureCode(ended.machineError);
    return start;
  }

  ProgramStart started = StartProgram(*interpreter, {*interpreter, "/C", std::string(text)},
                                      ProgramSearch::kOnPath, ProgramFiles::kInherited);
  if (started.pid < 0)
    return started.error == ENOMEM || started.error == EAGAIN ? CommandStart::kNoMemory
                                                              : CommandStart::kNotStartable;
  childReturn_.exitStatus = ExitStatusOf(WaitForChild(started.pid));
  return CommandStart::kRan;
}

// Without blocking and without a DOS failure: the head only picks a reader.
std::string PosixDos::ReadFileHead(std::string_view path, size_t count) {
  ResolvedPath file = Resolve(path, PathKind::kFile);
  if (file.failure.code != dos_code::kOk) return {};
  int fd = open(file.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string head(count, '\0');
  struct stat info;
  ssize_t got = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? read(fd, head.data(), count) : -1;
  close(fd);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return head;
}

void PosixDos::ExtractArchiveMembers(std::string_view format, std::string_view path,
                                     const std::vector<std::string>& names) {
  childReturn_ = {};
  const Drive& drive = *drives_[currentDrive_];
  if (chdir(HostPathBelow(drive.root, drive.directory).c_str()) != 0) return;
  auto hostPathOf = [this](std::string_view dosPath) -> std::optional<std::string> {
    ResolvedPath file = Resolve(dosPath, PathKind::kFile);
    if (file.failure.code != dos_code::kOk) return std::nullopt;
    return file.hostPath;
  };
  BuiltinReturn ended;
  ExtractByFormatReader(format, path, names, hostPathOf, &ended);
  if (ended.machineError != 0) childReturn_.machineFailure = MachineFailureCode(ended.machineError);
}

}  // namespace descpull
