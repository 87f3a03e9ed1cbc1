// Any stream as ACE 2.0's blocks (with their modes) packed data: the member's bytes exactly, or
// nothing, never more; also as the second member of a solid archive, copying from the first.
#include <cstdlib>

#include "archive/codecs/ace_decode.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, false, input) || input.size > fuzzing::kLargest) return 0;
  AceStream stream;
  for (int member = 0; member < 2; ++member) {
    std::string out;
    Decoded decoded = stream.Next(input.packed, AceMethod::kBlocks, input.size, &out);
    fuzzing::CheckOutput(decoded, input.size, out);
    if (decoded != Decoded::kWhole) {
      if (!out.empty()) std::abort();
      break;
    }
  }
  return 0;
}
