// A member's bytes, written in place into the caller's string: sized for all of them at the
// start and cut to what was written at the end, so a decoder's hot loop neither grows nor checks
// the string.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace descpull {

class InPlaceOutput {
 public:
  InPlaceOutput(std::string& out, uint64_t target) : out_(out), target_(target) {
    out_.resize(target);
    bytes_ = out_.data();
  }
  ~InPlaceOutput() { out_.resize(at_); }
  InPlaceOutput(const InPlaceOutput&) = delete;
  InPlaceOutput& operator=(const InPlaceOutput&) = delete;

  bool Full() const { return at_ == target_; }
  uint64_t Written() const { return at_; }
  void Put(char byte) { bytes_[at_++] = byte; }
  // Up to `length` bytes from `distance` back, but no more than the target; before the start of
  // the output the window holds zeros.
  void Copy(uint64_t distance, uint32_t length) {
    // In locals: a byte written through bytes_ could alias the members, which the compiler
    // would then load again for every byte.
    uint64_t end = std::min<uint64_t>(target_, at_ + length);
    uint64_t at = at_;
    char* bytes = bytes_;
    for (; at < end && distance > at; ++at) bytes[at] = '\0';
    for (; at < end; ++at) bytes[at] = bytes[at - distance];
    at_ = at;
  }

 private:
  std::string& out_;
  uint64_t target_;
  char* bytes_;
  uint64_t at_ = 0;
};

}  // namespace descpull
