// Any stream as ACE 1.0's LZ77 packed data (see ace_stream_input.h).
#include "ace_stream_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return descpull::fuzzing::DecodeAsAceStream(data, size, descpull::AceMethod::kLz77);
}
