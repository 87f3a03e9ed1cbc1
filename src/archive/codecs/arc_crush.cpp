#include "archive/codecs/arc_crush.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "archive/codecs/bit_reader.h"

namespace descpull {
namespace {

constexpr int kStrings = 8192;
constexpr int kEnd = 256;
constexpr int kFirstString = 257;
constexpr int kNoParent = -1;
// Literals and strings among the last symbols decide how the next codes are sent.
constexpr int kWindow = 500;
constexpr int kFewestStringsWithoutLiteralBit = 375;
// How recently a string was used, as the replacement counts it.
constexpr int kUsedNow = 4;
constexpr int kNew = 2;
// The search for a string to replace visits many slots per symbol on streams no packer writes;
// a real one stays far below this many visits per byte of output.
constexpr uint64_t kMostVisitsPerByte = 32;

class Uncrusher {
 public:
  Uncrusher(std::string_view packed, ArcOutput& out) : bits_(packed), out_(out) {
    for (int byte = 0; byte < 256; ++byte) {
      parent_[byte] = kNoParent;
      byte_[byte] = static_cast<uint8_t>(byte);
    }
  }

  bool Run() {
    while (!out_.full()) {
      int symbol = ReadSymbol();
      if (bits_.overrun() || symbol == kEnd) return true;  // the member's size judges the end
      // The next string can be sent before it is defined, but not when the table is full.
      if (symbol > strings_ ||
          (symbol == strings_ && (previous_ == kNoParent || strings_ == kStrings)))
        return false;
      if (!MarkUsed(symbol)) return false;
      CountKind(symbol);
      if (!Update(symbol)) return false;
      if (!Output(symbol)) return false;
      if (strings_ - kFirstString >= nextWiderAt_) {
        ++width_;
        nextWiderAt_ = WiderAt();
      }
    }
    return true;
  }

 private:
  int ReadSymbol() {
    if (literalBit_) {
      if (bits_.Read(1) != 0) return static_cast<int>(bits_.Read(width_)) + 256;
      return static_cast<int>(bits_.Read(8));
    }
    int symbol = static_cast<int>(bits_.Read(width_));
    return symbol < 256 ? symbol ^ 0xff : symbol;  // literals are sent inverted
  }

  int WiderAt() const { return (1 << width_) - (literalBit_ ? 0 : 256); }

  // The symbol and every string it continues count as just used. A string that is not yet in
  // the table is the previous one's continuation.
  bool MarkUsed(int symbol) {
    int steps = 0;
    for (int at = symbol < strings_ ? symbol : previous_; at != kNoParent; at = parent_[at]) {
      if (++steps > kStrings) return false;  // a loop through replaced strings
      usage_[at] = kUsedNow;
    }
    if (symbol == strings_) usage_[symbol] = kUsedNow;
    return true;
  }

  void CountKind(int symbol) {
    if (recent_[window_]) --recentStrings_;
    recent_[window_] = symbol >= 256;
    if (recent_[window_]) ++recentStrings_;
    window_ = (window_ + 1) % kWindow;
    bool literalBit = recentStrings_ < kFewestStringsWithoutLiteralBit;
    if (literalBit != literalBit_) {
      literalBit_ = literalBit;
      nextWiderAt_ = WiderAt();
    }
  }

  bool FirstByte(int symbol, uint8_t& first) const {
    int steps = 0;
    while (parent_[symbol] != kNoParent) {
      if (++steps > kStrings) return false;
      symbol = parent_[symbol];
    }
    first = byte_[symbol];
    return true;
  }

  // The new string is the previous one and the symbol's first byte. Once the table is full it
  // takes the least used slot, and the first byte is found after the slot changed, as the
  // unpacker did it.
  bool Update(int symbol) {
    if (previous_ == kNoParent) {
      previous_ = symbol;
      return true;
    }
    uint8_t first = 0;
    int slot = 0;
    if (strings_ < kStrings) {
      if (!FirstByte(symbol < strings_ ? symbol : previous_, first)) return false;
      slot = strings_++;
      parent_[slot] = static_cast<int16_t>(previous_);
    } else {
      slot = LeastUsed();
      if (slot < 0) return false;
      parent_[slot] = static_cast<int16_t>(previous_);
      if (!FirstByte(symbol, first)) return false;
    }
    byte_[slot] = first;
    usage_[slot] = kNew;
    previous_ = symbol;
    return true;
  }

  // From after where the last search ended, the slot of least use, each slot visited counted
  // down; a slot counted down to 0 ends the search. -1 when the search went over its budget.
  int LeastUsed() {
    int least = 0;
    int leastUse = std::numeric_limits<int>::max();
    int at = searchedTo_;
    do {
      if (++visits_ > budget_) return -1;
      if (++at == kStrings) at = kFirstString;
      if (usage_[at] < leastUse) {
        least = at;
        leastUse = usage_[at];
      }
    } while (--usage_[at] != 0 && at != searchedTo_);
    searchedTo_ = at;
    return least;
  }

  bool Output(int symbol) {
    size_t length = 0;
    for (int at = symbol; at != kNoParent; at = parent_[at]) {
      if (length == string_.size()) return false;
      string_[length++] = byte_[at];
    }
    budget_ += kMostVisitsPerByte * length;
    while (length > 0) out_.Put(string_[--length]);
    return true;
  }

  LsbBitReader bits_;
  ArcOutput& out_;
  int strings_ = kFirstString;
  int previous_ = kNoParent;
  int width_ = 1;
  int nextWiderAt_ = 2;
  bool literalBit_ = true;
  std::array<bool, kWindow> recent_{};
  int recentStrings_ = 0;
  int window_ = 0;
  int searchedTo_ = kFirstString;
  uint64_t visits_ = 0;
  uint64_t budget_ = kStrings;  // one whole search, and more for each byte put out
  std::array<int16_t, kStrings> parent_{};
  std::array<uint8_t, kStrings> byte_{};
  std::array<int, kStrings> usage_{};
  std::array<uint8_t, kStrings> string_{};
};

}  // namespace

bool Uncrush(std::string_view packed, ArcOutput& out) {
  auto uncrusher = std::make_unique<Uncrusher>(packed, out);
  return uncrusher->Run();
}

}  // namespace descpull
