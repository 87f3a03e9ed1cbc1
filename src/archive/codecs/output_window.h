// The one output of the decoders that copy matches from what they wrote: a member's bytes,
// written in place after what the caller's string holds, sized for all of them up to the bound
// at the start and cut to what was written at the end, so a decoder's hot loop neither grows nor
// checks the string. It stops at the bound: a copy that would go past it is cut there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace descpull {

// What a window holds before the member's first byte where the format says nothing.
struct ZerosBefore {
  char operator()(uint64_t) const { return '\0'; }
};

class OutputWindow {
 public:
  OutputWindow(std::string& out, uint64_t bound) : out_(out), start_(out.size()), bound_(bound) {
    out_.resize(start_ + bound);
    bytes_ = out_.data() + start_;
  }
  ~OutputWindow() { out_.resize(start_ + at_); }
  OutputWindow(const OutputWindow&) = delete;
  OutputWindow& operator=(const OutputWindow&) = delete;

  bool Full() const { return at_ == bound_; }
  uint64_t Written() const { return at_; }
  uint64_t Room() const { return bound_ - at_; }
  void Put(char byte) { bytes_[at_++] = byte; }

  // Up to `length` bytes from `distance` back, but no more than the bound; a byte that many
  // places before the member's first one is what `before(places)` says.
  template <typename Before = ZerosBefore>
  void Copy(uint64_t distance, uint64_t length, const Before& before = {}) {
    // In locals: a byte written through bytes_ could alias the members, which the compiler
    // would then load again for every byte.
    uint64_t at = at_;
    char* bytes = bytes_;
    length = std::min(length, bound_ - at);
    if (distance > at) {
      for (uint64_t i = 0; i < length; ++i, ++at)
        bytes[at] = distance > at ? before(distance - at) : bytes[at - distance];
      at_ = at;
      return;
    }
    // Byte by byte: a match may overlap what it copies.
    const char* from = bytes + at - distance;
    char* to = bytes + at;
    for (uint64_t i = 0; i < length; ++i) to[i] = from[i];
    at_ = at + length;
  }

 private:
  std::string& out_;
  size_t start_;  // what the string held before
  uint64_t bound_;
  char* bytes_;  // the member's first byte in out_
  uint64_t at_ = 0;
};

}  // namespace descpull
