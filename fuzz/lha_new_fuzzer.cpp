// Any stream as LHA -lh5-, -lh6-, -lh7-, -lh1- or -lz5- data: exactly the member's bytes, or not
// taken.
#include <cstdlib>

#include "archive/codecs/arj_decode.h"
#include "archive/codecs/lharc_decode.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, true, input) || input.size > fuzzing::kLargest) return 0;
  static constexpr LhaMethod kMethods[] = {LhaMethod::kLh5, LhaMethod::kLh6, LhaMethod::kLh7};
  std::string out;
  int method = input.parameter % 5;
  Decoded result =
      method < 3 ? DecodeLhaNew(input.packed, kMethods[method], input.size, out)
                 : DecodeLharc(input.packed, method == 3 ? LharcMethod::kLh1 : LharcMethod::kLz5,
                               input.size, out);
  if (result == Decoded::kTooLarge || (result == Decoded::kWhole && out.size() != input.size))
    std::abort();
  return 0;
}
