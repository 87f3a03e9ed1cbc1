// Any stream as deflate64 data, and as a deflate member (zlib first, then our decoder) read as
// the decoders' inputs are: it ends within the bound, stops one byte past it, or fails.
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/codecs/inflate.h"
#include "decoder_input.h"

namespace {

// Neither route knows more of the member than its bound: a whole member may have any size
// within it.
void CheckEnding(descpull::Decoded result, const std::string& out) {
  using descpull::fuzzing::kLargest;
  if (out.size() > kLargest + 1 ||
      (result == descpull::Decoded::kTooLarge) != (out.size() == kLargest + 1))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  std::string_view packed(reinterpret_cast<const char*>(data), size);
  std::string out;
  CheckEnding(Inflate(packed, DeflateVariant::kDeflate64, fuzzing::kLargest, out), out);
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, false, input)) return 0;
  out.clear();
  CheckEnding(InflateMember(input.packed, input.size, fuzzing::kLargest, out), out);
  return 0;
}
