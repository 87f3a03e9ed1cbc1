// What an archive reader in this process hands back: the members found at an archive's root for
// the names asked for. Readers know bytes and member names only; writing a member is their
// caller's job.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace descpull {

// The member found for one wanted name.
struct RootMember {
  int matches = 0;
  bool fits = false;  // decoded in full and checked, within the size bound, or readInPart
  // A description file over the size bound, of which only the start that its lines need was
  // decoded (see description_prefix.h): its CRC was not checked.
  bool readInPart = false;
  std::string bytes;
  std::optional<timespec> modified;
  // It is encrypted: nobody reads it without its password, so it is never taken.
  bool encrypted = false;
};

// Whether a member stored under `path` is the root member `wanted`: its whole path equals the
// name but for the case of the letters a-z, compared on the raw bytes, so "DOCS/FILE_ID.DIZ" and
// "../FILE_ID.DIZ" never are.
bool NamesRootMember(std::string_view path, std::string_view wanted);

// A name asked for from a command text becomes a file name and a tool's argument, so it must be
// nothing but a name: letters, digits, '.', '_' and '-', not starting with '.' or '-'.
bool IsPlainMemberName(std::string_view name);

}  // namespace descpull
