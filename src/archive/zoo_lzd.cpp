#include "archive/zoo_lzd.h"

#include <memory>

#include "archive/lsb_bit_reader.h"

namespace descpull {
namespace {

constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 13;
constexpr uint32_t kCodes = 1u << kLastWidth;
constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;

}  // namespace

bool DecodeZooLzd(std::string_view packed, size_t size, std::string& out) {
  // Each string of the table went out as the previous string and one byte more, so it is copied
  // from where it went out. Before a clear, zoo's previous code is 0, the byte 0: the stream
  // starts with it, outside the member.
  std::string stream(1, '\0');
  stream.reserve(size + 2);                                 // so that copies within it stay put
  std::unique_ptr<uint32_t[]> start(new uint32_t[kCodes]);  // set before each is read
  std::unique_ptr<uint32_t[]> length(new uint32_t[kCodes]);
  LsbBitReader bits(packed);
  int width = kFirstWidth;
  uint32_t nextFree = kFirstFree;
  bool afterClear = false;  // the first code defines a string, as in zoo
  size_t previousStart = 0;
  size_t previousLength = 1;
  while (true) {
    uint32_t code = bits.Read(width);
    if (bits.overrun()) return false;
    if (code == kEnd) break;
    if (code == kClear) {
      width = kFirstWidth;
      nextFree = kFirstFree;
      afterClear = true;
      continue;
    }
    // After a clear comes a byte; a code not yet defined can only be the one about to be, the
    // previous string and its own first byte.
    if ((afterClear && code > 255) || code > nextFree) return false;
    size_t at = stream.size();
    size_t stringLength = code < 256 ? 1 : code < nextFree ? length[code] : previousLength + 1;
    if (at - 1 + stringLength > size) return false;  // longer than the member
    if (code < 256) {
      stream.push_back(static_cast<char>(code));
    } else if (code < nextFree) {
      stream.append(stream.data() + start[code], stringLength);
    } else {
      stream.append(stream.data() + previousStart, previousLength);
      stream.push_back(stream[previousStart]);
    }
    if (!afterClear && nextFree < kCodes) {
      start[nextFree] = static_cast<uint32_t>(previousStart);
      length[nextFree] = static_cast<uint32_t>(previousLength + 1);
      ++nextFree;
      if (nextFree >= 1u << width && width < kLastWidth) ++width;
    }
    afterClear = false;
    previousStart = at;
    previousLength = stringLength;
  }
  out.assign(stream, 1);
  return out.size() == size;
}

}  // namespace descpull
