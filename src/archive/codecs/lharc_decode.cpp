#include "archive/codecs/lharc_decode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/checks/packed_bound.h"
#include "archive/codecs/bit_reader.h"
#include "archive/codecs/output_window.h"

namespace descpull {
namespace {

constexpr size_t kWindow = 4096;

// A copy within the window and the member's size; where it reaches back before the member's
// first byte, the window holds what `before` says (for a distance of 1 to kWindow, the byte that
// many places before the start).
template <typename Before>
bool CopyMatch(OutputWindow& output, size_t distance, size_t length, const Before& before) {
  if (distance > kWindow || length > output.Room()) return false;
  output.Copy(distance, length, before);
  return true;
}

// -lh1-: literals 0 to 255 and match lengths 3 to 60 share one code, whose tree is updated
// after every symbol so that a symbol's code shortens as it grows more frequent. The nodes are
// kept in order of frequency, each pair of siblings side by side; when a node's count passes that
// of the nodes after it, it changes places with the last of them, which keeps the order.
constexpr int kMinMatch = 3;
constexpr int kLongestMatch = 60;
constexpr unsigned kSymbols = 256 + kLongestMatch - kMinMatch + 1;
constexpr unsigned kNodes = 2 * kSymbols - 1;
constexpr unsigned kRoot = kNodes - 1;
// When the root's count reaches this, every count is halved and the tree made again.
constexpr uint16_t kMostFrequent = 0x8000;
constexpr uint16_t kAboveAll = 0xffff;

class AdaptiveCode {
 public:
  static constexpr int kLongestWalk = 32;
  static constexpr uint64_t kWalkMarker = uint64_t{1} << (kLongestWalk - 1);

  AdaptiveCode() {
    for (unsigned i = 0; i < kSymbols; ++i) {
      count_[i] = 1;
      child_[i] = static_cast<uint16_t>(i + kNodes);
      parent_[i + kNodes] = static_cast<uint16_t>(i);
    }
    for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      count_[j] = static_cast<uint16_t>(count_[i] + count_[i + 1]);
      child_[j] = static_cast<uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
    }
    count_[kNodes] = kAboveAll;  // above the root: no node has its count
    parent_[kRoot] = 0;
    FindLastOfEachCount();
  }

  int Decode(MsbBitReader& bits) {
    // A node's child_ is its first child, the second being next to it; a leaf's is its symbol
    // past kNodes. The tree is a Huffman tree of counts below 2^15, so no code is near 32 bits
    // long: the walk takes its bits from one look at the reader.
    // A marker bit below the bits counts the bits walked, so that a step is a load and a shift.
    // A node's children lie before it, so the walk ends within kNodes steps whatever the tree.
    uint64_t ahead = uint64_t{bits.Peek(kLongestWalk)} << kLongestWalk | kWalkMarker;
    unsigned node = child_[kRoot];
    while (node < kNodes) {
      node = child_[node + (ahead >> 63)];
      ahead <<= 1;
    }
    int walked = std::countr_zero(ahead) - std::countr_zero(kWalkMarker);
    if (walked > kLongestWalk) return -1;
    bits.Skip(walked);
    unsigned symbol = node - kNodes;
    Update(symbol);
    return static_cast<int>(symbol);
  }

 private:
  // Each node on the symbol's path gains a count. The nodes of one count lie side by side, so the
  // last of them takes the increment, trading places with the node first, which keeps the
  // counts in order; where that last one is, is kept for each count.
  void Update(unsigned symbol) {
    if (count_[kRoot] == kMostFrequent) Rebuild();
    unsigned node = parent_[symbol + kNodes];
    do {
      const uint16_t count = count_[node];
      // A branch, not a select: most nodes are the last of their count, and the walk up goes on
      // from the node's parent before the counts are compared.
      unsigned last = node;
      if (count_[node + 1] == count) {
        last = lastOfCount_[count];
        unsigned moved = child_[node];
        parent_[moved] = static_cast<uint16_t>(last);
        parent_[SecondChild(moved)] = static_cast<uint16_t>(last);
        unsigned other = child_[last];
        child_[last] = static_cast<uint16_t>(moved);
        parent_[other] = static_cast<uint16_t>(node);
        parent_[SecondChild(other)] = static_cast<uint16_t>(node);
        child_[node] = static_cast<uint16_t>(other);
      }
      // Where this was the only node of its count, the entry is not read again before a node
      // reaches the count, which sets it.
      lastOfCount_[count] = static_cast<uint16_t>(last - 1);
      count_[last] = static_cast<uint16_t>(count + 1);
      // Written either way, to a spare entry where the next count is not new: whether it is
      // follows no pattern, so a branch on it would often be mispredicted.
      const bool firstOfNext = count_[last + 1] != count + 1;
      lastOfCount_[firstOfNext ? count + 1u : kSpareCount] = static_cast<uint16_t>(last);
      node = parent_[last];
    } while (node != 0);
  }

  // Where the parent of a node's second child is kept; a leaf has none, and its entry is a spare
  // one, so that a move writes it without a branch.
  static unsigned SecondChild(unsigned child) { return child < kNodes ? child + 1 : kNoSecond; }

  void FindLastOfEachCount() {
    for (unsigned i = 0; i < kNodes; ++i) lastOfCount_[count_[i]] = static_cast<uint16_t>(i);
  }

  // The leaves, their counts halved (rounding up), in their order; then each pair of nodes in
  // turn joined by a node placed after every node of a count no higher than theirs.
  void Rebuild() {
    unsigned leaves = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
      if (child_[i] < kNodes) continue;
      count_[leaves] = static_cast<uint16_t>((count_[i] + 1) / 2);
      child_[leaves] = child_[i];
      ++leaves;
    }
    for (unsigned i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
      uint16_t count = static_cast<uint16_t>(count_[i] + count_[i + 1]);
      unsigned at = j;
      while (count < count_[at - 1]) --at;
      std::memmove(&count_[at + 1], &count_[at], (j - at) * sizeof count_[0]);
      std::memmove(&child_[at + 1], &child_[at], (j - at) * sizeof child_[0]);
      count_[at] = count;
      child_[at] = static_cast<uint16_t>(i);
    }
    for (unsigned i = 0; i < kNodes; ++i) {
      unsigned child = child_[i];
      parent_[child] = static_cast<uint16_t>(i);
      if (child < kNodes) parent_[child + 1] = static_cast<uint16_t>(i);
    }
    FindLastOfEachCount();
  }

  std::array<uint16_t, kNodes + 1> count_;
  std::array<uint16_t, kNodes> child_;
  static constexpr unsigned kNoSecond = kNodes + kSymbols;
  std::array<uint16_t, kNoSecond + 1> parent_;
  // By count, the last node that has it, for the counts that some node has; the others unset,
  // so that making the code clears nothing.
  static constexpr unsigned kSpareCount = kMostFrequent + 2;
  std::array<uint16_t, kSpareCount + 1> lastOfCount_;
};

// A position's upper six bits, in a fixed code of 3 to 8 bits: shorter codes for the nearer
// positions, canonical (the codes of one length consecutive, shorter codes first).
struct PositionEntry {
  uint8_t upper;
  uint8_t length;
};
constexpr int kPositionCodeBits = 8;
constexpr int kPositionLowBits = 6;

constexpr std::array<PositionEntry, 1 << kPositionCodeBits> PositionTable() {
  // How many of the 64 values have a code of 3, 4, ... 8 bits.
  constexpr int kPerLength[] = {1, 3, 8, 12, 24, 16};
  std::array<PositionEntry, 1 << kPositionCodeBits> table{};
  unsigned code = 0;
  int upper = 0;
  for (int i = 0; i < 6; ++i) {
    int length = 3 + i;
    for (int n = 0; n < kPerLength[i]; ++n, ++upper, ++code) {
      unsigned first = code << (kPositionCodeBits - length);
      for (unsigned slot = 0; slot < 1u << (kPositionCodeBits - length); ++slot)
        table[first + slot] = {static_cast<uint8_t>(upper), static_cast<uint8_t>(length)};
    }
    code <<= 1;
  }
  return table;
}
constexpr std::array<PositionEntry, 1 << kPositionCodeBits> kPositions = PositionTable();

// -lz5-: the ring starts with every byte value 13 times over, the values rising, then falling,
// 128 zeros, 110 spaces and 18 zeros, and is first written at its 4078th byte.
constexpr size_t kRingStart = kWindow - 18;

constexpr std::array<char, kWindow> Lz5Ring() {
  std::array<char, kWindow> ring{};
  size_t at = 0;
  for (int value = 0; value < 256; ++value)
    for (int i = 0; i < 13; ++i) ring[at++] = static_cast<char>(value);
  for (int value = 0; value < 256; ++value) ring[at++] = static_cast<char>(value);
  for (int value = 255; value >= 0; --value) ring[at++] = static_cast<char>(value);
  at += 128;
  for (int i = 0; i < 110; ++i) ring[at++] = ' ';
  return ring;  // the last 18 stay zero
}
constexpr std::array<char, kWindow> kLz5Ring = Lz5Ring();

constexpr int kLz5MinMatch = 3;

}  // namespace

Decoded DecodeLh1(std::string_view packed, size_t size, std::string& out) {
  std::string_view read = PackedWithinBound(packed, size);
  MsbBitReader bits(read);
  auto code = std::make_unique<AdaptiveCode>();  // some 67 KiB: kept off a caller's stack
  OutputWindow output(out, size);
  bool whole = true;
  auto spaces = [](uint64_t) { return ' '; };
  while (!output.Full() && !bits.overrun()) {
    int symbol = code->Decode(bits);
    if (symbol < 0) {
      whole = false;
      break;
    }
    if (symbol < 256) {
      output.Put(static_cast<char>(symbol));
      continue;
    }
    PositionEntry entry = kPositions[bits.Peek(kPositionCodeBits)];
    bits.Skip(entry.length);
    size_t position = size_t{entry.upper} << kPositionLowBits | bits.Read(kPositionLowBits);
    if (!CopyMatch(output, position + 1, static_cast<size_t>(symbol - 256 + kMinMatch), spaces)) {
      whole = false;
      break;
    }
  }
  if (bits.overrun() && read.size() < packed.size()) return Decoded::kTooLong;
  return whole && !bits.overrun() && output.Full() ? Decoded::kWhole : Decoded::kDamaged;
}

Decoded DecodeLz5(std::string_view packed, size_t size, std::string& out) {
  std::string_view read = PackedWithinBound(packed, size);
  const auto* next = reinterpret_cast<const unsigned char*>(read.data());
  const auto* end = next + read.size();
  OutputWindow output(out, size);
  bool whole = true;
  bool ranOut = false;
  auto ring = [](uint64_t places) { return kLz5Ring[(kRingStart - places) % kWindow]; };
  unsigned flags = 0;  // the flag byte's bits yet to use, above a marker bit
  while (!output.Full()) {
    if (flags <= 1) {
      if (next == end) {
        ranOut = true;
        break;
      }
      flags = 0x100u | *next++;
    }
    bool literal = flags & 1;
    flags >>= 1;
    if (literal) {
      if (next == end) {
        ranOut = true;
        break;
      }
      output.Put(static_cast<char>(*next++));
      continue;
    }
    if (end - next < 2) {
      ranOut = true;
      break;
    }
    // A ring position of 12 bits (the low 8 first, then the second byte's upper 4) and a length.
    unsigned position = next[0] | (next[1] & 0xf0u) << 4;
    size_t length = (next[1] & 0x0fu) + kLz5MinMatch;
    next += 2;
    size_t distance = (kRingStart + output.Written() - position) % kWindow;
    if (!CopyMatch(output, distance == 0 ? kWindow : distance, length, ring)) {
      whole = false;
      break;
    }
  }
  if (ranOut && read.size() < packed.size()) return Decoded::kTooLong;
  return whole && output.Full() ? Decoded::kWhole : Decoded::kDamaged;
}

}  // namespace descpull
