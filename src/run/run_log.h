// The sysop's record of a run, one line per event, for whoever looks after the nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace descpull {

// The events and their wording. Where the lines go, and the time and node on each, is the
// sink's business; a sink never fails the run and never prints.
class RunLog {
 public:
  virtual ~RunLog() = default;

  void RunStarted(std::string_view commandTail);
  void AreaTableNotLoaded(std::string_view workDir);
  void WaitingForOtherRun(std::string_view workDir);
  // descriptionLines is empty when the archive held neither description file.
  void ArchiveRead(std::string_view path, std::optional<int16_t> descriptionLines);
  void ArchiveSkipped(std::string_view path, std::string_view reason);
  void AreaSkipped(int16_t area, std::string_view reason);
  void ImportStarted(std::string_view commandText);
  void ImportFailed(int16_t area, std::string_view reason);
  void RunStopped(std::string_view message, std::string_view address);
  void RunEnded(int exitStatus);

 protected:
  // Adds one event; what cannot be written is dropped without a word.
  virtual void Append(std::string_view event) = 0;
};

// The log of a run that has none: it keeps nothing.
RunLog& SilentRunLog();

}  // namespace descpull
