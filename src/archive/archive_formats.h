// The one table of the upload formats descpull knows: how an upload's name and first bytes show
// its format, how its members are read, and by which tool where our readers decline. A format
// comes in as one reader file and one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/archive_bytes.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"
#include "archive/host_tools.h"

namespace descpull {

// Reads the members at the root of a whole archive held in memory, as ReadArjRootMembers does:
// for each name the member stored under it (see NamesRootMember), fitting only when decoded whole
// within the limits' largest member and checked, never costing more than the limits allow. False
// when the archive cannot be read; where that is for a listing longer than the limits allow, every
// member's result is kListingTooLong.
using RootMemberReader = bool (*)(std::string_view archive, const std::vector<std::string>& names,
                                  const ReadLimits& limits, std::vector<RootMember>& members);

// As RootMemberReader, for an archive of `size` bytes too large to be held in memory, read by
// position.
using PositionalReader = bool (*)(const ArchiveBytes& archive, uint64_t size,
                                  const std::vector<std::string>& names, const ReadLimits& limits,
                                  std::vector<RootMember>& members);

// Where in a self-extracting program an archive of the format is read from (see
// CarriedArchivePlaces).
enum class CarriedRead {
  kFromEachPlace,   // from each place its signature holds, a few of them
  kFromFirstPlace,  // from the first: its reader looks on for the archive's first header itself
  kWholeProgram,    // from the program's start, as its tools read a self-extractor
};

// Whether an archive's first bytes (at most kSignatureLength of them) are this format's.
using SignatureTest = bool (*)(std::string_view head);

constexpr size_t kSignatureLength = 32;

struct ArchiveFormat {
  std::string_view name;        // as DESCPULL_FORMATS names it: "RAR"
  std::string_view nameEnding;  // the last three characters of an upload's name: "RAR", ".7Z"
  SignatureTest carriesSignature;
  // The DOS extractor command that a command text starts with ("ARJ e "), for the formats whose
  // tools the host has always run: the built-in interpreter knows the row by its first word.
  // Empty for a format read in this process whatever the interpreter.
  std::string_view dosCommand;
  RootMemberReader reader;  // the archive held in memory; nullptr only in kProgramFormat's row
  // An archive larger than the platform holds in memory for it is read by position through this;
  // where it is nullptr, an archive up to the limits' largest is read whole.
  PositionalReader largeReader;
  // Where the readers decline an archive (a method or an encryption they do not read, damage),
  // the Debian tool that reads it as the host's DOS tool does; nullptr for a format without a
  // dosCommand, whose reader's word is the last.
  const HostTool* tool;
  CarriedRead carried;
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
