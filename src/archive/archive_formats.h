// The one table of the upload formats descpull knows: how an upload's name and first bytes show
// its format, and how its members are read. A format comes in as one reader file and one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"

namespace descpull {

// Reads the members at the root of a whole archive held in memory, as ReadArjRootMembers does:
// for each name the member stored under it (see NamesRootMember), fitting only when decoded whole
// within the limits' largest member and checked, never costing more than the limits allow. False
// when the archive cannot be read.
using RootMemberReader = bool (*)(std::string_view archive, const std::vector<std::string>& names,
                                  const ReadLimits& limits, std::vector<RootMember>& members);

// Whether an archive's first bytes (at most kSignatureLength of them) are this format's.
using SignatureTest = bool (*)(std::string_view head);

constexpr size_t kSignatureLength = 32;

struct ArchiveFormat {
  std::string_view name;        // as DESCPULL_FORMATS names it: "RAR"
  std::string_view nameEnding;  // the last three characters of an upload's name: "RAR", ".7Z"
  SignatureTest carriesSignature;
  // The DOS extractor command that a command text starts with ("PKUNZIP "), for the formats
  // whose tools the host has always run; empty for a format read by `reader` in this process.
  std::string_view dosCommand;
  RootMemberReader reader;  // only where dosCommand is empty, but for kProgramFormat's row
};

// The row of self-extracting programs: neither a tool nor a reader of its own, since a program's
// archive is read by the row of that archive's format (see CarriedArchivePlaces).
inline constexpr std::string_view kProgramFormat = "EXE";

// Every format, in the order their names and signatures are tried.
std::span<const ArchiveFormat> ArchiveFormats();

// Every format's name in the table's order, separated by spaces: what the help text and the setup
// error list.
std::string FormatNames();

// The format of that name, any case; nullptr for a name the table lacks.
const ArchiveFormat* FindArchiveFormat(std::string_view name);

// The formats enabled when DESCPULL_FORMATS is unset: those of the host's own tools.
inline constexpr std::string_view kDefaultFormats = "ZIP ARJ LZH";

}  // namespace descpull
