// Runs an archive tool out of the user's sight and reach: no terminal to prompt on, input from
// /dev/null, no descriptor of ours, a time limit and a limit on the size of each file it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace descpull {

struct ToolRun {
  bool succeeded = false;  // it ran to its own end in time and exited with status 0
  int exitStatus = -1;     // when it exited by itself
  // The machine's failure (errno) that stopped it: it could not be started, or it wrote past the
  // file-size limit this process runs under.
  int machineError = 0;
  std::string output;  // its standard output (the first MiB); standard error is dropped
};

// Runs `program` (a path) with `arguments` in `directory`, with the inherited environment less
// the variables through which the tools take default options. A file that it writes beyond
// `largestFile` bytes, or beyond this process's own lower file-size limit, ends it, so that run
// has not succeeded.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& directory, uint64_t largestFile);

}  // namespace descpull
