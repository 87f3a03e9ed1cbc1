// What reading one archive may cost, whatever the archive holds: the readers take no member,
// decode no stream and list no header past these. The run passes them with the names it wants;
// the defaults are the ones it passes.
#pragma once

#include <cstdint>

namespace descpull {

struct ReadLimits {
  // The largest archive read whole into memory by our own readers: far beyond any upload.
  uint64_t largestArchive = uint64_t{64} << 20;
  // The largest member taken: far above any real description file.
  uint64_t largestMember = uint64_t{1} << 20;
  // How far into a solid stream a wanted member may lie: what comes before it is decoded first.
  // A few members' worth; a description behind more is not in a real upload.
  uint64_t solidPassOver = uint64_t{4} << 20;
  // The most memory a decoder's dictionary or model may take, whatever its stream declares.
  uint64_t decoderMemory = uint64_t{48} << 20;
  // The largest header a listing of members is read from, unpacked, and the most members or
  // streams it may list: a real upload's header takes some 70 bytes a member. What a reader or
  // its library keeps of a listing grows with both, so a header beyond either is not read.
  uint64_t headerListing = uint64_t{1} << 20;
  uint64_t listedEntries = uint64_t{1} << 16;
};

}  // namespace descpull
