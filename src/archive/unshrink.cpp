/*
 * Expands an LZW stream whose codes start at 9 bits and grow to at most 13, only when the stream
 * asks for it. Run turns codes into bytes, and while the table has room each string also defines
 * the lowest free code. A partial clear frees codes for reuse, so the table can have gaps and
 * nextFree_ must skip the codes still in use.
 */
#include "archive/unshrink.h"

#include <algorithm>
#include <array>

#include "archive/lsb_bit_reader.h"

namespace descpull {
namespace {

constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 13;
constexpr int kCodes = 1 << kLastWidth;
constexpr uint32_t kControl = 256;
constexpr uint32_t kWiden = 1;
constexpr uint32_t kPartialClear = 2;
constexpr uint32_t kFirstFree = 257;
constexpr uint16_t kUnused = 0xffff;  // the prefix of a free code

class Unshrinker {
 public:
  Unshrinker(std::string_view packed, uint64_t target, std::string& out)
      : bits_(packed), target_(target), out_(out) {
    prefix_.fill(kUnused);
    for (uint32_t code = 0; code < kControl; ++code) {
      prefix_[code] = static_cast<uint16_t>(code);  // a literal, never followed
      suffix_[code] = static_cast<uint8_t>(code);
    }
  }

  bool Run() {
    if (target_ == 0) return true;
    uint32_t previous = bits_.Read(width_);
    if (bits_.overrun() || previous >= kControl) return false;
    out_.push_back(static_cast<char>(previous));
    while (out_.size() < target_) {
      uint32_t code = bits_.Read(width_);
      if (bits_.overrun()) return false;
      if (code == kControl) {
        uint32_t command = bits_.Read(width_);
        if (bits_.overrun()) return false;
        if (command == kWiden && width_ < kLastWidth) {
          ++width_;
        } else if (command == kPartialClear) {
          ClearLeaves();
        } else {
          return false;
        }
        continue;
      }
      // A code not yet in the table can only be the one about to be defined, previous + its own
      // first byte.
      bool defined = prefix_[code] != kUnused;
      // With only 97 read, code 257 is not yet defined: the string of 97 plus its own first byte
      // gives "aa", which then becomes 257.
      if (!defined && code != nextFree_) return false;
      size_t start = out_.size();
      if (!AppendString(defined ? code : previous)) return false;
      uint8_t first = static_cast<uint8_t>(out_[start]);
      if (!defined) out_.push_back(static_cast<char>(first));
      if (nextFree_ < kCodes) {
        prefix_[nextFree_] = static_cast<uint16_t>(previous);
        suffix_[nextFree_] = first;
        FindNextFree();
      }
      previous = code;
    }
    // The last string may run past the target.
    if (out_.size() > target_) out_.resize(target_);
    return true;
  }

 private:
  // The string of `code` appended to out_; false for a chain longer than the table (a loop).
  bool AppendString(uint32_t code) {
    size_t start = out_.size();
    for (int steps = 0; code >= kControl; ++steps) {
      // After a partial clear, previous may itself be free and be handed out again as its own
      // prefix, a chain that never reaches a literal.
      if (steps == kCodes || prefix_[code] == kUnused) return false;
      out_.push_back(static_cast<char>(suffix_[code]));
      code = prefix_[code];
    }
    out_.push_back(static_cast<char>(code));
    // The chain yields the last byte first.
    std::reverse(out_.begin() + static_cast<std::ptrdiff_t>(start), out_.end());
    return true;
  }

  void FindNextFree() {
    while (nextFree_ < kCodes && prefix_[nextFree_] != kUnused) ++nextFree_;
  }

  // Frees every code that no other code continues.
  void ClearLeaves() {
    std::array<bool, kCodes> continued{};
    // Marks are complete before any code is freed: with 258 continuing 257, only 258 goes, and 257
    // stays until a later clear.
    for (uint32_t code = kFirstFree; code < kCodes; ++code)
      if (prefix_[code] != kUnused) continued[prefix_[code]] = true;
    for (uint32_t code = kFirstFree; code < kCodes; ++code)
      if (!continued[code]) prefix_[code] = kUnused;
    nextFree_ = kFirstFree;
    FindNextFree();
  }

  LsbBitReader bits_;
  uint64_t target_;
  std::string& out_;
  // A partial clear leaves the width as it is.
  int width_ = kFirstWidth;
  uint32_t nextFree_ = kFirstFree;
  std::array<uint16_t, kCodes> prefix_;
  std::array<uint8_t, kCodes> suffix_{};
};

}  // namespace

Decoded Unshrink(std::string_view packed, uint64_t size, uint64_t largest, std::string& out) {
  // One byte past the bound is enough to show the member too large: size 5000 with largest 1000
  // stops at 1001. Run counts what out already holds, so out must come in empty.
  uint64_t target = std::min(size, largest + 1);
  out.reserve(target);
  if (!Unshrinker(packed, target, out).Run()) return Decoded::kDamaged;
  return size > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

}  // namespace descpull
