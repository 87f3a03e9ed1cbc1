// Commands: the interpreter named by COMSPEC, else the built-in one; and the archives that no
// command reads, read in this process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/command/archive_extraction.h"
#include "platform/command/builtin_interpreter.h"
#include "platform/command/library_extractor.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/posix_dos.h"
#include "platform/system/process.h"

namespace descpull {

ChildReturn PosixDos::GetChildReturn() { return childReturn_; }

CommandStart PosixDos::RunCommand(std::string_view text) {
  childReturn_ = {};
  const ReadArchiveFile archiveRead = std::exchange(archiveRead_, {});
  // A command sees the files that held members stand for; the machine's failure to write one
  // stops the run as the extraction's would have.
  if (int error = WriteHeldFiles(); IsMachineError(error)) {
    childReturn_.machineFailure = MachineFailureCode(error);
    return CommandStart::kRan;
  }
  // A command runs in the current directory of the current drive, also when the process was
  // moved elsewhere behind this platform's back; never anywhere else. The built-in interpreter
  // enters it only to start a program: in process, it works by host paths.
  const std::string directory = CurrentHostDirectory();
  auto enterDirectory = [&] {
    BeforeProgramStarts();
    return chdir(directory.c_str()) == 0;
  };

  std::optional<std::string> interpreter = GetEnvironment("COMSPEC");
  if (!interpreter) {
    ResolvedPath here = Resolve(CurrentDirectoryPath(), PathKind::kDirectory);
    if (here.failure.code != dos_code::kOk) return CommandStart::kNotStartable;
    // Matched afresh, its directories are known now: once more, through their watches.
    if (!here.matchedThroughWatches) here = Resolve(CurrentDirectoryPath(), PathKind::kDirectory);
    if (here.failure.code != dos_code::kOk) return CommandStart::kNotStartable;
    BuiltinView view = ViewForBuiltin(here, directory);
    view.enterDirectory = enterDirectory;
    view.archiveRead = &archiveRead;
    BuiltinReturn ended;
    CommandStart start = RunBuiltinCommand(text, view, &ended);
    childReturn_.found = ended.found;
    childReturn_.exitStatus = ended.exitStatus;
    childReturn_.note = ended.note;
    if (ended.machineError != 0)
      childReturn_.machineFailure = MachineFailureCode(ended.machineError);
    return start;
  }

  if (!enterDirectory()) return CommandStart::kNotStartable;
  ProgramStart started = StartProgram(*interpreter, {*interpreter, "/C", std::string(text)},
                                      ProgramSearch::kOnPath, ProgramFiles::kInherited);
  if (started.pid < 0)
    return started.error == ENOMEM || started.error == EAGAIN ? CommandStart::kNoMemory
                                                              : CommandStart::kNotStartable;
  childReturn_.exitStatus = ExitStatusOf(WaitForChild(started.pid));
  return CommandStart::kRan;
}

void PosixDos::BeforeProgramStarts() {
  ForgetKeptFile();
  keptRoom_ = {};
}

// What the built-in interpreter and the in-process readers see of the current directory `here`,
// whose host path is `directory`: taken members are held for it.
BuiltinView PosixDos::ViewForBuiltin(const ResolvedPath& here, const std::string& directory) {
  BuiltinView view;
  view.hostPathOf = [this](std::string_view dosPath) -> std::optional<std::string> {
    ResolvedPath file = Resolve(dosPath, PathKind::kFile);
    if (file.failure.code != dos_code::kOk) return std::nullopt;
    return file.hostPath;
  };
  view.knownAbsent = [this, &here](std::string_view name) { return KnownAbsentIn(here, name); };
  view.members = {directory, [this, &here](const std::string& name, std::string& bytes,
                                           const std::optional<timespec>& modified) {
                    return HoldMember(here, name, bytes, modified);
                  }};
  view.members.room = &keptRoom_;
  return view;
}

// Without blocking and without a DOS failure: the head only picks a reader. The head is that of
// the archive to be extracted next, so a small file is read whole for that extraction.
std::string PosixDos::ReadFileHead(std::string_view path, size_t count) {
  archiveRead_ = {};
  ResolvedPath file = Resolve(path, PathKind::kFile);
  if (file.failure.code != dos_code::kOk) return {};
  int fd = open(file.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string head;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string whole;
    if (static_cast<uint64_t>(info.st_size) <= kLargestArchiveInMemory &&
        ReadWholeFile(fd, info.st_size, whole)) {
      head = whole.substr(0, count);
      archiveRead_ = {file.hostPath, std::move(whole)};
    } else {
      head.resize(count);
      ssize_t got = read(fd, head.data(), count);
      head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
  }
  close(fd);
  return head;
}

// As the built-in interpreter's extractors take members, whatever COMSPEC says: no program runs.
void PosixDos::ExtractInProcess(
    const std::function<void(const BuiltinView&, BuiltinReturn&)>& extract) {
  childReturn_ = {};
  const ReadArchiveFile archiveRead = std::exchange(archiveRead_, {});
  ResolvedPath here = Resolve(CurrentDirectoryPath(), PathKind::kDirectory);
  if (here.failure.code != dos_code::kOk) return;
  if (!here.matchedThroughWatches) here = Resolve(CurrentDirectoryPath(), PathKind::kDirectory);
  if (here.failure.code != dos_code::kOk) return;
  BuiltinReturn ended;
  BuiltinView view = ViewForBuiltin(here, CurrentHostDirectory());
  view.archiveRead = &archiveRead;
  extract(view, ended);
  childReturn_.note = ended.note;
  if (ended.machineError != 0) childReturn_.machineFailure = MachineFailureCode(ended.machineError);
}

void PosixDos::ExtractArchiveMembers(const ArchiveFormat& format, std::string_view path,
                                     const std::vector<std::string>& names) {
  ExtractInProcess([&](const BuiltinView& view, BuiltinReturn& ended) {
    ExtractByFormatReader(format, path, names, view, &ended);
  });
}

void PosixDos::ExtractCarriedArchiveMembers(const std::vector<const ArchiveFormat*>& formats,
                                            std::string_view path,
                                            const std::vector<std::string>& names) {
  ExtractInProcess([&](const BuiltinView& view, BuiltinReturn& ended) {
    ExtractCarriedByReaders(formats, path, names, view, &ended);
  });
}

}  // namespace descpull
