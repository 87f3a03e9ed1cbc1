// An ARJ member over the member bound that is a description file: its decoders write one whole
// output, so the start that the lines need is decoded as DecodeDescriptionStart says.
#pragma once

#include <string>

#include "archive/checks/description_prefix.h"
#include "archive/formats/arj_reader.h"

namespace descpull {

// The start of the entry, which is neither encrypted nor of a method the reader lacks, into
// `bytes` (see DecodeDescriptionStart).
DescriptionStart DecodeArjDescription(const ArjEntry& entry, DescriptionFile file,
                                      std::string& bytes);

}  // namespace descpull
