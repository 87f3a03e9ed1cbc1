// How a decoder of a packed member ended.
#pragma once

namespace descpull {

enum class Decoded {
  kWhole,     // every byte of the member
  kTooLarge,  // the output went one byte past the bound given, and the decoder stopped there
  kTooLong,   // the stream went on past what a member within the bound can take (packed_bound.h)
  kDamaged,   // the stream ran out or held what no packer writes
};

}  // namespace descpull
