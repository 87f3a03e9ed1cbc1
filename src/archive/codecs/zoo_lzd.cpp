#include "archive/codecs/zoo_lzd.h"

#include "archive/codecs/bit_reader.h"
#include "archive/codecs/lzw_strings.h"

namespace descpull {
namespace {

constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 13;
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
// Each string is one byte longer than one before it: none is longer than the table.
constexpr size_t kLongestString = size_t{1} << kLastWidth;

}  // namespace

bool DecodeZooLzd(std::string_view packed, size_t size, std::string& out) {
  // Before a clear, zoo's previous code is 0, the byte 0: the stream starts with it, outside the
  // member, and the first code defines a string, as in zoo.
  std::string stream(1, '\0');
  // Room for the last string to run past the member's end, so that copies stay put.
  stream.reserve(size + 1 + kLongestString);
  LzwStrings strings(kFirstFree, kFirstWidth, kLastWidth);
  strings.Follow(0, 1);
  LsbBitReader bits(packed);
  bool ended = false;
  while (stream.size() - 1 <= size) {
    uint32_t code = bits.Read(strings.width());
    if (bits.overrun()) break;
    if (code == kEnd) {
      ended = true;
      break;
    }
    if (code == kClear) {
      strings.Clear();
      continue;
    }
    // After a clear comes a byte; a code not yet defined can only be the one about to be.
    if ((strings.afterClear() && code >= LzwStrings::kByteCodes) || code > strings.nextFree())
      break;
    strings.Append(code, strings.LengthOf(code), stream);
  }
  out.assign(stream, 1, size + 1);
  return ended && out.size() == size;
}

}  // namespace descpull
