#include "archive/zoo_lzd.h"

#include <vector>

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
  // Entries zoo never defined read as the literal 0, as in its zeroed table.
  std::vector<uint16_t> prefix(kCodes);
  std::vector<uint8_t> suffix(kCodes);
  std::vector<uint8_t> string(kCodes + 2);  // one code's bytes, last byte first
  LsbBitReader bits(packed);
  out.reserve(size + 1);
  int width = kFirstWidth;
  uint32_t nextFree = kFirstFree;
  uint32_t previous = 0;
  uint8_t previousFirst = 0;
  while (out.size() <= size) {
    uint32_t code = bits.Read(width);
    if (bits.overrun()) return false;
    if (code == kEnd) return out.size() == size;
    if (code == kClear) {
      width = kFirstWidth;
      nextFree = kFirstFree;
      code = bits.Read(width);
      if (bits.overrun()) return false;
      if (code == kEnd) return out.size() == size;
      // zoo takes the code after a clear as a byte, whatever its value.
      previous = code;
      previousFirst = static_cast<uint8_t>(code);
      out.push_back(static_cast<char>(code));
      continue;
    }
    // A code past the table stands for the previous string and its own first byte, as zoo
    // decodes it.
    size_t length = 0;
    uint32_t walk = code;
    if (code >= nextFree) {
      string[length++] = previousFirst;
      walk = previous;
    }
    while (walk > 255) {
      if (length > kCodes) return false;  // a loop through entries never defined
      string[length++] = suffix[walk];
      walk = prefix[walk];
    }
    uint8_t first = static_cast<uint8_t>(walk);
    string[length++] = first;
    for (size_t room = size + 1 - out.size(); length > 0 && room > 0; --room)
      out.push_back(static_cast<char>(string[--length]));
    if (nextFree < kCodes) {
      prefix[nextFree] = static_cast<uint16_t>(previous);
      suffix[nextFree] = first;
      ++nextFree;
      if (nextFree >= 1u << width && width < kLastWidth) ++width;
    }
    previous = code;
    previousFirst = first;
  }
  return false;
}

}  // namespace descpull
