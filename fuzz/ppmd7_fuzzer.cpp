// Any stream as a 7Z PPMd coder's: the decoder ends every input within its bound. The parameter
// byte picks the order (2 to 64, from its low six bits) and a small memory (64 KiB to 512 KiB,
// its high two), so that inputs fill the model and start it afresh; an input of odd size gives
// the model half the memory declared, which it may not fill.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "archive/codecs/ppmd7.h"
#include "decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace descpull;
  fuzzing::DecoderInput input;
  if (!fuzzing::SplitInput(data, size, true, input)) return 0;
  constexpr unsigned kMinOrder = 2, kOrders = 63, kMemoryBits = 16;
  unsigned order = kMinOrder + (input.parameter & 0x3F) % kOrders;
  uint32_t memory = uint32_t{1} << (kMemoryBits + (input.parameter >> 6));
  std::string properties{static_cast<char>(order), static_cast<char>(memory & 0xFF),
                         static_cast<char>(memory >> 8 & 0xFF),
                         static_cast<char>(memory >> 16 & 0xFF), static_cast<char>(memory >> 24)};
  uint64_t end = std::min<uint64_t>(input.size, fuzzing::kLargest + 1);
  std::string out;
  uint64_t largestMemory = memory >> (input.size & 1);
  bool whole =
      DecodePpmd7(input.packed, properties, 0, end, largestMemory, out) == PpmdDecoded::kWhole;
  if (out.size() > end || (whole && out.size() != end)) std::abort();
  return 0;
}
