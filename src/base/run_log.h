// The sysop's record of a run, one line per event, for whoever looks after the nodes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_level.h"

namespace descpull {

class Dos;

// The events, their wording and level, and the sums of the run that its last line gives. Where
// the lines go, and the time and node on each, is the sink's business; a sink never fails the
// run and never writes to standard output. The events may come from two threads: the run's, and
// the one that takes a stop signal.
class RunLog {
 public:
  RunLog();
  virtual ~RunLog() = default;

  void RunStarted(std::string_view commandTail);
  void SetupError(std::string_view reason);
  void AreaTableNotLoaded(std::string_view reason);
  void WaitingForOtherRun(std::string_view workDir);
  // descriptionLines is empty when the archive held neither description file.
  // `why`: what the extractor said of the members it left or took in part, shown after either.
  void ArchiveRead(std::string_view path, std::optional<int16_t> descriptionLines,
                   std::string_view why = {});
  void ArchiveSkipped(std::string_view path, std::string_view reason);
  void AreaSkipped(int16_t area, std::string_view reason);
  // What the command line names and the run cannot find ("archive C:\X.ZIP: no such file").
  void NamedJobNotFound(std::string_view reason);
  void ImportStarted(std::string_view commandText);
  void LeftoverNotDeleted(std::string_view path);
  void ImportFailed(int16_t area, std::string_view reason);
  void ListNotOurs(std::string_view path);
  void RunStopped(std::string_view message, std::string_view address);
  // A batch of requests: each request taken, or refused with its reason; an area of a request
  // that an earlier run of the same requests imported; an import of that earlier run whose end
  // was not recorded; requests set aside in a file for the sysop, or left to wait for a rerun.
  void RequestTaken(std::string_view commandTail);
  void RequestRefused(std::string_view line, std::string_view reason);
  void RequestImportedBefore(std::string_view commandTail, int16_t area);
  void ImportEndNotRecorded(int16_t area);
  void RequestsSetAside(int count, std::string_view path, std::string_view why);
  void RequestsWait(int count, std::string_view why);
  void BatchListDropped(std::string_view path);
  // The last line: the exit status, then the run's sums and the time it took.
  void RunEnded(int exitStatus);
  // Instead of RunEnded, when a signal ended the run ("SIGTERM"), with the sums so far.
  void RunEndedBySignal(std::string_view signalName);

  // The log's lines go to standard error, where they say all that an error line would.
  virtual bool WritesToStandardError() const { return false; }

 protected:
  // Adds one event; what cannot be written is dropped without a word.
  virtual void Append(LogLevel level, std::string_view event) = 0;

 private:
  std::string Sums() const;

  std::chrono::steady_clock::time_point started_;
  std::atomic<int> archivesSeen_ = 0;
  std::atomic<int> archivesDescribed_ = 0;
  std::atomic<int> importsStarted_ = 0;
  std::atomic<int> importsFailed_ = 0;
};

// The log of a run that has none: it keeps nothing.
RunLog& SilentRunLog();

// Tells whoever started the run, in one line on standard error, what an event just logged says;
// a log on standard error has said it already, and once is enough.
void TellStarter(Dos& dos, const RunLog& log, LogLevel level, std::string_view line);

}  // namespace descpull
