// Where an ARC member's decoders put their bytes: straight into the member, or first through the
// run step of the methods that collapse runs before they compress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace descpull {

// The byte 0x90 followed by a count n repeats the byte
// before it to n in all; followed by 0 it stands for itself. Full one byte past the member's
// size: a stream that goes on is damaged, and the decoder stops there.
class ArcOutput {
 public:
  ArcOutput(bool runs, size_t size, std::string& out) : runs_(runs), size_(size), out_(out) {
    out_.reserve(size + 1);
  }

  void Put(uint8_t byte) {
    if (!runs_) {
      Emit(byte, 1);
    } else if (afterMarker_) {
      afterMarker_ = false;
      if (byte == 0) {
        Emit(kRunMarker, 1);
        last_ = kRunMarker;
      } else {
        Emit(last_, byte - 1u);
      }
    } else if (byte == kRunMarker) {
      afterMarker_ = true;
    } else {
      Emit(byte, 1);
      last_ = byte;
    }
  }

  bool full() const { return out_.size() > size_; }
  bool whole() const { return out_.size() == size_; }

 private:
  static constexpr uint8_t kRunMarker = 0x90;

  void Emit(uint8_t byte, size_t count) {
    size_t room = size_ + 1 - out_.size();
    if (count == 1 && room > 0) {
      out_.push_back(static_cast<char>(byte));
      return;
    }
    out_.append(count < room ? count : room, static_cast<char>(byte));
  }

  bool runs_;
  size_t size_;
  std::string& out_;
  bool afterMarker_ = false;
  uint8_t last_ = 0;
};

}  // namespace descpull
