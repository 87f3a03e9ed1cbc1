// descpull: describes a bulletin-board host's uploaded archives from their description files.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_log.h"
#include "base/text_rules.h"
#include "platform/posix/host_run_log.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/standard_error.h"
#include "platform/system/stop_cleanup.h"
#include "run/command_line.h"
#include "run/run.h"
#include "run/usage.h"

int main(int argc, char* argv[]) {
  std::string tail = descpull::JoinArguments(argc, argv);
  // Asking for help must work, and touch nothing, even where the drive map is wrong.
  if (std::optional<std::string> text = descpull::UsageOrVersion(tail)) {
    std::fputs(text->c_str(), stdout);
    return 0;
  }
  // A requests file is named by the option and one argument, the file's DOS path.
  bool batch = argc == 3 && std::string_view(argv[1]) == descpull::kRequestsOption;
  if (argc >= 2 && std::string_view(argv[1]) == descpull::kRequestsOption && !batch) {
    descpull::WriteStandardErrorLine(descpull::LogLevel::kError,
                                     "descpull: --requests takes one requests file; see "
                                     "'descpull --help'");
    return 2;
  }
  if (batch) tail = std::string(descpull::kRequestsOption) + " " + argv[2];
  std::optional<std::string> complaint =
      batch ? std::nullopt : descpull::UnknownOptionMessage(tail);
  if (complaint) {
    descpull::WriteStandardErrorLine(descpull::LogLevel::kError, *complaint);
    return 2;
  }

  // Shared with the thread that takes a stop signal, which may log after main has returned.
  std::shared_ptr<descpull::RunLog> log = descpull::OpenHostRunLog();
  // An empty command line touches nothing, the log included.
  bool logged = log && !descpull::ReadCommandTail(tail).empty();
  descpull::CatchStopSignals([log, logged](std::string_view signalName) {
    if (logged) log->RunEndedBySignal(signalName);
  });
  descpull::PlatformSetup setup = descpull::MakePosixDos();
  if (!setup.dos) {
    constexpr int kSetupErrorStatus = 2;
    if (!logged || !log->WritesToStandardError()) {
      std::string line = "descpull: ";
      descpull::AppendPrintable(line, setup.error);  // a drive map may hold any bytes
      descpull::WriteStandardErrorLine(descpull::LogLevel::kError, line);
    }
    if (logged) {
      log->RunStarted(descpull::ReadCommandTail(tail));
      log->SetupError(setup.error);
      log->RunEnded(kSetupErrorStatus);
    }
    return kSetupErrorStatus;
  }
  descpull::RunLog& runLog = log ? *log : descpull::SilentRunLog();
  if (batch) return descpull::RunRequestBatch(*setup.dos, argv[2], runLog);
  return descpull::RunDescpull(*setup.dos, tail, runLog);
}
