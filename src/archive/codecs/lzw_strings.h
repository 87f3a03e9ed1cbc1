// The string table of the LZW streams of ARC (crunched 8, squashed) and ZOO: every new string is
// the previous one and one byte more, so each is kept as where it first went out in the decoded
// stream and its length, and copied from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace descpull {

class LzwStrings {
 public:
  static constexpr uint32_t kByteCodes = 256;  // codes below it are the bytes themselves

  LzwStrings(uint32_t firstFree, int firstWidth, int widest)
      : firstFree_(firstFree),
        firstWidth_(firstWidth),
        widest_(widest),
        codes_(1u << widest),
        start_(new uint32_t[codes_]),  // left unset: an entry is read only after it was defined
        length_(new uint32_t[codes_]) {
    Clear();
  }

  int width() const { return width_; }
  uint32_t nextFree() const { return nextFree_; }
  bool afterClear() const { return afterClear_; }

  // Starts the table again; the next code defines no string.
  void Clear() {
    width_ = firstWidth_;
    nextFree_ = firstFree_;
    afterClear_ = true;
  }

  // Takes the `length` bytes at `start` of the stream as the previous string, so that the first
  // code defines one (ZOO's stream starts after a byte 0 of its own).
  void Follow(size_t start, size_t length) {
    previousStart_ = start;
    previousLength_ = length;
    afterClear_ = false;
  }

  // The length of the string of a code up to nextFree(); nextFree() itself is the previous
  // string and its own first byte.
  size_t LengthOf(uint32_t code) const {
    if (code < kByteCodes) return 1;
    return code < nextFree_ ? length_[code] : previousLength_ + 1;
  }

  // Appends the code's string of `length` bytes (LengthOf) to `stream`, whose capacity must hold
  // it so that copies within it stay put, and defines the next string unless right after a clear.
  void Append(uint32_t code, size_t length, std::string& stream) {
    size_t at = stream.size();
    if (code < kByteCodes) {
      stream.push_back(static_cast<char>(code));
    } else if (code < nextFree_) {
      stream.append(stream.data() + start_[code], length);
    } else {
      stream.append(stream.data() + previousStart_, previousLength_);
      stream.push_back(stream[previousStart_]);
    }
    if (!afterClear_ && nextFree_ < codes_) {
      start_[nextFree_] = static_cast<uint32_t>(previousStart_);
      length_[nextFree_] = static_cast<uint32_t>(previousLength_ + 1);
      ++nextFree_;
      if (nextFree_ >= 1u << width_ && width_ < widest_) ++width_;
    }
    Follow(at, length);
  }

 private:
  uint32_t firstFree_;
  int firstWidth_;
  int widest_;
  uint32_t codes_;
  std::unique_ptr<uint32_t[]> start_;
  std::unique_ptr<uint32_t[]> length_;
  int width_ = 0;
  uint32_t nextFree_ = 0;
  bool afterClear_ = true;
  size_t previousStart_ = 0;
  size_t previousLength_ = 0;
};

}  // namespace descpull
