// Any stream as shrunk data: the member's bytes, too large or damaged, and never more.
#include "archive/codecs/unshrink.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, false, input)) return 0;
  std::string out;
  fuzzing::CheckOutput(Unshrink(input.packed, input.size, fuzzing::kLargest, out), input.size, out);
  return 0;
}
