// Packers of LHarc's and LArc's methods, which no tool of today writes, so that the real lhasa
// can judge both them and our decoders; each follows the unpacker's model of the stream.
#pragma once

#include <string>

namespace descpull::testing {

// LHarc's -lh1-: matches of 3 to 60 bytes up to 4 KiB back (into the spaces that the window
// starts with too), literals and lengths in the adaptive code that lhasa reads, positions' upper
// bits in the fixed one.
std::string PackLh1(const std::string& bytes);
// LArc's -lz5-: matches of 3 to 18 bytes anywhere in the 4 KiB ring, its fixed starting pattern
// included (so runs of one byte and rising or falling bytes match at the start too).
std::string PackLz5(const std::string& bytes);

}  // namespace descpull::testing
