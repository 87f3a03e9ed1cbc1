#include "platform/builtin_interpreter.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/archive_extraction.h"
#include "platform/child_spawn.h"
#include "platform/dos_names.h"
#include "platform/errno_table.h"
#include "platform/library_extractor.h"
#include "platform/program_search.h"
#include "platform/stop_cleanup.h"

extern char** environ;

namespace descpull {

namespace {

std::vector<std::string> SplitAtSpaces(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A member lands under its name replacing what is there, and a name is resolved as DOS does, an
// exact spelling first, else any case. A link (wherever it leads), a FIFO or a device node that
// the name resolves to would hide the member or be written through, so it goes first: it is a
// transient name of the current directory, nothing of anyone else's. A folder stays, for the
// caller to see. Resolution uses the DOS view's kept listing, so the cost does not grow with
// whatever else lies in the directory.
void ClearWayForMembers(const std::vector<std::string>& names, const HostPathOf& hostPathOf) {
  for (const std::string& name : names) {
    std::optional<std::string> host = hostPathOf(name);
    struct stat entry;
    if (host && lstat(host->c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) &&
        !S_ISDIR(entry.st_mode))
      unlink(host->c_str());
  }
}

// PKUNZIP <archive> <names...>, ARJ e <archive> <names...>, LHARC e <archive> <names...>.
// Any other form extracts nothing, as does an archive path that leads nowhere.
void RunExtractor(ArchiveKind kind, const std::vector<std::string>& words,
                  const HostPathOf& hostPathOf) {
  size_t archiveWord = 1;
  if (kind != ArchiveKind::kZip) {
    if (words.size() < 2 || !EqualsIgnoringCase(words[1], "e")) return;
    archiveWord = 2;
  }
  if (words.size() <= archiveWord) return;
  std::optional<std::string> archive = hostPathOf(words[archiveWord]);
  if (!archive) return;
  std::vector<std::string> names(words.begin() + archiveWord + 1, words.end());
  // Before this run's first extraction here: what a run killed outright left is ours to remove.
  RemoveTransientLeftoversOnce();
  ClearWayForMembers(names, hostPathOf);
  // In this process where the library reads the archive as the tools do, saving a tool's start.
  if (!ExtractRootMembersInProcess(kind, *archive, names))
    ExtractRootMembers(kind, *archive, names);
}

// Runs a program from PATH with the remaining words, in the current directory with our
// environment and standard streams, and waits for it.
CommandStart RunProgram(const std::vector<std::string>& words, ChildReturn& childReturn) {
  std::optional<std::string> program = FindOnPath(words[0]);
  if (!program) program = FindOnPath(LowerCase(words[0]));
  if (!program) {
    std::fputs("Bad command or file name\r\n", stdout);
    std::fflush(stdout);
    childReturn.found = false;
    return CommandStart::kRan;
  }
  std::vector<std::string> arguments = words;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // our open files stay ours
  std::fflush(nullptr);  // what was printed so far comes before the program's output
  pid_t child;
  ChildSpawnAttributes attributes;
  int error =
      posix_spawn(&child, program->c_str(), &actions, attributes.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    return error == ENOMEM || error == EAGAIN ? CommandStart::kNoMemory
                                              : CommandStart::kNotStartable;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) childReturn.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) childReturn.exitStatus = 128 + WTERMSIG(status);
  return CommandStart::kRan;
}

// The code that stops the run as the same failure of one of its own files would.
DosCode MachineFailureCode(int hostError) {
  switch (hostError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_code::kDiskFull;
    case EMFILE:
    case ENFILE:
      return dos_code::kTooManyOpenFiles;
    case ENOMEM:
    case EAGAIN:
      return dos_code::kInsufficientMemory;
    default:
      return FailureOf(hostError).code;
  }
}

}  // namespace

CommandStart RunBuiltinCommand(std::string_view text, const HostPathOf& hostPathOf,
                               ChildReturn* childReturn) {
  ChildReturn ignored;
  ChildReturn& ended = childReturn ? *childReturn : ignored;
  ended = {};
  std::vector<std::string> words = SplitAtSpaces(text);
  if (words.empty()) return CommandStart::kRan;
  try {
    if (EqualsIgnoringCase(words[0], "PKUNZIP")) {
      RunExtractor(ArchiveKind::kZip, words, hostPathOf);
    } else if (EqualsIgnoringCase(words[0], "ARJ")) {
      RunExtractor(ArchiveKind::kArj, words, hostPathOf);
    } else if (EqualsIgnoringCase(words[0], "LHARC")) {
      RunExtractor(ArchiveKind::kLzh, words, hostPathOf);
    } else {
      return RunProgram(words, ended);
    }
  } catch (const ExtractionMachineFailure& failure) {
    ended.machineFailure = MachineFailureCode(failure.hostError);
  }
  return CommandStart::kRan;
}

}  // namespace descpull
