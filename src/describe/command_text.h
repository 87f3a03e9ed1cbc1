// Running a command text through the command interpreter, as the extractors and the import do.
#pragma once

#include <string_view>

namespace descpull {

class Dos;

// The longest command text the interpreter takes.
constexpr size_t kMaxCommandText = 124;

// Runs the text and waits; its exit status is not looked at. A text over the limit, or an
// interpreter that cannot be started, stops the run.
void RunCommandText(Dos& dos, std::string_view text);

}  // namespace descpull
