// The run log in a host file, for the sysop of a multi-node host.
#pragma once

#include <memory>
#include <string>

#include "run/run_log.h"

namespace descpull {

// Each event becomes one line "YYYY-MM-DD HH:MM:SS node N event", in local time, appended in a
// single write so that nodes sharing the file interleave whole lines.
class HostRunLog final : public RunLog {
 public:
  HostRunLog(std::string hostPath, std::string node);

 protected:
  void Append(std::string_view event) override;

 private:
  std::string hostPath_;
  std::string node_;
};

// The log that DESCPULL_LOG names, for the node in ZTNODEID; null when DESCPULL_LOG is unset or
// empty. A relative name is taken from the working directory at start, because the run changes
// directory while extractors run.
std::unique_ptr<RunLog> OpenHostRunLog();

}  // namespace descpull
