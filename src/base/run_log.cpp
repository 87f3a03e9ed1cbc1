#include "base/run_log.h"

#include <string>

namespace descpull {
namespace {

class SilentLog final : public RunLog {
 protected:
  void Append(LogLevel, std::string_view) override {}
};

}  // namespace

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

void RunLog::ArchiveRead(std::string_view path, std::optional<int16_t> descriptionLines) {
  std::string event = "archive " + std::string(path) + ": ";
  if (!descriptionLines)
    event += "no description";
  else if (*descriptionLines == 1)
    event += "1 description line";
  else
    event += std::to_string(*descriptionLines) + " description lines";
  Append(LogLevel::kInfo, event);
}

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
  Append(LogLevel::kInfo, "import " + std::string(commandText));
}

void RunLog::LeftoverNotDeleted(std::string_view path) {
  Append(LogLevel::kError, "leftover " + std::string(path) + " cannot be deleted");
}

void RunLog::ImportFailed(int16_t area, std::string_view reason) {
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

void RunLog::RunEnded(int exitStatus) {
  Append(exitStatus == 0 ? LogLevel::kInfo : LogLevel::kError,
         "end, exit status " + std::to_string(exitStatus));
}

void RunLog::RunEndedBySignal(std::string_view signalName) {
  Append(LogLevel::kError, "stopped by signal " + std::string(signalName));
}

RunLog& SilentRunLog() {
  static SilentLog log;
  return log;
}

}  // namespace descpull
