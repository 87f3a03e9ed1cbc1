// How a decoder of a packed member ended.
#pragma once

namespace descpull {

enum class Decoded {
  kWhole,     // every byte of the member
  kTooLarge,  // the output went one byte past the bound given, and the decoder stopped there
  kDamaged,   // the stream ran out or held what no packer writes
};

}  // namespace descpull
