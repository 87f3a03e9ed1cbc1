// Programs run as processes of their own, all started one way: the real descpull binary on a
// HostTree, so that several can run at once, one can be killed, and each one's resources are known
// when it ends; and the archive tools the tests make and extract archives with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/host_tree.h"

namespace descpull::testing {

struct RunSetup {
  std::vector<std::string> arguments;
  // Added to the environment HostTree::Run gives (drive map, ZTNODEID=1, its rarize first on
  // PATH, no COMSPEC), or overriding it.
  std::map<std::string, std::string> environment;
  std::filesystem::path output;           // standard output and error go here
  std::optional<uint64_t> fileSizeLimit;  // RLIMIT_FSIZE, SIGXFSZ at its default action
  std::optional<uint64_t> fileHandleLimit = std::nullopt;  // RLIMIT_NOFILE
};

struct FinishedRun {
  int exitStatus = -1;  // -1 when a signal ended it
  int signal = 0;       // the signal that ended it, else 0
  std::string output;
  // The largest resident set of the run or any program it waited for. It counts what the process
  // held before its exec too: a copy of the test process that started it.
  long maxResidentKb = 0;
};

struct ProgramStart {
  std::vector<std::string> argv;  // argv[0] a path, or a name looked up on PATH
  std::filesystem::path directory;
  std::vector<std::string> environment;   // "NAME=value"
  std::filesystem::path output;           // standard output and error go here
  std::optional<uint64_t> fileSizeLimit;  // RLIMIT_FSIZE, SIGXFSZ at its default action
  int standardError = -1;  // when set, standard error goes to this descriptor, not to output
  std::optional<uint64_t> fileHandleLimit = std::nullopt;  // RLIMIT_NOFILE
};

// Starts a program with standard input from /dev/null; returns its process id.
pid_t StartProgram(const ProgramStart& start);
FinishedRun WaitForRun(pid_t pid, const std::filesystem::path& output);

// Starts descpull in the tree's home directory; returns its process id.
pid_t StartDescpull(const HostTree& host, const RunSetup& setup);

// Runs a program to its end in a directory, without a shell, in this process's environment.
FinishedRun RunProgram(const std::vector<std::string>& argv,
                       const std::filesystem::path& directory);

}  // namespace descpull::testing
