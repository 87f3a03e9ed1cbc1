// Any stream as LHA -lh5-, -lh6-, -lh7-, -lh1- or -lz5- data: exactly the member's bytes, or not
// taken.
#include <cstdlib>

#include "archive/codecs/lha_decode.h"
#include "archive/codecs/lharc_decode.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, true, input) || input.size > fuzzing::kLargest) return 0;
  static constexpr LhaForm kForms[] = {LhaForm::kLh5, LhaForm::kLh6, LhaForm::kLh7};
  std::string out;
  int method = input.parameter % 5;
  Decoded result = method < 3    ? DecodeLha(input.packed, kForms[method], input.size, out)
                   : method == 3 ? DecodeLh1(input.packed, input.size, out)
                                 : DecodeLz5(input.packed, input.size, out);
  if (result == Decoded::kTooLarge || (result == Decoded::kWhole && out.size() != input.size))
    std::abort();
  return 0;
}
