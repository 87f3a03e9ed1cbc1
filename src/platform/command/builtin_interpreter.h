// The command interpreter used when COMSPEC is unset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_formats.h"
#include "base/dos.h"
#include "platform/command/library_extractor.h"

namespace descpull {

// The absolute host path of a DOS path, or nothing when it leads nowhere.
using HostPathOf = std::function<std::optional<std::string>(std::string_view dosPath)>;

// What the interpreter asks of the DOS view it runs for. Only hostPathOf is needed: without the
// rest, commands run in the process's current directory and members are written there.
struct BuiltinView {
  HostPathOf hostPathOf;
  // The host directory that commands run in, and how members taken in process are kept there.
  MemberTarget members;
  // Whether nothing of a DOS path's name is in its directory, as the view knows without a look:
  // then no link or FIFO by that name is in a member's way.
  std::function<bool(std::string_view dosPath)> knownAbsent;
  // Moves the process into that directory before a program or a tool starts; false when it
  // cannot, and nothing starts.
  std::function<bool()> enterDirectory;
  // The archive that was just read whole, if any, so that its extraction does not read it again.
  const ReadArchiveFile* archiveRead = nullptr;
};

// How a command of the built-in interpreter ended.
struct BuiltinReturn {
  bool found = true;   // false: no such program
  int exitStatus = 0;  // the program's; 128 + a signal's number
  // Set to the host's errno when the machine failed an extractor command (a full disk or the
  // file-size limit, no handle, no process): no archive without members.
  int machineError = 0;
  // Why an extractor left a wanted member in the archive, when it was not the archive's damage.
  std::string note;
};

// Takes the named members of the archive at a DOS path, read by the readers of the format's row,
// into the view's member target, as an extractor command would; for the formats that no
// extractor command reads, so no tool is tried. How it ended goes into childReturn when one is
// given.
void ExtractByFormatReader(const ArchiveFormat& format, std::string_view archivePath,
                           const std::vector<std::string>& names, const BuiltinView& view,
                           BuiltinReturn* childReturn = nullptr);

// As ExtractByFormatReader, for a self-extracting program: from the first archive behind its stub,
// of one of the formats given, that holds one of the names (see ExtractCarriedRootMembers).
void ExtractCarriedByReaders(const std::vector<const ArchiveFormat*>& formats,
                             std::string_view archivePath, const std::vector<std::string>& names,
                             const BuiltinView& view, BuiltinReturn* childReturn = nullptr);

// Runs a command text without a shell in the current directory; how it ended goes into
// childReturn when one is given.
CommandStart RunBuiltinCommand(std::string_view text, const BuiltinView& view,
                               BuiltinReturn* childReturn = nullptr);

}  // namespace descpull
