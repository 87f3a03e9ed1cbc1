// Runs of the real descpull binary on a HostTree as processes of their own, so that several can
// run at once, one can be killed, and each one's resources are known when it ends.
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
  std::filesystem::path output;  // standard output and error go here
  std::optional<uint64_t> fileSizeLimit;  // RLIMIT_FSIZE, SIGXFSZ at its default action
};

struct FinishedRun {
  int exitStatus = -1;   // -1 when a signal ended it
  int signal = 0;        // the signal that ended it, else 0
  std::string output;
  // The largest resident set of the run or any program it waited for. It counts what the process
  // held before its exec too: a copy of the test process that started it.
  long maxResidentKb = 0;
};

// Starts descpull in the tree's home directory; returns its process id.
pid_t StartDescpull(const HostTree& host, const RunSetup& setup);
FinishedRun WaitForRun(pid_t pid, const std::filesystem::path& output);

}  // namespace descpull::testing
