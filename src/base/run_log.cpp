/*
 * Turns the events of a run into worded lines with a level, and keeps the counts for its closing
 * line. An event method builds its whole text first and hands it to Append in one call, so a sink
 * decides only where the line goes. Three events also raise counters, ArchiveRead, ImportStarted
 * and ImportFailed, and Sums reads these when RunEnded or RunEndedBySignal writes the last line.
 * The counters are atomic because a stop signal's thread may read them while the run still adds to
 * them.
 */
#include "base/run_log.h"

#include <cstdio>
#include <string>

#include "base/dos.h"

namespace descpull {
namespace {

// "1 archive seen", "3 archives seen".
std::string Counted(int count, std::string_view one, std::string_view many) {
  // Only exactly 1 takes the singular, so zero reads "0 archives seen".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Drops the finished line only: the events still build their text and raise the counters.
class SilentLog final : public RunLog {
 protected:
  void Append(LogLevel, std::string_view) override {}
};

}  // namespace

// The time taken counts from construction, so a log built late reports too short a run.
RunLog::RunLog() : started_(std::chrono::steady_clock::now()) {}

void RunLog::RunStarted(std::string_view commandTail) {
  Append(LogLevel::kInfo, "start " + std::string(commandTail));
}

void RunLog::SetupError(std::string_view reason) {
  Append(LogLevel::kError, "setup error: " + std::string(reason));
}

void RunLog::AreaTableNotLoaded(std::string_view reason) {
  Append(LogLevel::kError, "no file-area table: " + std::string(reason));
}

void RunLog::WaitingForOtherRun(std::string_view workDir) {
  Append(LogLevel::kWarning, "waiting: another run works in " + std::string(workDir));
}

// A count of 0 differs from an empty optional: a description file with nothing but blank lines
// gives "0 description lines" and still counts as described.
void RunLog::ArchiveRead(std::string_view path, std::optional<int16_t> descriptionLines,
                         std::string_view why) {
  ++archivesSeen_;
  if (descriptionLines) ++archivesDescribed_;
  std::string event = "archive " + std::string(path) + ": ";
  if (!descriptionLines)
    event += why.empty() ? "no description" : "no description (" + std::string(why) + ")";
  else if (*descriptionLines == 1)
    event += "1 description line";
  else
    event += std::to_string(*descriptionLines) + " description lines";
  // The branch without a description has added `why` already; here 3 lines and a note "x" end as
  // "3 description lines (x)".
  if (descriptionLines && !why.empty()) event += " (" + std::string(why) + ")";
  Append(LogLevel::kInfo, event);
}

// Leaves the counters alone, so a skipped archive is not among those seen.
void RunLog::ArchiveSkipped(std::string_view path, std::string_view reason) {
  Append(LogLevel::kWarning, "archive " + std::string(path) + " skipped: " + std::string(reason));
}

void RunLog::AreaSkipped(int16_t area, std::string_view reason) {
  Append(LogLevel::kInfo, "area " + std::to_string(area) + " skipped: " + std::string(reason));
}

void RunLog::NamedJobNotFound(std::string_view reason) {
  Append(LogLevel::kError, "not found: " + std::string(reason));
}

void RunLog::ImportStarted(std::string_view commandText) {
  ++importsStarted_;
  Append(LogLevel::kInfo, "import " + std::string(commandText));
}

void RunLog::LeftoverNotDeleted(std::string_view path) {
  Append(LogLevel::kError, "leftover " + std::string(path) + " cannot be deleted");
}

// Expects ImportStarted first for the same import, since Sums takes the failures off the starts.
void RunLog::ImportFailed(int16_t area, std::string_view reason) {
  ++importsFailed_;
  Append(LogLevel::kError,
         "import into area " + std::to_string(area) + " failed: " + std::string(reason));
}

void RunLog::ListNotOurs(std::string_view path) {
  Append(LogLevel::kWarning,
         "list " + std::string(path) + " is a link or not writable: deleted, not imported");
}

void RunLog::RunStopped(std::string_view message, std::string_view address) {
  Append(LogLevel::kError,
         "stopped: " + std::string(message) + " at address " + std::string(address));
}

void RunLog::RequestTaken(std::string_view commandTail) {
  Append(LogLevel::kInfo, "request " + std::string(commandTail));
}

void RunLog::RequestRefused(std::string_view line, std::string_view reason) {
  Append(LogLevel::kWarning, "request refused (" + std::string(reason) + "): " + std::string(line));
}

void RunLog::RequestImportedBefore(std::string_view commandTail, int16_t area) {
  Append(LogLevel::kInfo, "request " + std::string(commandTail) + ": area " +
                              std::to_string(area) + " was imported by an earlier run");
}

void RunLog::ImportEndNotRecorded(int16_t area) {
  Append(LogLevel::kError, "import into area " + std::to_string(area) +
                               " by an earlier run recorded no end: not repeated, since it may "
                               "have run; its entries may be missing from the area");
}

void RunLog::RequestsSetAside(int count, std::string_view path, std::string_view why) {
  Append(LogLevel::kError, Counted(count, "request", "requests") + " set aside in " +
                               std::string(path) + ": " + std::string(why));
}

// The verb goes in with the noun so both agree: "1 request waits", "2 requests wait".
void RunLog::RequestsWait(int count, std::string_view why) {
  Append(LogLevel::kWarning,
         Counted(count, "request waits", "requests wait") + " for a rerun: " + std::string(why));
}

void RunLog::BatchListDropped(std::string_view path) {
  Append(LogLevel::kWarning, "list " + std::string(path) +
                                 " is left by an earlier run of these requests: deleted, not "
                                 "imported");
}

void RunLog::RunEnded(int exitStatus) {
  Append(exitStatus == 0 ? LogLevel::kInfo : LogLevel::kError,
         "end, exit status " + std::to_string(exitStatus) + ": " + Sums());
}

void RunLog::RunEndedBySignal(std::string_view signalName) {
  Append(LogLevel::kError, "stopped by signal " + std::string(signalName) + ": " + Sums());
}

std::string RunLog::Sums() const {
  std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started_;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", taken.count());
  // Read once, so both figures below agree, and before importsStarted_: a start is counted ahead
  // of its failure, so an import that begins and fails meanwhile cannot make the difference
  // negative. With 5 started and 2 failed the line says "3 areas imported, 2 imports failed".
  int failed = importsFailed_;
  return Counted(archivesSeen_, "archive seen", "archives seen") + ", " +
         std::to_string(archivesDescribed_) + " described, " +
         Counted(importsStarted_ - failed, "area imported", "areas imported") + ", " +
         Counted(failed, "import failed", "imports failed") + ", " + seconds;
}

// One object, made at the first call and kept until the program ends, so a RunContext may hold the
// reference; contexts without a log of their own share its counters.
RunLog& SilentRunLog() {
  static SilentLog log;
  return log;
}

// Writes nothing to the log itself, so the caller logs the event first, as DeleteEveryVariant
// does.
void TellStarter(Dos& dos, const RunLog& log, LogLevel level, std::string_view line) {
  if (!log.WritesToStandardError()) dos.WriteErrorLine(level, line);
}

}  // namespace descpull
