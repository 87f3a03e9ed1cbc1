// The command interpreter used when COMSPEC is unset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/dos.h"

namespace descpull {

// The absolute host path of a DOS path, or nothing when it leads nowhere.
using HostPathOf = std::function<std::optional<std::string>(std::string_view dosPath)>;

// Runs a command text without a shell in the current directory; how it ended goes into
// childReturn when one is given.
CommandStart RunBuiltinCommand(std::string_view text, const HostPathOf& hostPathOf,
                               ChildReturn* childReturn = nullptr);

}  // namespace descpull
