// Bits from a byte string, least significant bit of each byte first, as the ZIP methods pack
// them. Reading past the end gives zeros and marks the reader overrun, so a decoder checks once
// per step instead of at every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace descpull {

class LsbBitReader {
 public:
  explicit LsbBitReader(std::string_view bytes) : bytes_(bytes) {}

  // The next `count` bits (0 to 24), the first one read as the lowest.
  uint32_t Read(int count) {
    while (held_ < count) {
      if (next_ == bytes_.size()) {
        overrun_ = true;
        return 0;
      }
      buffer_ |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[next_++])) << held_;
      held_ += 8;
    }
    uint32_t value = buffer_ & ((1u << count) - 1);
    buffer_ >>= count;
    held_ -= count;
    return value;
  }

  // Drops what is left of the byte being read.
  void SkipToByte() {
    int partial = held_ % 8;
    buffer_ >>= partial;
    held_ -= partial;
  }

  bool overrun() const { return overrun_; }

 private:
  std::string_view bytes_;
  size_t next_ = 0;
  uint32_t buffer_ = 0;
  int held_ = 0;
  bool overrun_ = false;
};

}  // namespace descpull
