// Any stream as reduced data of any factor: the member's bytes, too large or damaged.
#include "archive/codecs/unreduce.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, true, input)) return 0;
  int factor = input.parameter % 4 + 1;
  std::string out;
  fuzzing::CheckOutput(Unreduce(input.packed, factor, input.size, fuzzing::kLargest, out),
                       input.size, out);
  return 0;
}
