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

// The codes in use, how many codes continue each, and the codes that may be leaves (defined,
// continued by none) at the next partial clear, so that a clear costs the codes it frees and
// the next free code a bit or two: a stream of clears costs its bits, not the table each time.
// A leaf at a clear was either defined since the last clear or lost its last follower in it,
// as followers are lost only in clears: those two lists are the candidates.
class CodeTable {
 public:
  CodeTable() {
    prefix_.fill(kUnused);
    for (uint32_t code = 0; code < kControl; ++code) {
      prefix_[code] = static_cast<uint16_t>(code);  // a literal, never followed
      suffix_[code] = static_cast<uint8_t>(code);
      // Never counted down to none, so a literal is never taken for a leaf.
      followers_[code] = kLiteralFollowers;
    }
  }

  bool Defined(uint32_t code) const { return prefix_[code] != kUnused; }
  uint32_t Prefix(uint32_t code) const { return prefix_[code]; }
  uint8_t Suffix(uint32_t code) const { return suffix_[code]; }

  // The lowest free code, kCodes when there is none.
  uint32_t NextFree() const { return nextFree_; }

  // Defines the lowest free code.
  void Define(uint32_t prefix, uint8_t suffix) {
    uint32_t code = nextFree_;
    prefix_[code] = static_cast<uint16_t>(prefix);
    suffix_[code] = suffix;
    candidates_[candidateCount_++] = static_cast<uint16_t>(code);
    ++followers_[prefix];
    if (freedBits_ == 0) {
      nextFree_ = ++neverUsed_;
      return;
    }
    freedBits_ &= freedBits_ - 1;
    while (freedBits_ == 0 && ++freedWord_ < kWords) {
      freedBits_ = freed_[freedWord_];
      freed_[freedWord_] = 0;
    }
    FindNextFree();
  }

  // Frees every code that no other code continues.
  void ClearLeaves() {
    // The leaves as they are at the clear: a prefix whose last follower goes now stays to the next.
    // Without a branch, which would go either way at random: kept in place, counted if a leaf.
    size_t leaves = 0;
    for (size_t i = 0; i < candidateCount_; ++i) {
      uint16_t code = candidates_[i];
      candidates_[leaves] = code;
      leaves += followers_[code] == 0;
    }
    uint16_t* next = candidates_ == lists_[0].data() ? lists_[1].data() : lists_[0].data();
    size_t nextCount = 0;
    // The word being taken from goes back among the others, to be taken from again at the lowest.
    if (freedWord_ < kWords) freed_[freedWord_] = freedBits_;
    size_t lowestWord = freedBits_ != 0 ? freedWord_ : kWords;
    for (size_t i = 0; i < leaves; ++i) {
      uint32_t code = candidates_[i];
      uint32_t prefix = prefix_[code];
      prefix_[code] = kUnused;
      freed_[code / 64] |= uint64_t{1} << (code % 64);
      lowestWord = std::min<size_t>(lowestWord, code / 64);
      next[nextCount] = static_cast<uint16_t>(prefix);
      // Both tests as numbers, without a branch: which way a code goes follows no pattern.
      nextCount +=
          static_cast<uint32_t>(--followers_[prefix] == 0) & static_cast<uint32_t>(Defined(prefix));
    }
    candidates_ = next;
    candidateCount_ = nextCount;
    freedWord_ = lowestWord;
    freedBits_ = 0;
    if (freedWord_ < kWords) {
      freedBits_ = freed_[freedWord_];
      freed_[freedWord_] = 0;
    }
    FindNextFree();
  }

 private:
  static constexpr size_t kWords = kCodes / 64;
  static constexpr uint16_t kLiteralFollowers = 0x8000;  // above any count of codes

  // Codes are taken from the lowest up, so those ever used are the ones below neverUsed_; of
  // them, the free ones are freed_'s bits.
  void FindNextFree() {
    nextFree_ = freedBits_ != 0
                    ? static_cast<uint32_t>(freedWord_ * 64 + std::countr_zero(freedBits_))
                    : neverUsed_;
  }

  std::array<uint16_t, kCodes> prefix_;
  std::array<uint8_t, kCodes> suffix_{};
  // How many defined codes continue each code, whether that code is defined or not.
  std::array<uint16_t, kCodes> followers_{};
  // The candidates in one list; the other gathers those for the clear after.
  std::array<std::array<uint16_t, kCodes>, 2> lists_;
  uint16_t* candidates_ = lists_[0].data();
  size_t candidateCount_ = 0;
  uint32_t neverUsed_ = kFirstFree;
  uint32_t nextFree_ = kFirstFree;
  // The codes freed by clears and not used since, a bit each; the word they are taken from,
  // the lowest with any, is held apart.
  std::array<uint64_t, kWords> freed_{};
  size_t freedWord_ = kWords;
  uint64_t freedBits_ = 0;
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
    // In locals: a byte written through bytes_ could alias the members, which the compiler
    // would then load again for every code.
    LsbBitReader bits = bits_;
    char* const bytes = bytes_;
    const uint64_t target = target_;
    size_t at = 0;
    auto finish = [&](bool whole) {
      bits_ = bits;
      at_ = at;
      return whole;
    };
    if (target == 0) return true;
    int width = kFirstWidth;
    uint32_t previous = bits.Read(width);
    if (bits.overrun() || previous >= kControl) return finish(false);
    bytes[at++] = static_cast<char>(previous);
    Emitted emitted{0, 1};  // where previous's string went
    bool previousExact = true;
    while (at < target) {
      uint32_t code = bits.Read(width);
      if (bits.overrun()) return finish(false);
      if (code == kControl) {
        uint32_t command = bits.Read(width);
        if (bits.overrun()) return finish(false);
        if (command == kWiden && width < kLastWidth) {
          ++width;
        } else if (command == kPartialClear) {
          table_.ClearLeaves();
          previousExact = previousExact && table_.Defined(previous);
        } else {
          return finish(false);
        }
        continue;
      }
      // A code not yet in the table can only be the one about to be defined, previous + its own
      // first byte.
      uint32_t nextFree = table_.NextFree();
      bool defined = table_.Defined(code);
      if (!defined && code != nextFree) return finish(false);
      size_t start = at;
      size_t length = AppendString(defined ? code : previous, bytes, bytes + at);
      if (length == 0) return finish(false);
      at += length;
      uint8_t first = static_cast<uint8_t>(bytes[start]);
      if (!defined) bytes[at++] = static_cast<char>(first);
      if (nextFree < kCodes) {
        // Previous's string, as it went out, and the byte after it.
        copy_[nextFree] = {emitted.start, emitted.length + 1};
        exact_[nextFree] = previousExact;
        table_.Define(previous, first);
      }
      emitted = {static_cast<uint32_t>(start), static_cast<uint32_t>(at - start)};
      previous = code;
      // Whether previous's string is the one it went out with (a code not yet defined then is
      // now).
      previousExact = exact_[code];
    }
    return finish(true);
  }

  bool overrun() const { return bits_.overrun(); }

 private:
  struct Emitted {
    uint32_t start;
    uint32_t length;
  };

  // The literals as strings, each one byte from kLiterals, with the room a copy reads past it.
  static constexpr std::array<char, kControl + kCopyRoom> kLiterals = [] {
    std::array<char, kControl + kCopyRoom> literals{};
    for (uint32_t code = 0; code < kControl; ++code) literals[code] = static_cast<char>(code);
    return literals;
  }();
  static std::array<Emitted, kCodes> MakeLiteralCopies() {
    std::array<Emitted, kCodes> copies;
    for (uint32_t code = 0; code < kControl; ++code) copies[code] = {0, 1};
    return copies;
  }
  static std::array<bool, kCodes> MakeLiteralsExact() {
    std::array<bool, kCodes> exact{};
    for (uint32_t code = 0; code < kControl; ++code) exact[code] = true;
    return exact;
  }

  // The string of `code` written at `to`, the output being `bytes`: its length, 0 for a chain
  // longer than the table (a loop) or through a free code.
  size_t AppendString(uint32_t code, const char* bytes, char* to) {
    if (table_.Defined(code) && exact_[code]) {
      // Eight bytes at a time, into the room past the end: the string lies wholly before `to`,
      // so no byte of it is written before it is read. A literal is a string of its own, taken
      // without a branch, which would go either way at random.
      const Emitted copy = copy_[code];
      const char* from = code < kControl ? kLiterals.data() + code : bytes + copy.start;
      for (uint32_t i = 0; i < copy.length; i += kCopyRoom)
        std::memcpy(to + i, from + i, kCopyRoom);
      return copy.length;
    }
    // Gathered from its end backwards, then appended at once.
    char* end = chain_.data() + chain_.size();
    char* first = end;
    for (int steps = 0; code >= kControl; ++steps) {
      if (steps == kCodes || !table_.Defined(code)) return 0;
      *--first = static_cast<char>(table_.Suffix(code));
      code = table_.Prefix(code);
    }
    *--first = static_cast<char>(code);
    std::memcpy(to, first, static_cast<size_t>(end - first));
    return static_cast<size_t>(end - first);
  }

  LsbBitReader bits_;
  uint64_t target_;
  std::string& out_;
  char* bytes_;    // out_'s, sized at the start for the longest output
  size_t at_ = 0;  // what was written
  CodeTable table_;
  // A code whose prefix chain was whole when it was defined keeps that string while it is
  // defined (no code is freed while another continues it), so it is copied from where it
  // first went out instead of walked: exact_ marks those, copy_ says where.
  std::array<Emitted, kCodes> copy_ = MakeLiteralCopies();
  std::array<bool, kCodes> exact_ = MakeLiteralsExact();
  std::array<char, kCodes + 1> chain_;
};

}  // namespace

Decoded Unshrink(std::string_view packed, uint64_t size, uint64_t largest, std::string& out) {
  uint64_t target = std::min(size, largest + 1);
  std::string_view read = PackedWithinBound(packed, largest);
  auto unshrinker = std::make_unique<Unshrinker>(read, target, out);  // some 150 KiB
  if (!unshrinker->Run())
    return unshrinker->overrun() && read.size() < packed.size() ? Decoded::kTooLong
                                                                : Decoded::kDamaged;
  return size > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

}  // namespace descpull
