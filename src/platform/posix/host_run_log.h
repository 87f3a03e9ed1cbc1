// The run log in a host file or on standard error, for the sysop of a multi-node host.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/run_log.h"

namespace descpull {

// Each event becomes one line "YYYY-MM-DDTHH:MM:SS+hh:mm node N event", in local time with its
// offset from UTC, appended in a single write so that nodes sharing the file interleave whole
// lines.
class HostRunLog final : public RunLog {
 public:
  HostRunLog(std::string hostPath, std::string node);

 protected:
  void Append(LogLevel level, std::string_view event) override;

 private:
  std::string hostPath_;
  std::string node_;
};

// Each event becomes one line "descpull[PID]: LEVEL: node N event" on standard error, LEVEL
// being info, warning or error: the form syslog readers expect, and journald stamps each line
// itself; under systemd the line starts with its syslog priority too. Written to the
// descriptor, not opened by name, since /dev/stderr cannot be opened when standard error is a
// socket.
class StandardErrorRunLog final : public RunLog {
 public:
  explicit StandardErrorRunLog(std::string node);

  bool WritesToStandardError() const override { return true; }

 protected:
  void Append(LogLevel level, std::string_view event) override;

 private:
  std::string node_;
  pid_t pid_;
};

// The log that DESCPULL_LOG names, for the node in ZTNODEID: standard error for "-", else a host
// file; null when DESCPULL_LOG is unset or empty. A relative name is taken from the working
// directory at start, because the run changes directory while extractors run.
std::unique_ptr<RunLog> OpenHostRunLog();

}  // namespace descpull
