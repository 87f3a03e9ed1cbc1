// A RAR 1.5 to 4 member over the member bound that is a description file, of which only the
// start that its lines need is decoded (see description_prefix.h): libunarr hands its output over
// in pieces and stops where the lines end; our RAR 1.5 decoder, which writes one whole output,
// decodes at most kLargestDescriptionPrefix bytes.
#pragma once

#include <unarr.h>

#include <string>

#include "archive/checks/description_prefix.h"
#include "archive/formats/rar_reader.h"

namespace descpull {

// The start of the entry, which `rar` holds, by libunarr: kWhole when it was decoded to its end,
// which the library checks against its CRC-32 at the last byte; `bytes` may then be cut already.
DescriptionStart UncompressDescription(ar_archive* rar, const RarEntry& entry, DescriptionFile file,
                                       std::string& bytes);

}  // namespace descpull
