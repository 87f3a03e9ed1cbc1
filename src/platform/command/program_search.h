// Finding a program on PATH the way a command interpreter does, without a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace descpull {

// The first regular, executable file called `name` in an absolute directory of PATH. Names with a
// slash, and PATH entries that are empty or relative, are never searched: a command word must
// not run a file that an archive just put into the current directory.
std::optional<std::string> FindOnPath(std::string_view name);

}  // namespace descpull
