// The built-in extractor commands: named members from an archive's root, by the Debian tool that
// the format's row names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/checks/read_limits.h"

namespace descpull {

// What reading an upload may cost, in this process and of the tools' output alike.
inline constexpr ReadLimits kUploadLimits{};

// The largest member extracted: far above any real description file.
constexpr uint64_t kLargestMember = kUploadLimits.largestMember;

// The machine failed while members were written (a full disk, the file-size limit, no handle,
// no memory or process): not an archive without those members. Thrown with the host's errno.
struct ExtractionMachineFailure {
  int hostError;
};

// Whether a host error is the machine's rather than the archive's.
bool IsMachineError(int hostError);

// By the tool of the format's row (none without one): for each name, extracts at most one member of
// the archive's root whose name equals it but for case, into the current directory under the name
// as given: readable, replacing a file of that name, and only when the tool read it without error
// and it holds at most kLargestMember bytes. Members in folders, links and names that could be tool
// syntax (other than letters, digits, '.',
// '_' and
// '-', or starting with '.' or '-') are never taken. `archive` is a host path. Silent: what the
// tools print goes nowhere, and an unreadable archive or a missing tool extracts nothing.
// Whether each name's member was taken, one a name.
std::vector<bool> ExtractRootMembers(const ArchiveFormat& format, const std::string& archive,
                                     const std::vector<std::string>& names);

}  // namespace descpull
