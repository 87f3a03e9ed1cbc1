// PAK's crushed method (10, before the run step): LZW of up to 8192 strings whose codes grow
// from 1 bit, sent after a bit that tells strings from literals while literals are frequent, and
// which, once the table is full, replaces its least used string by each new one.
#pragma once

#include <string_view>

#include "archive/codecs/arc_output.h"

namespace descpull {

// Decodes `packed` into `out` until its end code, the stream's end or a full `out`; false for a
// code that no packer writes, or a stream that costs more work than its size can need.
bool Uncrush(std::string_view packed, ArcOutput& out);

}  // namespace descpull
