#include "run/run.h"

#include <algorithm>
#include <string>

#include "areas/area_table.h"
#include "base/dos.h"
#include "base/run_context.h"
#include "base/run_log.h"
#include "base/stopping_failure.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "run/command_line.h"
#include "run/format_setting.h"
#include "run/request_batch.h"
#include "run/run_modes.h"
#include "run/text_setting.h"

namespace descpull {
namespace {

constexpr std::string_view kModuleName = "DESCPULL";
constexpr int kSetupErrorStatus = 2;

bool IsNodeNumber(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The failure, where it happened, and a pause when someone is watching the console.
void ReportStoppingFailure(Dos& dos, const StoppingFailure& failure) {
  dos.WriteConsole("\r\n" + std::string(failure.what()) + " in module " + std::string(kModuleName) +
                   " at address " + failure.address() + "\r\n");
  dos.CloseAllFiles();
  if (!dos.ConsoleIsInteractive()) return;
  dos.WriteConsole("\r\nHit any key to return to system");
  dos.WaitForKey();
  dos.WriteConsole("\r\n");
}

// Two runs in one work directory would take each other's description files and lists, so a run
// waits for the one before it. A work directory that cannot be held for another reason (a
// network file system without a lock service, no handle left) would let two runs go on side by
// side: a setup error. One that is not there is left to the area table's copy, which names it.
// Returns the setup error, or an empty text.
std::string HoldWorkDirectory(RunContext& run) {
  DirectoryHold hold = run.dos.HoldDirectory(run.workDir, false);
  if (hold.code == dos_code::kLockViolation) {
    run.log.WaitingForOtherRun(run.workDir);
    TellStarter(run.dos, run.log, LogLevel::kWarning,
                "another run works in " + run.workDir + "; waiting for it to end");
    hold = run.dos.HoldDirectory(run.workDir, true);
  }
  if (hold.code == dos_code::kOk || hold.code == dos_code::kPathNotFound) return {};
  return "cannot hold the work directory " + run.homeDir + run.workDir + ": " + hold.reason;
}

constexpr int kImportFailedStatus = 3;

// Finds the directories and the formats, holds the work directory and loads the area table.
// Returns false, after logging and telling why, when the run cannot go on.
bool SetUpRun(RunContext& run) {
  std::string problem = FindRunDirectories(run);
  if (problem.empty()) problem = ReadFormatSetting(run);
  if (problem.empty()) problem = ReadTextSetting(run);
  if (problem.empty()) problem = HoldWorkDirectory(run);
  if (!problem.empty()) {
    run.log.SetupError(problem);
    TellStarter(run.dos, run.log, LogLevel::kError, problem);
    return false;
  }
  // The host does not read the status, but a sysop's cron job does: a run that cannot see the
  // areas has done nothing and must not pass for one that found nothing to do.
  problem = LoadAreaTable(run);
  if (!problem.empty()) {
    run.log.AreaTableNotLoaded(problem);
    TellStarter(run.dos, run.log, LogLevel::kError, "no file-area table: " + problem);
    return false;
  }
  return true;
}

// A stopping failure ends the run with status 1 after it is printed.
int StopRun(Dos& dos, RunLog& log, const StoppingFailure& failure) {
  // A failure must not look like success to whoever started the run.
  log.RunStopped(failure.what(), failure.address());
  ReportStoppingFailure(dos, failure);
  return 1;
}

// The run of a tail that is not empty.
int RunTail(Dos& dos, const std::string& tail, RunLog& log) {
  bool importFailed = false;
  // No critical-error handler is installed: outside the file services a device failure stops
  // the run through the platform's default, with the device's message.
  try {
    FsAttachPlatform(dos);
    dos.ClearScreen();
    RunContext run(dos, log);  // areaSelection starts at 0: one named archive
    if (!SetUpRun(run)) return kSetupErrorStatus;

    // The split drops every space, so the tail's trailing spaces need no trimming first.
    SplitCommandLine(run, tail);
    SelectAreas(run);
    BuildImportOptions(run);
    // A named archive or area that is not there is a sysop's typo or a stale event, and must
    // not pass for a job done.
    std::string problem = RunSelectedMode(run);
    if (!problem.empty()) {
      log.NamedJobNotFound(problem);
      TellStarter(dos, log, LogLevel::kError, problem);
      return kSetupErrorStatus;
    }
    importFailed = run.importFailed;
  } catch (const StoppingFailure& failure) {
    return StopRun(dos, log, failure);
  }
  dos.CloseAllFiles();
  return importFailed ? kImportFailedStatus : 0;
}

int RunBatch(Dos& dos, const std::string& requests, RunLog& log) {
  try {
    FsAttachPlatform(dos);
    dos.ClearScreen();
    RunContext run(dos, log);
    if (!SetUpRun(run)) return kSetupErrorStatus;
    int status = RunRequests(run, requests);
    dos.CloseAllFiles();
    return status;
  } catch (const StoppingFailure& failure) {
    return StopRun(dos, log, failure);
  }
}

}  // namespace

std::string FindRunDirectories(RunContext& run) {
  std::string drive(1, static_cast<char>(FsCurrentDrive()));
  run.homeDir = drive + ":" + FsCurrentDir(drive) + "\\";
  std::string node = run.dos.GetEnvironment("ZTNODEID").value_or("");
  // The number becomes part of a path: '1\..\..' would make any folder the work directory.
  if (!node.empty() && !IsNodeNumber(node))
    return "ZTNODEID must be a node number of decimal digits, not '" + node + "'";
  run.workDir = "ZTWORK\\NODE" + node;
  run.workPrefix = run.workDir + "\\";
  return {};
}

int RunDescpull(Dos& dos, std::string_view commandTail, RunLog& log) {
  std::string tail = ReadCommandTail(commandTail);
  if (tail.empty()) return 0;

  log.RunStarted(tail);
  int exitStatus = RunTail(dos, tail, log);
  log.RunEnded(exitStatus);
  return exitStatus;
}

int RunRequestBatch(Dos& dos, std::string_view requests, RunLog& log) {
  // The path is a DOS one, read as a command tail is: upper-cased, leading spaces skipped.
  std::string path = ReadCommandTail(requests);
  log.RunStarted(std::string(kRequestsOption) + " " + path);
  int exitStatus = RunBatch(dos, path, log);
  log.RunEnded(exitStatus);
  return exitStatus;
}

}  // namespace descpull
