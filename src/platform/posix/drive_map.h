// The DOS drives: which host directory each letter stands for, and where the program stands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace descpull {

struct Drive {
  std::string root;                    // canonical absolute host directory
  std::vector<std::string> directory;  // the current directory below the root, host spelling
};

using DriveTable = std::array<std::optional<Drive>, 26>;  // index 0 is A

struct DriveSetup {
  DriveTable drives;
  uint8_t currentDrive = 0;  // 0 for A
  std::string error;         // a setup error, one line; empty when the setup is sound
};

// Maps the drives of a DESCPULL_DRIVES value ("C=/srv/bbs/c;D=/srv/bbs/d", empty for "C=/")
// and finds the drive and directory that hold the working directory, an absolute host path.
DriveSetup SetUpDrives(std::string_view drivesValue, std::string_view workingDirectory);

// The host path of a directory or file below a drive's root.
std::string HostPathBelow(const std::string& root, const std::vector<std::string>& components);

// The host path of the entry `name` in a host directory.
std::string JoinHostPath(const std::string& directory, std::string_view name);

}  // namespace descpull
