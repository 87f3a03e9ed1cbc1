#include "describe/command_text.h"

#include "platform/dos.h"
#include "platform/stopping_failure.h"

namespace descpull {

void RunCommandText(Dos& dos, std::string_view text) {
  if (text.size() > kMaxCommandText) throw StoppingFailure("Illegal function call");
  switch (dos.RunCommand(text)) {
    case CommandStart::kRan:
      return;
    case CommandStart::kNoMemory:
      throw StoppingFailure("Out of memory");
    case CommandStart::kNotStartable:
      throw StoppingFailure("Illegal function call");
  }
}

}  // namespace descpull
