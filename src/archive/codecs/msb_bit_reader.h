// Bits from a byte string, most significant bit of each byte first, as ARJ, LHA and RAR pack
// them. Reading past the end gives zeros and marks the reader overrun, so a decoder checks once
// per step instead of at every read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace descpull {

class MsbBitReader {
 public:
  explicit MsbBitReader(std::string_view bytes)
      : next_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(next_ + bytes.size()) {
    Refill();
  }

  // At most 32 bits.
  uint32_t Peek(int count) const {
    return count == 0 ? 0 : static_cast<uint32_t>(buffer_ >> (64 - count));
  }
  void Skip(int count) {
    buffer_ <<= count;
    held_ -= count;
    if (held_ < 32) Refill();
  }
  uint32_t Take(int count) {
    uint32_t value = Peek(count);
    Skip(count);
    return value;
  }

  // Some of the zeros after the bytes were read.
  // The zeros past the end are the last bits held, so some were read once fewer are held.
  bool overrun() const { return held_ < zerosFilled_; }

 private:
  // At least 57 bits held. Eight bytes at once where there are eight: the bits below the whole
  // bytes counted are those of the next byte, which the next refill puts there again.
  void Refill() {
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      buffer_ |= word >> held_;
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
      buffer_ |= byte << (56 - held_);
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
