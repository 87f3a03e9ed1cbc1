// Any stream as imploded data, in each of the four forms: the member's bytes, too large or
// damaged.
#include "archive/codecs/explode.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, true, input)) return 0;
  ImplodeForm form{.largeWindow = (input.parameter & 1) != 0,
                   .literalTree = (input.parameter & 2) != 0};
  std::string out;
  fuzzing::CheckOutput(Explode(input.packed, form, input.size, fuzzing::kLargest, out), input.size,
                       out);
  return 0;
}
