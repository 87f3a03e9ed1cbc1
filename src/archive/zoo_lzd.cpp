#include "archive/zoo_lzd.h"

#include "archive/lsb_bit_reader.h"
#include "archive/lzw_strings.h"

namespace descpull {
namespace {

constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 13;
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;

}  // namespace

bool DecodeZooLzd(std::string_view packed, size_t size, std::string& out) {
  // Before a clear, zoo's previous code is 0, the byte 0: the stream starts with it, outside the
  // member, and the first code defines a string, as in zoo.
  std::string stream(1, '\0');
  stream.reserve(size + 2);
  LzwStrings strings(kFirstFree, kFirstWidth, kLastWidth);
  strings.Follow(0, 1);
  LsbBitReader bits(packed);
  while (true) {
    uint32_t code = bits.Read(strings.width());
    if (bits.overrun()) return false;
    if (code == kEnd) break;
    if (code == kClear) {
      strings.Clear();
      continue;
    }
    // After a clear comes a byte; a code not yet defined can only be the one about to be.
    if ((strings.afterClear() && code >= LzwStrings::kByteCodes) || code > strings.nextFree())
      return false;
    size_t length = strings.LengthOf(code);
    if (stream.size() - 1 + length > size) return false;  // longer than the member
    strings.Append(code, length, stream);
  }
  out.assign(stream, 1);
  return out.size() == size;
}

}  // namespace descpull
