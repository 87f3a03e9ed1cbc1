// What the ACE decoders' fuzz targets share: any stream as the method's packed data gives the
// member's bytes exactly, or nothing, never more; also as the second member of a solid archive,
// copying from the first.
#pragma once

#include <cstdlib>

#include "archive/codecs/ace_decode.h"
#include "decoder_input.h"

namespace descpull::fuzzing {

inline int DecodeAsAceStream(const uint8_t* data, size_t size, AceMethod method) {
  DecoderInput input;
  if (!SplitInput(data, size, false, input) || input.size > kLargest) return 0;
  AceStream stream;
  for (int member = 0; member < 2; ++member) {
    std::string out;
    Decoded decoded = stream.Next(input.packed, method, input.size, &out);
    CheckOutput(decoded, input.size, out);
    if (decoded != Decoded::kWhole) {
      if (!out.empty()) std::abort();
      break;
    }
  }
  return 0;
}

}  // namespace descpull::fuzzing
