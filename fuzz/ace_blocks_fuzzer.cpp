// Any stream as ACE 2.0's blocks (with their modes) packed data (see ace_stream_input.h).
#include "ace_stream_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descpull::fuzzing::DecodeAsAceStream(data, size, descpull::AceMethod::kBlocks);
}
