// The sysop's record of a run, one line per event, for whoever looks after the nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace descpull {

// How much an event asks of the sysop: info is the run's normal course, a warning is a job
// that found nothing to do where the sysop asked for something, an error a run that failed.
enum class LogLevel { kInfo, kWarning, kError };

// The events, their wording and level. Where the lines go, and the time and node on each, is
// the sink's business; a sink never fails the run and never writes to standard output.
class RunLog {
 public:
  virtual ~RunLog() = default;

  void RunStarted(std::string_view commandTail);
  void SetupError(std::string_view reason);
  void AreaTableNotLoaded(std::string_view reason);
  void WaitingForOtherRun(std::string_view workDir);
  // descriptionLines is empty when the archive held neither description file.
  void ArchiveRead(std::string_view path, std::optional<int16_t> descriptionLines);
  void ArchiveSkipped(std::string_view path, std::string_view reason);
  void AreaSkipped(int16_t area, std::string_view reason);
  // What the command line names and the run cannot find ("archive C:\X.ZIP: no such file").
  void NamedJobNotFound(std::string_view reason);
  void ImportStarted(std::string_view commandText);
  void LeftoverNotDeleted(std::string_view path);
  void ImportFailed(int16_t area, std::string_view reason);
  void ListNotOurs(std::string_view path);
  void RunStopped(std::string_view message, std::string_view address);
  void RunEnded(int exitStatus);
  // Instead of RunEnded, when a signal ended the run ("SIGTERM").
  void RunEndedBySignal(std::string_view signalName);

 protected:
  // Adds one event; what cannot be written is dropped without a word.
  virtual void Append(LogLevel level, std::string_view event) = 0;
};

// The log of a run that has none: it keeps nothing.
RunLog& SilentRunLog();

}  // namespace descpull
