// DOS 8.3 names: which host names a search can show, and how DOS wildcards match them.
#pragma once

#include <string>
#include <string_view>

namespace descpull {

// 1 to 8 name characters, optionally a dot and 1 to 3 extension characters, each of them a
// letter, a digit, a byte 128-255 or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~; and no device name.
bool IsValidDosName(std::string_view name);

// The part before the first dot is CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 or CLOCK$, in any
// case. Under DOS such a name, whatever its extension, opens the device, never a file: a program
// handed one would read the console or a port and wait.
bool IsDosDeviceName(std::string_view name);

// DOS wildcard matching of * and ? over the 8+3 fields: "*.*" matches names with or without an
// extension, "*" only names without one, and a trailing ? also matches a shorter name.
bool DosNameMatches(std::string_view pattern, std::string_view name);

}  // namespace descpull
