// How the fuzz targets of the decoders that need the member size read their input: a byte of the
// method's parameter where it has one, three bytes of the member's size (little-endian), then the
// packed stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull::fuzzing {

// Smaller than the program's bound, so that inputs reach it often and runs stay quick.
constexpr uint64_t kLargest = 1 << 16;
constexpr size_t kSizeBytes = 3;

struct DecoderInput {
  uint8_t parameter = 0;
  uint64_t size = 0;
  std::string_view packed;
};

inline bool SplitInput(const uint8_t* data, size_t size, bool withParameter, DecoderInput& input) {
  size_t head = kSizeBytes + (withParameter ? 1 : 0);
  if (size < head) return false;
  if (withParameter) input.parameter = *data++;
  input.size = data[0] | data[1] << 8 | static_cast<uint64_t>(data[2]) << 16;
  input.packed = std::string_view(reinterpret_cast<const char*>(data + kSizeBytes), size - head);
  return true;
}

// What every decoder promises: never more than one byte past the bound, and the whole member
// exactly when it says so.
inline void CheckOutput(Decoded result, uint64_t size, const std::string& out) {
  if (out.size() > kLargest + 1) std::abort();
  if (result == Decoded::kWhole && out.size() != size) std::abort();
  if (result == Decoded::kTooLarge && out.size() != kLargest + 1) std::abort();
}

}  // namespace descpull::fuzzing
