#include "archive/codecs/arc_hashed_lzw.h"

#include <array>
#include <cstdint>

namespace descpull {
namespace {

constexpr int kWidth = 12;
constexpr uint32_t kSlots = 1u << kWidth;
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr uint16_t kNoPrefix = 0xffff;  // a literal's prefix
// Past the end of a chain of collisions the search for a free slot starts this far on.
constexpr uint32_t kProbeStart = 101;

struct Slot {
  bool used = false;
  uint16_t collision = 0;  // the slot a string with the same hash went to; 0 for none
  uint16_t prefix = kNoPrefix;
  uint8_t byte = 0;
};

class HashedTable {
 public:
  explicit HashedTable(bool fastHash) : fastHash_(fastHash) {
    for (uint32_t byte = 0; byte < 256; ++byte) Add(kNoPrefix, static_cast<uint8_t>(byte));
  }

  // Places the string `prefix` + `byte` where the packer placed it, while slots are free.
  void Add(uint16_t prefix, uint8_t byte) {
    if (free_ == 0) return;
    --free_;
    uint32_t at = Hash(prefix, byte);
    if (slots_[at].used) {
      while (slots_[at].collision != 0) at = slots_[at].collision;
      uint32_t next = (at + kProbeStart) & kSlotMask;
      while (slots_[next].used) next = (next + 1) & kSlotMask;  // a free slot is left: free_
      slots_[at].collision = static_cast<uint16_t>(next);
      at = next;
    }
    slots_[at] = Slot{true, 0, prefix, byte};
  }

  const Slot& operator[](uint32_t code) const { return slots_[code]; }

 private:
  // The hashes as ARC computed them in 16-bit arithmetic: the sum wraps at 16 bits, the
  // mid-square keeps bits 6 to 17 of the square.
  uint32_t Hash(uint16_t prefix, uint8_t byte) const {
    uint32_t sum = (prefix + byte) & 0xffff;
    if (fastHash_) return sum * 15073 & kSlotMask;
    uint64_t key = sum | 0x0800;
    return static_cast<uint32_t>(key * key >> 6) & kSlotMask;
  }

  bool fastHash_;
  uint32_t free_ = kSlots;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace

bool UnpackHashedLzw(std::string_view packed, bool fastHash, ArcOutput& out) {
  HashedTable table(fastHash);
  std::array<uint8_t, kSlots + 1> string;  // one code's bytes, last byte first
  uint64_t bit = 0;
  const uint64_t bits = packed.size() * 8;
  uint32_t previous = 0;
  uint8_t previousFirst = 0;
  for (bool first = true; !out.full() && bit + kWidth <= bits; first = false) {
    size_t at = bit / 8;
    uint32_t pair = static_cast<uint8_t>(packed[at]) << 8 |
                    (at + 1 < packed.size() ? static_cast<uint8_t>(packed[at + 1]) : 0);
    uint32_t code = bit % 8 == 0 ? pair >> 4 : pair & 0xfff;
    bit += kWidth;
    // A code of a slot not yet used can only be the string about to be placed: the previous
    // one and its own first byte.
    size_t length = 0;
    uint32_t walk = code;
    if (!table[code].used) {
      if (first) return false;
      string[length++] = previousFirst;
      walk = previous;
    }
    while (table[walk].prefix != kNoPrefix) {
      if (length == kSlots) return false;  // a loop: no packer's string is this long
      string[length++] = table[walk].byte;
      walk = table[walk].prefix;
    }
    uint8_t firstByte = table[walk].byte;
    string[length++] = firstByte;
    while (length > 0) out.Put(string[--length]);
    if (!first) table.Add(static_cast<uint16_t>(previous), firstByte);
    previous = code;
    previousFirst = firstByte;
  }
  return true;
}

}  // namespace descpull
