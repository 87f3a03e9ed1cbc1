// Any stream as RAR 1.5 packed data: the member's bytes, too large or damaged, and never more;
// also as two members of a solid archive in a row, the second going on from the first.
#include "archive/codecs/rar15_decode.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, false, input)) return 0;
  std::string out;
  Decoded alone = DecodeRar15(input.packed, input.size, fuzzing::kLargest, out);
  fuzzing::CheckOutput(alone, input.size, out);
  Rar15SolidStream stream;
  std::string first;
  if (stream.Next(input.packed, input.size, fuzzing::kLargest, &first) != alone || first != out)
    std::abort();
  if (alone != Decoded::kWhole) return 0;
  std::string second;
  fuzzing::CheckOutput(stream.Next(input.packed, input.size, fuzzing::kLargest, &second),
                       input.size, second);
  return 0;
}
