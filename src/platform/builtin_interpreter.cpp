#include "platform/builtin_interpreter.h"

#include <cstdio>

namespace descpull {

// Stand-in until the built-in interpreter's commands land: it knows no command yet.
CommandStart RunBuiltinCommand(std::string_view, const HostPathOf&) {
  std::fputs("Bad command or file name\r\n", stdout);
  return CommandStart::kRan;
}

}  // namespace descpull
