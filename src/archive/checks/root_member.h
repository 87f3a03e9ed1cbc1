// What an archive reader in this process hands back: the members found at an archive's root for
// the names asked for. Readers know bytes and member names only; writing a member is their
// caller's job.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace descpull {

// Why a member found under a wanted name was not taken, as RootMemberSelection says from its
// reader's listing and decoding.
enum class MemberResult {
  kNotFound,  // none found, or no reason given
  kTaken,
  kTwice,      // more than one member under the name: none is taken
  kEncrypted,  // nobody reads it without its password
  kDamaged,    // its stream ends early, holds what no packer writes or fails its check
  kTooLarge,   // over the largest member
  kUnknownMethod,
  kFolder,
  kLink,
  kDevice,     // a Unix device, FIFO or socket
  kSplitPart,  // continued from or into another volume
  kTooFarIn,   // further into a solid stream than a reader passes over (see ReadLimits)
  kTooCostly,  // its decoder would need more memory than a reader is given (see ReadLimits)
  // The archive's listing is longer than a reader lists (see ReadLimits): no name was looked for,
  // so this stands for every name, found or not.
  kListingTooLong,
};

// The member found for one wanted name.
struct RootMember {
  int matches = 0;
  bool fits = false;  // decoded in full and checked, within the size bound, or readInPart
  // A description file over the size bound, of which only the start that its lines need was
  // decoded (see description_prefix.h): its CRC was not checked.
  bool readInPart = false;
  std::string bytes;
  std::optional<timespec> modified;
  MemberResult result = MemberResult::kNotFound;  // why it was not taken, where known
};

// What became of the member: taken when it fits and is the only one, else its reader's reason.
MemberResult ResultOf(const RootMember& member);

// Every name's member as a reader leaves it that does not read a listing so long.
void RefuseListing(std::vector<RootMember>& members);

// How the log says why a member was not taken ("is damaged"); empty where there is nothing to say
// (taken, none found, no reason given).
std::string_view ResultInWords(MemberResult result);

// Whether a member stored under `path` is the root member `wanted`: its whole path equals the
// name but for the case of the letters a-z, compared on the raw bytes, so "DOCS/FILE_ID.DIZ" and
// "../FILE_ID.DIZ" never are.
bool NamesRootMember(std::string_view path, std::string_view wanted);

// A name asked for from a command text becomes a file name and a tool's argument, so it must be
// nothing but a name: letters, digits, '.', '_' and '-', not starting with '.' or '-'.
bool IsPlainMemberName(std::string_view name);

}  // namespace descpull
