// The Debian tools that read the formats the host's own DOS tools read, for the archives our
// readers decline: what each is called, how its arguments are formed and how its listing reads.
// Running them is the platform's; a format's row names its tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/archive_bytes.h"

namespace descpull {

// A member as a tool's listing shows it: the size tells a member written whole from a cut one.
struct ListedMember {
  std::string name;
  std::optional<uint64_t> size;
};

struct HostTool {
  std::string_view program;  // looked for on PATH
  // The name the tool is given the archive by: empty for its absolute path, else a link of this
  // name in the folder the tool runs in.
  std::string_view archiveLink;
  // The arguments that list the archive's members, the archive named as the tool is given it;
  // nullptr where extraction needs no listing.
  std::vector<std::string> (*listArguments)(const std::string& archive);
  std::vector<ListedMember> (*readListing)(std::string_view output);
  // The arguments that extract the plain-named `member` from the archive's root into the tool's
  // current directory, and nothing from folders, without a prompt.
  std::vector<std::string> (*extractArguments)(const std::string& archive,
                                               const std::string& member);
  // For a tool that matches a name against paths as it reads them rather than as they are
  // stored: every member's stored path, raw, read in process (nothing when not every header can
  // be read), and a stored path as the tool reads it. A name goes to such a tool only where every
  // member it would match is at the root, and by its spelling in the listing. Both nullptr for a
  // tool that matches at the root alone.
  std::optional<std::vector<std::string>> (*storedPaths)(const ArchiveBytes& archive,
                                                         uint64_t size);
  std::string (*readsPathAs)(std::string_view storedPath);
  // The host's errno that an exit status stands for, 0 for none; nullptr where the tool has no
  // statuses of its own for the machine's failures.
  int (*machineErrorOfExit)(int exitStatus);
};

extern const HostTool kUnzipTool;
extern const HostTool kArjTool;
extern const HostTool kLhasaTool;

}  // namespace descpull
