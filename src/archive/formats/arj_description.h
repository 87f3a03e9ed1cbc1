// An ARJ member over the member bound that is a description file: its decoders write one whole
// output, so the start that the lines need is decoded as DecodeDescriptionStart says.
#pragma once

#include "archive/checks/description_prefix.h"
#include "archive/formats/arj_reader.h"

namespace descpull {

// Fills `member` (bytes, fits, readInPart) from the entry, which is neither encrypted nor of a
// method the reader lacks: fits when its start holds what the lines need, or when it was decoded
// whole and its CRC-32 checks.
void UnpackArjDescription(const ArjEntry& entry, DescriptionFile file, RootMember& member);

}  // namespace descpull
