// Where an ARC member's decoders put their bytes: straight into the member, or first through the
// run step of the methods that collapse runs before they compress.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

  // Bytes in bulk: the stretches between run markers go out whole.
  void PutBytes(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size() && !full()) {
      if (!runs_) {
        out_.append(bytes.substr(at, Room()));
        return;
      }
      if (afterMarker_) {
        Put(static_cast<uint8_t>(bytes[at++]));
        continue;
      }
      size_t marker = std::min(bytes.find(static_cast<char>(kRunMarker), at), bytes.size());
      if (marker > at) {
        out_.append(bytes.substr(at, std::min(marker - at, Room())));
        last_ = static_cast<uint8_t>(bytes[marker - 1]);
        at = marker;
      }
      if (at < bytes.size()) {
        afterMarker_ = true;
        ++at;
      }
    }
  }

  bool runs() const { return runs_; }
  size_t size() const { return size_; }
  bool full() const { return out_.size() > size_; }
  bool whole() const { return out_.size() == size_; }

 private:
  static constexpr uint8_t kRunMarker = 0x90;

  size_t Room() const { return size_ + 1 - out_.size(); }

  void Emit(uint8_t byte, size_t count) {
    size_t room = Room();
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
