#include "archive/codecs/unshrink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "archive/checks/packed_bound.h"
#include "archive/codecs/bit_reader.h"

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
constexpr size_t kCopyRoom = 8;       // a string is copied in blocks of this many bytes

// The codes in use and which of them no other code continues, kept up to date as codes are
// defined and freed, so that a partial clear costs the codes it frees and finding the lowest free
// code costs a few word operations: a stream of clears costs its bits, not the table each time.
class CodeTable {
 public:
  CodeTable() {
    prefix_.fill(kUnused);
    for (uint32_t code = 0; code < kControl; ++code) {
      prefix_[code] = static_cast<uint16_t>(code);  // a literal, never followed
      suffix_[code] = static_cast<uint8_t>(code);
    }
    free_.fill(~uint64_t{0});
    for (uint32_t code = 0; code < kFirstFree; ++code) MarkUsed(code);
  }

  bool Defined(uint32_t code) const { return prefix_[code] != kUnused; }
  uint32_t Prefix(uint32_t code) const { return prefix_[code]; }
  uint8_t Suffix(uint32_t code) const { return suffix_[code]; }

  // The lowest free code from `code` on, all below it being in use; kCodes when there is none.
  uint32_t LowestFreeFrom(uint32_t code) const {
    if (code >= kCodes) return kCodes;
    uint64_t word = free_[code / 64] & (~uint64_t{0} << (code % 64));
    if (word != 0) return code / 64 * 64 + static_cast<uint32_t>(std::countr_zero(word));
    return LowestFree();
  }

  // The lowest free code, kCodes when the table is full.
  uint32_t LowestFree() const {
    for (size_t group = 0; group < kGroups; ++group)
      if (groupsWithFree_[group] != 0) {
        size_t word = group * 64 + static_cast<size_t>(std::countr_zero(groupsWithFree_[group]));
        return static_cast<uint32_t>(word * 64 + std::countr_zero(free_[word]));
      }
    return kCodes;
  }

  void Define(uint32_t code, uint32_t prefix, uint8_t suffix) {
    prefix_[code] = static_cast<uint16_t>(prefix);
    suffix_[code] = suffix;
    MarkUsed(code);
    if (followers_[code] == 0) AddLeaf(code);
    if (followers_[prefix]++ == 0 && IsLeaf(prefix)) RemoveLeaf(prefix);
  }

  // Frees every code that no other code continues.
  void ClearLeaves() {
    std::array<uint16_t, kCodes> freed;
    size_t count = leafCount_;
    std::copy_n(leaves_.begin(), count, freed.begin());
    for (size_t i = 0; i < count; ++i) leafAt_[freed[i]] = kNotLeaf;
    leafCount_ = 0;
    for (size_t i = 0; i < count; ++i) {
      uint32_t code = freed[i];
      uint32_t prefix = prefix_[code];
      prefix_[code] = kUnused;
      MarkFree(code);
      // The prefix stays for this clear, and is a leaf for the next one.
      if (--followers_[prefix] == 0 && prefix >= kFirstFree && Defined(prefix)) AddLeaf(prefix);
    }
  }

 private:
  static constexpr size_t kWords = kCodes / 64;
  static constexpr size_t kGroups = kWords / 64;
  static constexpr uint16_t kNotLeaf = 0xffff;

  bool IsLeaf(uint32_t code) const { return leafAt_[code] != kNotLeaf; }
  void AddLeaf(uint32_t code) {
    leafAt_[code] = static_cast<uint16_t>(leafCount_);
    leaves_[leafCount_++] = static_cast<uint16_t>(code);
  }
  void RemoveLeaf(uint32_t code) {
    uint16_t at = leafAt_[code];
    uint16_t last = leaves_[--leafCount_];
    leaves_[at] = last;
    leafAt_[last] = at;
    leafAt_[code] = kNotLeaf;
  }
  void MarkUsed(uint32_t code) {
    free_[code / 64] &= ~(uint64_t{1} << (code % 64));
    if (free_[code / 64] == 0) groupsWithFree_[code / 4096] &= ~(uint64_t{1} << (code / 64 % 64));
  }
  void MarkFree(uint32_t code) {
    free_[code / 64] |= uint64_t{1} << (code % 64);
    groupsWithFree_[code / 4096] |= uint64_t{1} << (code / 64 % 64);
  }

  std::array<uint16_t, kCodes> prefix_;
  std::array<uint8_t, kCodes> suffix_{};
  // How many defined codes continue each code, whether that code is defined or not.
  std::array<uint16_t, kCodes> followers_{};
  std::array<uint16_t, kCodes> leaves_;  // defined codes from kFirstFree on that none continues
  std::array<uint16_t, kCodes> leafAt_ = MakeNotLeaf();
  size_t leafCount_ = 0;
  std::array<uint64_t, kWords> free_;
  std::array<uint64_t, kGroups> groupsWithFree_ = {~uint64_t{0}, ~uint64_t{0}};

  static constexpr std::array<uint16_t, kCodes> MakeNotLeaf() {
    std::array<uint16_t, kCodes> notLeaf{};
    notLeaf.fill(kNotLeaf);
    return notLeaf;
  }
};

class Unshrinker {
 public:
  Unshrinker(std::string_view packed, uint64_t target, std::string& out)
      : bits_(packed), target_(target), out_(out) {
    out_.resize(target + kCodes + 1 + kCopyRoom);  // a string may go past the target
    bytes_ = out_.data();
  }
  ~Unshrinker() { out_.resize(std::min<uint64_t>(at_, target_)); }

  bool Run() {
    if (target_ == 0) return true;
    uint32_t previous = bits_.Read(width_);
    if (bits_.overrun() || previous >= kControl) return false;
    bytes_[at_++] = static_cast<char>(previous);
    Emitted emitted{0, 1};  // where previous's string went
    uint32_t nextFree = table_.LowestFree();
    while (at_ < target_) {
      uint32_t code = bits_.Read(width_);
      if (bits_.overrun()) return false;
      if (code == kControl) {
        uint32_t command = bits_.Read(width_);
        if (bits_.overrun()) return false;
        if (command == kWiden && width_ < kLastWidth) {
          ++width_;
        } else if (command == kPartialClear) {
          table_.ClearLeaves();
          nextFree = table_.LowestFree();
        } else {
          return false;
        }
        continue;
      }
      // A code not yet in the table can only be the one about to be defined, previous + its own
      // first byte.
      bool defined = table_.Defined(code);
      if (!defined && code != nextFree) return false;
      size_t start = at_;
      if (!AppendString(defined ? code : previous)) return false;
      uint8_t first = static_cast<uint8_t>(bytes_[start]);
      if (!defined) bytes_[at_++] = static_cast<char>(first);
      if (nextFree < kCodes) {
        // Previous's string, as it went out, and the byte after it.
        copy_[nextFree] = {emitted.start, emitted.length + 1};
        exact_[nextFree] = previous < kControl || (table_.Defined(previous) && exact_[previous]);
        table_.Define(nextFree, previous, first);
        nextFree = table_.LowestFreeFrom(nextFree + 1);
      }
      emitted = {static_cast<uint32_t>(start), static_cast<uint32_t>(at_ - start)};
      previous = code;
    }
    return true;
  }

  bool overrun() const { return bits_.overrun(); }

 private:
  struct Emitted {
    uint32_t start;
    uint32_t length;
  };

  // The string of `code` appended to out_; false for a chain longer than the table (a loop).
  bool AppendString(uint32_t code) {
    if (code < kControl) {
      bytes_[at_++] = static_cast<char>(code);
      return true;
    }
    if (table_.Defined(code) && exact_[code]) {
      // Eight bytes at a time, into the room past the end: the string lies wholly before
      // at_, so no byte of it is written before it is read.
      const Emitted copy = copy_[code];
      const char* from = bytes_ + copy.start;
      char* to = bytes_ + at_;
      for (uint32_t i = 0; i < copy.length; i += 8) std::memcpy(to + i, from + i, 8);
      at_ += copy.length;
      return true;
    }
    // Gathered from its end backwards, then appended at once.
    char* end = chain_.data() + chain_.size();
    char* first = end;
    for (int steps = 0; code >= kControl; ++steps) {
      if (steps == kCodes || !table_.Defined(code)) return false;
      *--first = static_cast<char>(table_.Suffix(code));
      code = table_.Prefix(code);
    }
    *--first = static_cast<char>(code);
    std::memcpy(bytes_ + at_, first, static_cast<size_t>(end - first));
    at_ += static_cast<size_t>(end - first);
    return true;
  }

  LsbBitReader bits_;
  uint64_t target_;
  std::string& out_;
  char* bytes_;    // out_'s, sized at the start for the longest output
  size_t at_ = 0;  // what was written
  int width_ = kFirstWidth;
  CodeTable table_;
  // A code whose prefix chain was whole when it was defined keeps that string while it is
  // defined (no code is freed while another continues it), so it is copied from where it
  // first went out instead of walked: exact_ marks those, copy_ says where.
  std::array<Emitted, kCodes> copy_;
  std::array<bool, kCodes> exact_{};
  std::array<char, kCodes + 1> chain_;
};

}  // namespace

Decoded Unshrink(std::string_view packed, uint64_t size, uint64_t largest, std::string& out) {
  uint64_t target = std::min(size, largest + 1);
  std::string_view read = PackedWithinBound(packed, largest);
  auto unshrinker = std::make_unique<Unshrinker>(read, target, out);  // some 170 KiB
  if (!unshrinker->Run())
    return unshrinker->overrun() && read.size() < packed.size() ? Decoded::kTooLong
                                                                : Decoded::kDamaged;
  return size > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

}  // namespace descpull
