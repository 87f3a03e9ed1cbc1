/*
 * Runs a command text and sorts the outcomes: failures to start and machine failures throw, the
 * rest is returned.
 */
#include "describe/command_text.h"

#include "base/dos.h"
#include "base/stopping_failure.h"

namespace descpull {

ChildReturn RunCommandText(Dos& dos, std::string_view text) {
  if (text.size() > kMaxCommandText) throw StoppingFailure("Illegal function call");
  switch (dos.RunCommand(text)) {
    case CommandStart::kRan: {
      // Having run is not success: the caller must still check found and exitStatus.
      ChildReturn ended = dos.GetChildReturn();
      if (ended.machineFailure != dos_code::kOk) StopOnDosFailure(dos, ended.machineFailure);
      return ended;
    }
    case CommandStart::kNoMemory:
      throw StoppingFailure("Out of memory");
    case CommandStart::kNotStartable:
      throw StoppingFailure("Illegal function call");
  }
  return {};
}

}  // namespace descpull
