// Bits from a byte string, least significant bit of each byte first, as the ZIP methods pack
// them. Reading past the end gives zeros and marks the reader overrun, so a decoder checks once
// per step instead of at every read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace descpull {

class LsbBitReader {
 public:
  explicit LsbBitReader(std::string_view bytes)
      : next_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(next_ + bytes.size()) {}

  // The next `count` bits (0 to 32), the first one read as the lowest, without reading them.
  uint32_t Peek(int count) {
    if (held_ < count) Fill();
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
  }

  void Skip(int count) {
    buffer_ >>= count;
    held_ -= count;
  }

  // The next `count` bits (0 to 32), the first one read as the lowest.
  uint32_t Read(int count) {
    uint32_t value = Peek(count);
    Skip(count);
    return value;
  }

  // Drops what is left of the byte being read.
  void SkipToByte() { Skip(held_ % 8); }

  // The zeros past the end are the last bits held, so some were read once fewer are held.
  bool overrun() const { return held_ < zerosFilled_; }

 private:
  // At least 57 bits held; past the end, zeros.
  void Fill() {
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      buffer_ |= word << held_;
      next_ += (63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    while (held_ <= 56) {
      uint64_t byte = 0;
      if (next_ < end_)
        byte = *next_++;
      else
        zerosFilled_ += 8;
      buffer_ |= byte << held_;
      held_ += 8;
    }
  }

  const unsigned char* next_;
  const unsigned char* end_;
  uint64_t buffer_ = 0;
  int held_ = 0;
  int64_t zerosFilled_ = 0;  // bits filled in past the end, whether read since or not
};

}  // namespace descpull
