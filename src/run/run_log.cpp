/*
 * Words each event of a run as one line of text and passes it to the virtual Append, where a
 * derived log decides what becomes of it. Keeping the wording in the base class gives every log
 * the same text. The silent log here drops its lines and serves runs whose caller passes no log.
 */
#include "run/run_log.h"

#include <string>

namespace descpull {
namespace {

class SilentLog final : public RunLog {
 protected:
  void Append(std::string_view) override {}
};

}  // namespace

void RunLog::RunStarted(std::string_view commandTail) {
  Append("start " + std::string(commandTail));
}

void RunLog::AreaTableNotLoaded(std::string_view workDir) {
  Append("no file-area table: FileArea.Dat is missing or cannot be copied into " +
         std::string(workDir));
}

void RunLog::WaitingForOtherRun(std::string_view workDir) {
  Append("waiting: another run works in " + std::string(workDir));
}

void RunLog::ArchiveRead(std::string_view path, std::optional<int16_t> descriptionLines) {
  std::string event = "archive " + std::string(path) + ": ";
  // An empty optional and a count of 0 read differently: 'no description' against '0 description
  // lines'.
  if (!descriptionLines) event += "no description";
  else if (*descriptionLines == 1) event += "1 description line";
  else event += std::to_string(*descriptionLines) + " description lines";
  Append(event);
}

void RunLog::ArchiveSkipped(std::string_view path, std::string_view reason) {
  Append("archive " + std::string(path) + " skipped: " + std::string(reason));
}

void RunLog::AreaSkipped(int16_t area, std::string_view reason) {
  Append("area " + std::to_string(area) + " skipped: " + std::string(reason));
}

void RunLog::ImportStarted(std::string_view commandText) {
  Append("import " + std::string(commandText));
}

void RunLog::ImportFailed(int16_t area, std::string_view reason) {
  Append("import into area " + std::to_string(area) + " failed: " + std::string(reason));
}

void RunLog::RunStopped(std::string_view message, std::string_view address) {
  Append("stopped: " + std::string(message) + " at address " + std::string(address));
}

void RunLog::RunEnded(int exitStatus) {
  Append("end, exit status " + std::to_string(exitStatus));
}

RunLog& SilentRunLog() {
  // Created on the first call and kept until the program ends, so the reference stays valid as
  // RunDescpull's default argument. Callers share the one object, which holds no state.
  static SilentLog log;
  return log;
}

}  // namespace descpull
