#include "archive/codecs/arj_fast_decode.h"

#include <cstdint>

#include "archive/codecs/bit_reader.h"
#include "archive/codecs/output_window.h"

namespace descpull {
namespace {

constexpr size_t kMinMatch = 3;
constexpr uint64_t kWindow = 26624;  // what arj never exceeds

// A value coded as a run of up to `stop - start` one bits (ended by a zero unless the run is
// full), then as many more bits as the run has ones plus `start`: the short values get the
// short codes.
uint32_t ReadFastValue(MsbBitReader& bits, int start, int stop) {
  uint32_t base = 0;
  int width = start;
  while (width < stop && bits.Read(1) == 1) {
    base += 1u << width;
    ++width;
  }
  return base + bits.Read(width);
}

}  // namespace

bool DecodeArjFast(std::string_view packed, size_t size, std::string& out) {
  constexpr int kLengthStart = 0, kLengthStop = 7;
  constexpr int kPositionStart = 9, kPositionStop = 13;
  MsbBitReader bits(packed);
  OutputWindow output(out, size);
  while (!output.Full()) {
    uint32_t length = ReadFastValue(bits, kLengthStart, kLengthStop);
    if (length == 0) {
      output.Put(static_cast<char>(bits.Read(8)));
      continue;
    }
    uint64_t distance = uint64_t{ReadFastValue(bits, kPositionStart, kPositionStop)} + 1;
    uint64_t copied = uint64_t{length} - 1 + kMinMatch;
    if (distance > kWindow || distance > output.Written() || copied > size - output.Written())
      return false;
    output.Copy(distance, static_cast<uint32_t>(copied));
  }
  return true;
}

}  // namespace descpull
