// Any stream as deflate64 data: it ends within the bound, stops one byte past it, or fails.
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/inflate.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  std::string_view packed(reinterpret_cast<const char*>(data), size);
  std::string out;
  Decoded result = Inflate(packed, DeflateVariant::kDeflate64, fuzzing::kLargest, out);
  if (out.size() > fuzzing::kLargest + 1 ||
      (result == Decoded::kTooLarge) != (out.size() == fuzzing::kLargest + 1))
    std::abort();
  return 0;
}
