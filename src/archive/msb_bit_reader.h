// Bits from a byte string, most significant bit of each byte first, as ARJ, LHA and RAR pack
// them. Reading past the end gives zeros and marks the reader overrun, so a decoder checks once
// per step instead of at every read.
#pragma once

#include <cstdint>
#include <string_view>

namespace descpull {

class MsbBitReader {
 public:
  explicit MsbBitReader(std::string_view bytes)
      : next_(reinterpret_cast<const unsigned char*>(bytes.data())),
        end_(next_ + bytes.size()),
        bitsLeft_(static_cast<int64_t>(bytes.size()) * 8) {
    Refill();
  }

  // At most 32 bits.
  uint32_t Peek(int count) const {
    return count == 0 ? 0 : static_cast<uint32_t>(buffer_ >> (64 - count));
  }
  void Skip(int count) {
    buffer_ <<= count;
    held_ -= count;
    bitsLeft_ -= count;
    if (held_ < 32) Refill();
  }
  uint32_t Take(int count) {
    uint32_t value = Peek(count);
    Skip(count);
    return value;
  }

  // Some of the zeros after the bytes were read.
  bool overrun() const { return bitsLeft_ < 0; }

 private:
  void Refill() {
    while (held_ <= 56) {
      uint64_t byte = next_ < end_ ? *next_++ : 0;
      buffer_ |= byte << (56 - held_);
      held_ += 8;
    }
  }

  const unsigned char* next_;
  const unsigned char* end_;
  int64_t bitsLeft_;
  uint64_t buffer_ = 0;
  int held_ = 0;
};

}  // namespace descpull
