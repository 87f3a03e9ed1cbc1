// Bits from a byte string, in either order within each byte: least significant first as the ZIP
// and ARC methods pack them, most significant first as ARJ, LHA and RAR do. Reading past the end
// gives zeros and marks the reader overrun, so a decoder checks once per step instead of at every
// read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace descpull {

enum class BitOrder { kLowFirst, kHighFirst };

template <BitOrder kOrder>
class BitReader {
 public:
  explicit BitReader(std::string_view bytes)
      : next_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(next_ + bytes.size()) {}

  // The next `count` bits (0 to 32) without reading them: the first one read as the lowest where
  // the low bits come first, as the highest where the high bits do, as each order numbers them.
  uint32_t Peek(int count) {
    if (held_ < count) Fill();
    if constexpr (kOrder == BitOrder::kLowFirst)
      return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
    else
      return count == 0 ? 0 : static_cast<uint32_t>(buffer_ >> (64 - count));
  }

  void Skip(int count) {
    if constexpr (kOrder == BitOrder::kLowFirst)
      buffer_ >>= count;
    else
      buffer_ <<= count;
    held_ -= count;
  }

  uint32_t Read(int count) {
    uint32_t value = Peek(count);
    Skip(count);
    return value;
  }

  // Drops what is left of the byte being read: whole bytes are filled in, so that is what the
  // bits held leave over a byte.
  void SkipToByte() { Skip(held_ % 8); }

  // The zeros past the end are the last bits held, so some were read once fewer are held.
  bool overrun() const { return held_ < zerosFilled_; }

 private:
  // The buffer's next bit is its lowest where the low bits come first, its highest otherwise.
  static uint64_t Placed(uint64_t bits, int held) {
    if constexpr (kOrder == BitOrder::kLowFirst)
      return bits << held;
    else
      return bits >> held;
  }

  // At least 57 bits held; past the end, zeros. Eight bytes at once where there are eight: the
  // bits beyond the whole bytes counted are those of the next byte, which the next fill puts
  // there again, and the bits held keep their count within a byte.
  void Fill() {
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      constexpr std::endian kFirstByteWhere =
          kOrder == BitOrder::kLowFirst ? std::endian::little : std::endian::big;
      if constexpr (std::endian::native != kFirstByteWhere) word = __builtin_bswap64(word);
      buffer_ |= Placed(word, held_);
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
      // A byte at the buffer's start, as a word's first byte is.
      buffer_ |= Placed(kOrder == BitOrder::kLowFirst ? byte : byte << 56, held_);
      held_ += 8;
    }
  }

  const unsigned char* next_;
  const unsigned char* end_;
  uint64_t buffer_ = 0;
  int held_ = 0;
  int64_t zerosFilled_ = 0;  // bits filled in past the end, whether read since or not
};

using LsbBitReader = BitReader<BitOrder::kLowFirst>;
using MsbBitReader = BitReader<BitOrder::kHighFirst>;

}  // namespace descpull
