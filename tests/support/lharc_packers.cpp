/*
 * Packs bytes for two old LZ77 methods, going greedily from left to right: at each place the
 * longest match found is sent, or one literal when none has three bytes. Both packers put the
 * window's starting contents in front of the input, so one match finder covers them and the input
 * alike. PackLh1 sends its symbols through an adaptive tree that must change in step with the
 * unpacker's, and PackLz5 writes whole bytes under flag bytes.
 */
#include "support/lharc_packers.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace descpull::testing {
namespace {

// Bits sent first to last from the high bit of each byte down, as the LHA methods take them.
class MsbBitWriter {
 public:
  // Sends the low `count` bits of the value, highest first: Put(5, 3) sends 1, 0, 1.
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      buffer_ = static_cast<uint8_t>(buffer_ << 1 | (value >> i & 1));
      if (++held_ == 8) {
        out_.push_back(static_cast<char>(buffer_));
        buffer_ = 0;
        held_ = 0;
      }
    }
  }
  // Fills the last byte with zero bits at its low end: a lone 101 becomes 0xA0.
  std::string Finish() {
    if (held_ > 0) out_.push_back(static_cast<char>(buffer_ << (8 - held_)));
    return out_;
  }

 private:
  std::string out_;
  uint8_t buffer_ = 0;
  int held_ = 0;
};

// Length 0 means no match. A found one has at least three bytes, since candidates share that many.
struct Match {
  size_t distance = 0;
  size_t length = 0;
};

// The longest match for `at` in `bytes` of up to `longest` bytes from 1 to `window` back, no
// earlier than `earliest`, among the last positions that start with the same three bytes.
class MatchFinder {
 public:
  // Only a reference to the bytes is kept, so they must outlive the finder.
  MatchFinder(const std::string& bytes, size_t earliest) : bytes_(bytes), next_(earliest) {}

  Match Longest(size_t at, size_t window, size_t longest) {
    // Every position before `at` is indexed first, those inside earlier matches too. Calls must
    // therefore go forward, or positions at or after `at` would be candidates.
    for (; next_ < at; ++next_) Insert(next_);
    Match best;
    if (at + 3 > bytes_.size()) return best;
    longest = std::min(longest, bytes_.size() - at);
    auto found = last_.find(Key(at));
    if (found == last_.end()) return best;
    int looked = 0;
    // Newest positions come first, so distances only grow: the first one beyond the window ends
    // the search, and of equal lengths the nearest wins.
    for (auto position = found->second.rbegin();
         position != found->second.rend() && looked < kMostLooks; ++position, ++looked) {
      size_t distance = at - *position;
      if (distance > window) break;
      // The match may run past `at` into bytes it produces itself: a run of one byte is a match at
      // distance 1.
      size_t length = 0;
      while (length < longest && bytes_[*position + length] == bytes_[at + length]) ++length;
      if (length > best.length) best = {distance, length};
    }
    return best;
  }

 private:
  // Bounds the work on repetitive input, at the price of perhaps missing a longer match further
  // back.
  static constexpr int kMostLooks = 48;
  uint32_t Key(size_t at) const {
    return static_cast<uint8_t>(bytes_[at]) << 16 | static_cast<uint8_t>(bytes_[at + 1]) << 8 |
           static_cast<uint8_t>(bytes_[at + 2]);
  }
  void Insert(size_t at) {
    if (at + 3 <= bytes_.size()) last_[Key(at)].push_back(at);
  }

  const std::string& bytes_;
  size_t next_;
  std::map<uint32_t, std::vector<size_t>> last_;
};

// -lh1-'s adaptive code on the packing side: the unpacker's tree, walked from a leaf up.
class Lh1Model {
 public:
  static constexpr int kSymbols = 314;
  static constexpr int kNodes = 2 * kSymbols - 1;
  static constexpr int kRoot = kNodes - 1;

  // Nodes 0 to 626 are ordered by rising count, the root last. `child_` holds either the first of
  // two neighbouring nodes or, from 627 up, a leaf's symbol plus 627; `parent_` is indexed by both
  // kinds.
  Lh1Model() : count_(kNodes + 1), child_(kNodes), parent_(kNodes + kSymbols) {
    for (int i = 0; i < kSymbols; ++i) {
      count_[i] = 1;
      child_[i] = i + kNodes;
      parent_[i + kNodes] = i;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      count_[j] = count_[i] + count_[i + 1];
      child_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    // A count above any the root reaches, so that the searches for a larger neighbour stop at the
    // root.
    count_[kNodes] = 0xffff;
  }

  // The path is gathered from leaf to root but read from the root down, hence the reversal. A bit
  // is 1 for the second node of a pair; in the fresh tree symbol 0 goes out as 110001100. The tree
  // changes only after sending, because the unpacker can change its own only once it knows the
  // symbol.
  void Send(MsbBitWriter& out, int symbol) {
    std::vector<int> path;
    for (int node = parent_[symbol + kNodes]; node != kRoot; node = parent_[node])
      path.push_back(node - child_[parent_[node]]);
    for (auto bit = path.rbegin(); bit != path.rend(); ++bit) out.Put(*bit, 1);
    Update(symbol);
  }

 private:
  // Adds one to each node on the path, keeping counts in order. A node that overtakes its
  // neighbour trades places with the last node of lower count: symbol 0 sent first moves from node
  // 0 to node 313, and the climb goes on from there. The root's parent is 0, which ends it.
  void Update(int symbol) {
    if (count_[kRoot] == 0x8000) Rebuild();
    int node = parent_[symbol + kNodes];
    do {
      int count = ++count_[node];
      if (count > count_[node + 1]) {
        int last = node + 1;
        while (count > count_[last + 1]) ++last;
        std::swap(count_[node], count_[last]);
        int a = child_[node], b = child_[last];
        child_[node] = b;
        child_[last] = a;
        SetParent(a, last);
        SetParent(b, node);
        node = last;
      }
      node = parent_[node];
    } while (node != 0);
  }
  void SetParent(int child, int parent) {
    parent_[child] = parent;
    // Inner nodes are stored in pairs, so the second one gets the same parent; a leaf stands
    // alone.
    if (child < kNodes) parent_[child + 1] = parent;
  }
  // Halves the leaf counts, rounding up so that none becomes 0 (5 becomes 3, 1 stays 1), and joins
  // pairs again from the lowest up.
  void Rebuild() {
    std::vector<std::pair<int, int>> leaves;  // count, child
    for (int i = 0; i < kNodes; ++i)
      if (child_[i] >= kNodes) leaves.push_back({(count_[i] + 1) / 2, child_[i]});
    std::vector<int> counts, children;
    for (auto [count, child] : leaves) {
      counts.push_back(count);
      children.push_back(child);
    }
    for (int i = 0; static_cast<int>(counts.size()) < kNodes; i += 2) {
      int count = counts[i] + counts[i + 1];
      size_t at = counts.size();
      while (count < counts[at - 1]) --at;
      // A joined node goes behind all counts up to its own, and so behind its two children; the
      // child indices already stored stay right.
      counts.insert(counts.begin() + static_cast<long>(at), count);
      children.insert(children.begin() + static_cast<long>(at), i);
    }
    for (int i = 0; i < kNodes; ++i) {
      count_[i] = counts[i];
      child_[i] = children[i];
    }
    for (int i = 0; i < kNodes; ++i) SetParent(child_[i], i);
  }

  std::vector<int> count_, child_, parent_;
};

}  // namespace

std::string PackLh1(const std::string& bytes) {
  constexpr size_t kWindow = 4096, kLongest = 60;
  // How many of the 64 upper values have a code of 3, 4, ... 8 bits.
  constexpr int kPerLength[] = {1, 3, 8, 12, 24, 16};
  uint32_t codes[64];
  int lengths[64];
  uint32_t code = 0;
  // Codes of one length count upwards, and a shift leads to the next length: value 0 gets 000,
  // value 1 gets 0010, value 4 gets 01010.
  for (int i = 0, upper = 0; i < 6; ++i, code <<= 1)
    for (int n = 0; n < kPerLength[i]; ++n, ++upper, ++code) {
      codes[upper] = code;
      lengths[upper] = 3 + i;
    }
  MsbBitWriter out;
  Lh1Model model;
  // The window starts full of spaces, which matches may reach back into.
  const std::string history = std::string(kWindow, ' ') + bytes;
  MatchFinder finder(history, 0);
  for (size_t at = kWindow; at < history.size();) {
    Match match = finder.Longest(at, kWindow, kLongest);
    if (match.length < 3) {
      model.Send(out, static_cast<uint8_t>(history[at++]));
      continue;
    }
    // Lengths follow the 256 literals: 3 is symbol 256 and 60 is symbol 313, the last.
    model.Send(out, static_cast<int>(256 + match.length - 3));
    // Distances are sent less one: 100 becomes 99, upper value 1 and lower six bits 35.
    size_t position = match.distance - 1;
    out.Put(codes[position >> 6], lengths[position >> 6]);
    out.Put(position & 63, 6);
    at += match.length;
  }
  return out.Finish();
}

std::string PackLz5(const std::string& bytes) {
  constexpr size_t kWindow = 4096, kLongest = 18, kRingStart = kWindow - 18;
  std::string ring;
  for (int value = 0; value < 256; ++value) ring += std::string(13, static_cast<char>(value));
  for (int value = 0; value < 256; ++value) ring += static_cast<char>(value);
  for (int value = 255; value >= 0; --value) ring += static_cast<char>(value);
  ring += std::string(128, '\0') + std::string(110, ' ') + std::string(18, '\0');
  // The ring as it stands before the first byte, oldest byte first, then the member.
  std::string history = ring.substr(kRingStart) + ring.substr(0, kRingStart) + bytes;
  std::string out;
  MatchFinder finder(history, 0);
  size_t flagsAt = 0;
  // Starting at 8 makes the first item open a flag byte.
  int item = 8;
  for (size_t at = kWindow; at < history.size();) {
    if (item == 8) {
      flagsAt = out.size();
      out.push_back('\0');
      item = 0;
    }
    Match match = finder.Longest(at, kWindow, kLongest);
    if (match.length < 3) {
      // Flags fill from the low bit up in the byte reserved earlier; a set bit marks a literal, a
      // clear one a match.
      out[flagsAt] = static_cast<char>(out[flagsAt] | 1 << item);
      out.push_back(history[at++]);
    } else {
      // The stream names a place in the ring, not a distance. For the first byte, distance 18
      // gives 4060 (0xFDC), sent with length 3 as 0xDC, 0xF0. A difference below zero wraps, but
      // 4096 divides the range of size_t, so the remainder stays right.
      size_t position = (kRingStart + (at - kWindow) - match.distance) % kWindow;
      out.push_back(static_cast<char>(position & 0xff));
      out.push_back(static_cast<char>((position >> 4 & 0xf0) | (match.length - 3)));
      at += match.length;
    }
    ++item;
  }
  return out;
}

}  // namespace descpull::testing
