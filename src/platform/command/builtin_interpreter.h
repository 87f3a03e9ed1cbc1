// The command interpreter used when COMSPEC is unset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos.h"

namespace descpull {

// The absolute host path of a DOS path, or nothing when it leads nowhere.
using HostPathOf = std::function<std::optional<std::string>(std::string_view dosPath)>;

// How a command of the built-in interpreter ended.
struct BuiltinReturn {
  bool found = true;   // false: no such program
  int exitStatus = 0;  // the program's; 128 + a signal's number
  // Set to the host's errno when the machine failed an extractor command (a full disk or the
  // file-size limit, no handle, no process): no archive without members.
  int machineError = 0;
};

// Extracts the named members of the archive at a DOS path into the current directory by the
// reader of the format of that name, for the formats that no extractor command reads; how it
// ended goes into childReturn when one is given.
void ExtractByFormatReader(std::string_view format, std::string_view archivePath,
                           const std::vector<std::string>& names, const HostPathOf& hostPathOf,
                           BuiltinReturn* childReturn = nullptr);

// Runs a command text without a shell in the current directory; how it ended goes into
// childReturn when one is given.
CommandStart RunBuiltinCommand(std::string_view text, const HostPathOf& hostPathOf,
                               BuiltinReturn* childReturn = nullptr);

}  // namespace descpull
