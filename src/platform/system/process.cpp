/*
 * Starts child programs through posix_spawn and turns their wait status into an exit status.
 * StartProgram builds the argument array, the descriptor actions and the signal attributes, and
 * the two wrapper classes free their spawn objects when it returns. The shared descriptor is
 * process-wide state read at each start, so it must be set before the programs that should inherit
 * it.
 */
#include "platform/system/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/system/system_calls.h"

extern char** environ;

namespace descpull {
namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the default has to be asked for by name.
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t none;  // the stop signals are blocked here for the thread that takes them
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

int sharedDescriptor = -1;

// The actions run in the child in the order they were added, so the shared descriptor is
// duplicated before the rest are closed.
class SpawnFileActions {
 public:
  SpawnFileActions(ProgramFiles files, int shared) {
    posix_spawn_file_actions_init(&actions_);
    // With kStandardStreamsOnly a shared descriptor 7 becomes 3 and closing starts at 4; with none
    // shared, closing starts at 3.
    int firstClosed = STDERR_FILENO + 1;
    if (shared >= 0) {
      // A dup2 onto itself clears close-on-exec.
      int inChild = files == ProgramFiles::kStandardStreamsOnly ? firstClosed++ : shared;
      posix_spawn_file_actions_adddup2(&actions_, shared, inChild);
    }
    if (files == ProgramFiles::kStandardStreamsOnly)
      posix_spawn_file_actions_addclosefrom_np(&actions_, firstClosed);
  }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void ShareWithStartedPrograms(int fd) { sharedDescriptor = fd; }

void RestoreChildSignals() {
  sigset_t none;  // the stop signals are blocked here for the thread that takes them
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGXFSZ, SIG_DFL);
}

ProgramStart StartProgram(const std::string& program, std::vector<std::string> arguments,
                          ProgramSearch search, ProgramFiles files) {
  std::vector<char*> argv;
  // The pointers lead into the strings of this function's own copy, which must stay unchanged
  // until the spawn call.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  SpawnFileActions actions(files, sharedDescriptor);
  SpawnAttributes attributes;
  std::fflush(nullptr);
  ProgramStart started;
  auto spawn = search == ProgramSearch::kOnPath ? posix_spawnp : posix_spawn;
  started.error =
      spawn(&started.pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  // The pid is not specified after a failed spawn, so it is set back to -1.
  if (started.error != 0) started.pid = -1;
  return started;
}

int WaitForChild(pid_t child) {
  int status = 0;
  WaitRetrying(child, status);
  return status;
}

// An exit with 3 gives 3, and an end by SIGKILL (9) gives 137.
int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 0;
}

}  // namespace descpull
