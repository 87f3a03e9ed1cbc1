// Running a command text through the command interpreter, as the extractors and the import do.
#pragma once

#include <string_view>

#include "base/dos.h"

namespace descpull {

// The longest command text the interpreter takes.
constexpr size_t kMaxCommandText = 124;

// Runs the text and waits, and tells how it ended. A text over the limit, an interpreter that
// cannot be started, or a failure of the machine while an extractor wrote, stops the run.
ChildReturn RunCommandText(Dos& dos, std::string_view text);

}  // namespace descpull
