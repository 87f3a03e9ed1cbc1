#include "archive/codecs/arc_distill.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "archive/checks/stored_fields.h"
#include "archive/codecs/bit_reader.h"
#include "archive/codecs/output_window.h"

namespace descpull {
namespace {

constexpr size_t kMostNodes = 0x274;
constexpr int kDeepestCode = 64;  // PAK's own limit on the tree
constexpr uint32_t kEnd = 256;
constexpr uint32_t kFirstLength = 257;
constexpr size_t kShortestMatch = 3;
constexpr int kDistanceSymbols = 64;

// The fixed code of a distance's high bits, sent least significant bit first.
constexpr std::array<uint8_t, kDistanceSymbols> kDistanceLengths = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr std::array<uint8_t, kDistanceSymbols> kDistanceCodes = {
    0x00, 0x02, 0x04, 0x0c, 0x01, 0x06, 0x0a, 0x0e, 0x11, 0x16, 0x1a, 0x1e, 0x05, 0x09, 0x0d, 0x15,
    0x19, 0x1d, 0x25, 0x29, 0x2d, 0x35, 0x39, 0x3d, 0x03, 0x07, 0x0b, 0x13, 0x17, 0x1b, 0x23, 0x27,
    0x2b, 0x33, 0x37, 0x3b, 0x43, 0x47, 0x4b, 0x53, 0x57, 0x5b, 0x63, 0x67, 0x6b, 0x73, 0x77, 0x7b,
    0x0f, 0x1f, 0x2f, 0x3f, 0x4f, 0x5f, 0x6f, 0x7f, 0x8f, 0x9f, 0xaf, 0xbf, 0xcf, 0xdf, 0xef, 0xff};

// The number of extra distance bits once `position` bytes are out: one more at each doubling,
// from 0x40 - 0x3c up to 0x1000 - 0x3c.
int ExtraDistanceBits(size_t position) {
  constexpr size_t kOffset = 0x3c;
  int extra = 0;
  while (extra < 7 && position >= (size_t{0x40} << extra) - kOffset) ++extra;
  return extra;
}

int ReadDistanceSymbol(LsbBitReader& bits) {
  uint32_t code = 0;
  for (int length = 1; length <= 8; ++length) {
    code |= bits.Read(1) << (length - 1);
    for (int symbol = 0; symbol < kDistanceSymbols; ++symbol)
      if (kDistanceLengths[symbol] == length && kDistanceCodes[symbol] == code) return symbol;
  }
  return -1;  // the code is complete: only an overrun gets here
}

// The tree as sent: pairs of children, the root's pair last; a child below the node count is the
// pair at that index, one above is a leaf for the value it exceeds the count by. Taken when every
// path from the root ends in a leaf within PAK's depth.
class SentTree {
 public:
  bool Read(LsbBitReader& bits, size_t nodes, int width) {
    if (nodes < 2 || nodes > kMostNodes) return false;
    children_.resize(nodes);
    for (uint32_t& child : children_) child = bits.Read(width);
    if (bits.overrun()) return false;
    std::vector<int> depth(nodes, 0);  // 0 not yet seen, -1 being walked, else the depth below
    return Depth(static_cast<uint32_t>(nodes - 2), depth) <= kDeepestCode;
  }

  // The next symbol; false at the stream's end.
  bool Next(LsbBitReader& bits, uint32_t& symbol) const {
    uint32_t node = static_cast<uint32_t>(children_.size() - 2);
    while (node < children_.size()) {
      node = children_[node + bits.Read(1)];
      if (bits.overrun()) return false;
    }
    symbol = node - static_cast<uint32_t>(children_.size());
    return true;
  }

 private:
  // The longest path below `node` to a leaf, or more than the deepest code for a loop or a pair
  // that runs past the table.
  int Depth(uint32_t node, std::vector<int>& depth) const {
    constexpr int kRejected = kDeepestCode + 1;
    if (node >= children_.size()) return 0;
    if (node + 1 >= children_.size() || depth[node] < 0) return kRejected;
    if (depth[node] > 0) return depth[node];
    depth[node] = -1;
    int deepest = 0;
    for (uint32_t side = 0; side < 2 && deepest < kRejected; ++side)
      deepest = std::max(deepest, 1 + Depth(children_[node + side], depth));
    depth[node] = std::min(deepest, kRejected);
    return depth[node];
  }

  std::vector<uint32_t> children_;
};

}  // namespace

bool Undistill(std::string_view packed, size_t size, std::string& out) {
  constexpr size_t kHeader = 3;
  if (packed.size() < kHeader) return false;
  size_t nodes = Le16(packed, 0);
  int width = static_cast<uint8_t>(packed[2]);
  if (width == 0 || width > 16) return false;
  LsbBitReader bits(packed.substr(kHeader));
  SentTree tree;
  if (!tree.Read(bits, nodes, width)) return false;
  OutputWindow output(out, size + 1);  // a byte past the size shows a longer stream
  // The end code, or the stream's end, ends the member: the size then judges it.
  uint32_t symbol = 0;
  while (!output.Full() && tree.Next(bits, symbol)) {
    if (symbol < kEnd) {
      output.Put(static_cast<char>(symbol));
      continue;
    }
    if (symbol == kEnd) return output.Written() == size;
    size_t length = symbol - kFirstLength + kShortestMatch;
    int high = ReadDistanceSymbol(bits);
    int extra = ExtraDistanceBits(output.Written());
    size_t distance = (static_cast<size_t>(high) << extra) + bits.Read(extra) + 1;
    if (bits.overrun() || high < 0) return false;
    if (distance > output.Written()) return false;  // before the start
    output.Copy(distance, length);
  }
  return output.Written() == size;
}

}  // namespace descpull
