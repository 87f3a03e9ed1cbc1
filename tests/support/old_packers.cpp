#include "support/old_packers.h"

#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "archive/checks/crc16.h"
#include "support/archives.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

// Bits sent first to last from the low bit of each byte up, as the crushing and distilling
// unpackers take them; a byte goes out once it is full.
struct PendingBits {
  uint32_t buffer = 0;
  int held = 0;
};

// The low bit of the value goes first. Putting 1 in one bit and then 2 in two bits sends 1, 0, 1,
// which is 0x05 in the byte so far. The caller must write out a last, partly filled byte itself.
void PutBits(std::string& out, PendingBits& bits, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    bits.buffer |= (value >> i & 1) << bits.held;
    if (++bits.held == 8) {
      out.push_back(static_cast<char>(bits.buffer));
      bits = {};
    }
  }
}

// The crushing unpacker's model of strings (their use, the least used one replaced once the
// table is full, the code widths and the literal bit chosen by the recent share of strings), run
// on the packing side, where the longest string of the table is taken each time.
class CrushModel {
 public:
  // Codes 0 to 255 are the single bytes and have no parent, which ends the walks up the chain.
  // Code 256 is the end code, so strings begin at 257.
  CrushModel() {
    for (int byte = 0; byte < 256; ++byte) {
      parent_[byte] = -1;
      byte_[byte] = static_cast<uint8_t>(byte);
    }
  }

  bool literalBit() const { return literalBit_; }
  int width() const { return width_; }

  // The code of the string `code` + `byte`, or -1.
  int Child(int code, uint8_t byte) const {
    auto found = children_.find({code, byte});
    return found == children_.end() ? -1 : found->second;
  }

  // Whether, once the table is full, the string to be replaced on reading `symbol` is one that
  // `symbol` continues: the unpacker would then put out the changed string.
  bool ReplacesOwnString(int symbol) const {
    // A trial run of LeastUsed that changes nothing: the symbol's own chain counts as 4, as Step
    // will set it before searching, and the test on use - 1 stands for the decrement. Both
    // searches must stay alike, or the packer would foresee another slot than the one replaced.
    // Before the table is full, or with no previous symbol, nothing is replaced.
    if (strings_ < 8192 || previous_ < 0) return false;
    std::vector<bool> chain(8192);
    for (int at = symbol; at >= 0; at = parent_[at]) chain[at] = true;
    int least = 0, leastUse = 1 << 30, at = searchedTo_;
    int use = 0;
    do {
      if (++at == 8192) at = 257;
      use = chain[at] ? 4 : usage_[at];
      if (use < leastUse) {
        least = at;
        leastUse = use;
      }
    } while (use - 1 != 0 && at != searchedTo_);
    return chain[least];
  }

  std::string String(int code) const {
    std::string string;
    for (int at = code; at >= 0; at = parent_[at]) string.insert(string.begin(), byte_[at]);
    return string;
  }

  // What the unpacker does on reading `symbol`, in its order.
  void Step(int symbol) {
    for (int at = symbol; at >= 0; at = parent_[at]) usage_[at] = 4;
    // The ring holds whether the last 500 symbols were strings. The entry about to be overwritten
    // leaves the count first, so the sum need not be taken again.
    if (recent_[window_]) --recentStrings_;
    recent_[window_] = symbol >= 256;
    if (recent_[window_]) ++recentStrings_;
    window_ = (window_ + 1) % 500;
    // With 375 or more strings among the 500, the literal bit is dropped; below that it comes
    // back. The limit for the next width depends on the mode and must be worked out anew.
    if ((recentStrings_ < 375) != literalBit_) {
      literalBit_ = !literalBit_;
      nextWiderAt_ = WiderAt();
    }
    // A new string is the previous one plus the first byte of this one, so the first symbol adds
    // none.
    if (previous_ >= 0) {
      int slot = strings_ < 8192 ? strings_++ : LeastUsed();
      Set(slot, previous_, static_cast<uint8_t>(String(symbol)[0]));
      usage_[slot] = 2;
    }
    previous_ = symbol;
    if (strings_ - 257 >= nextWiderAt_) {
      ++width_;
      nextWiderAt_ = WiderAt();
    }
  }

 private:
  // With the literal bit, codes are sent less 256 and use the full range; without it, the lower
  // 256 values belong to the literals. At width 1 with the bit the limit is 2: once codes 257 and
  // 258 exist, the offset 2 needs a second bit.
  int WiderAt() const { return (1 << width_) - (literalBit_ ? 0 : 256); }

  // The search goes round from where the last one stopped, taking one use from each string it
  // passes, until a use falls to 0 or the circle is closed. On a tie the first one met is kept. It
  // wraps to 257, so single bytes and the end code are not replaced.
  int LeastUsed() {
    int least = 0, leastUse = 1 << 30, at = searchedTo_;
    do {
      if (++at == 8192) at = 257;
      if (usage_[at] < leastUse) {
        least = at;
        leastUse = usage_[at];
      }
    } while (--usage_[at] != 0 && at != searchedTo_);
    searchedTo_ = at;
    return least;
  }

  // The parent is set first and the byte found after, as the unpacker does it.
  void Set(int slot, int parent, uint8_t byte) {
    // A slot used before must lose its old entry, or Child would still find the old string there.
    // The same parent and byte may since have been given to another slot, and that entry has to
    // stay.
    if (slot < strings_ - 1 || strings_ == 8192) {
      auto old = children_.find({parent_[slot], byte_[slot]});
      if (old != children_.end() && old->second == slot) children_.erase(old);
    }
    parent_[slot] = parent;
    byte_[slot] = byte;
    children_[{parent, byte}] = slot;
  }

  std::vector<int> parent_ = std::vector<int>(8192, -1);
  std::vector<uint8_t> byte_ = std::vector<uint8_t>(8192);
  std::vector<int> usage_ = std::vector<int>(8192);
  std::map<std::pair<int, uint8_t>, int> children_;
  std::vector<bool> recent_ = std::vector<bool>(500);
  int recentStrings_ = 0, window_ = 0, strings_ = 257, previous_ = -1, width_ = 1, nextWiderAt_ = 2,
      searchedTo_ = 257;
  bool literalBit_ = true;
};

}  // namespace

// A run of 3 to 255 equal bytes becomes the byte, the marker and the full count: "AAAAA" gives 41
// 90 05, and 300 equal bytes give runs of 255 and 45. Shorter runs are cheaper as they are. A
// marker in the data is sent as 90 00, one by one even in a run.
std::string PackRuns(const std::string& bytes) {
  constexpr char kMarker = '\x90';
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 255) ++run;
    if (bytes[i] == kMarker) {
      out += std::string("\x90\x00", 2);
      i += 1;
    } else if (run >= 3) {
      out += std::string{bytes[i], kMarker, static_cast<char>(run)};
      i += run;
    } else {
      out += bytes[i];
      i += 1;
    }
  }
  return out;
}

// A code is the slot where its string landed in a hash table of 4096, not a running number.
// Strings must therefore be added in the unpacker's order and with its way of resolving
// collisions.
std::string PackHashedLzw(const std::string& bytes, bool fastHash) {
  struct Slot {
    bool used = false;
    uint16_t collision = 0;
  };
  std::vector<Slot> slots(4096);
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t free = 4096;
  auto add = [&](uint32_t prefix, uint8_t byte) {
    // Once all slots are taken the table stays as it is, and packing goes on with the strings it
    // has.
    if (free == 0) return;
    --free;
    uint32_t sum = (prefix + byte) & 0xffff;
    uint64_t key = sum | 0x0800;
    uint32_t at = fastHash ? sum * 15073 & 0xfff : static_cast<uint32_t>(key * key >> 6) & 0xfff;
    // A taken slot is followed to the end of its collision chain, where 0 marks the end; then the
    // search for a free slot starts 101 further on. With the squaring hash, byte 2 takes slot 64;
    // 'A' hashes to 64 as well and lands in 165.
    if (slots[at].used) {
      while (slots[at].collision != 0) at = slots[at].collision;
      uint32_t next = (at + 101) & 0xfff;
      while (slots[next].used) next = (next + 1) & 0xfff;
      slots[at].collision = static_cast<uint16_t>(next);
      at = next;
    }
    slots[at].used = true;
    table[{prefix, byte}] = at;
  };
  // The single bytes go in first and in order, under the prefix 0xffff that marks a string without
  // a parent; another order would give them other slots.
  for (uint32_t byte = 0; byte < 256; ++byte) add(0xffff, static_cast<uint8_t>(byte));
  std::vector<uint32_t> codes;
  if (!bytes.empty()) {
    uint32_t string = table[{0xffff, static_cast<uint8_t>(bytes[0])}];
    for (size_t i = 1; i < bytes.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      auto found = table.find({string, c});
      if (found != table.end()) {
        string = found->second;
        continue;
      }
      codes.push_back(string);
      add(string, c);
      string = table[{0xffff, c}];
    }
    codes.push_back(string);
  }
  std::string out;
  // Two 12-bit codes make three bytes, high bits first: 0x123 and 0x456 give 12 34 56. An odd last
  // code takes two bytes, with zeros in the low half of the second.
  for (size_t i = 0; i < codes.size(); i += 2) {
    uint32_t second = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back(static_cast<char>(codes[i] >> 4));
    out.push_back(static_cast<char>((codes[i] & 0xf) << 4 | second >> 8));
    if (i + 1 < codes.size()) out.push_back(static_cast<char>(second & 0xff));
  }
  return out;
}

// The model steps after a symbol is sent, so the symbol goes out in the width and mode that held
// before it. A lastCode of 0 or more is sent as it is before the end code, without a step or a
// check that such a string exists.
std::string PackCrushed(const std::string& bytes, int lastCode) {
  std::string out;
  PendingBits bits;
  auto put = [&](uint32_t value, int count) { PutBits(out, bits, value, count); };
  // With the literal bit, a flag tells a string, sent less 256, from a plain 8-bit byte. Without
  // it both share one width, and a literal is sent with its low eight bits inverted: 0x41 goes as
  // 0xbe.
  auto putSymbol = [&](const CrushModel& model, int symbol) {
    if (model.literalBit()) {
      put(symbol >= 256, 1);
      put(symbol >= 256 ? symbol - 256 : symbol, symbol >= 256 ? model.width() : 8);
    } else {
      if (symbol >= 1 << model.width()) throw std::logic_error("a code too wide to send");
      put(symbol < 256 ? symbol ^ 0xff : symbol, model.width());
    }
  };
  CrushModel model;
  for (size_t at = 0; at < bytes.size();) {
    int code = static_cast<uint8_t>(bytes[at]);
    size_t length = 1;
    for (int child; at + length < bytes.size() &&
                    (child = model.Child(code, static_cast<uint8_t>(bytes[at + length]))) >= 0;
         ++length)
      code = child;
    // When reading this code would overwrite part of its own string, the packer sends just the
    // first byte; single bytes are not replaced, so that code keeps its meaning.
    if (code >= 256 && model.ReplacesOwnString(code)) {
      code = static_cast<uint8_t>(bytes[at]);
      length = 1;
    }
    putSymbol(model, code);
    model.Step(code);
    // Compared after the step, since the step may have replaced a string of the table.
    if (model.String(code) != bytes.substr(at, length)) throw std::logic_error("model astray");
    at += length;
  }
  if (lastCode >= 0) putSymbol(model, lastCode);
  putSymbol(model, 256);
  if (bits.held > 0) out.push_back(static_cast<char>(bits.buffer));
  return out;
}

// A balanced tree over the literals, the end and the lengths 3 to 59, sent first, then greedy
// matches within the 8 KiB window.
std::string PackDistilled(const std::string& bytes) {
  // 314 symbols need 313 inner nodes with two children each, hence 626 child entries. A value of
  // 626 or more is a leaf for symbol value - 626; the largest, 939, fits in 10 bits.
  constexpr uint32_t kSymbols = 256 + 1 + 57;
  constexpr uint32_t kNodes = 2 * (kSymbols - 1);
  constexpr int kWidth = 10;  // enough for kNodes + kSymbols
  // Both tables are indexed by the upper part of the distance less 1; the code's low bit is sent
  // first.
  static const int kDistanceLengths[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                                           6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
                                           7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                           8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  static const int kDistanceCodes[64] = {
      0x00, 0x02, 0x04, 0x0c, 0x01, 0x06, 0x0a, 0x0e, 0x11, 0x16, 0x1a, 0x1e, 0x05,
      0x09, 0x0d, 0x15, 0x19, 0x1d, 0x25, 0x29, 0x2d, 0x35, 0x39, 0x3d, 0x03, 0x07,
      0x0b, 0x13, 0x17, 0x1b, 0x23, 0x27, 0x2b, 0x33, 0x37, 0x3b, 0x43, 0x47, 0x4b,
      0x53, 0x57, 0x5b, 0x63, 0x67, 0x6b, 0x73, 0x77, 0x7b, 0x0f, 0x1f, 0x2f, 0x3f,
      0x4f, 0x5f, 0x6f, 0x7f, 0x8f, 0x9f, 0xaf, 0xbf, 0xcf, 0xdf, 0xef, 0xff};
  std::vector<uint32_t> children;
  std::deque<uint32_t> queue;
  for (uint32_t symbol = 0; symbol < kSymbols; ++symbol) queue.push_back(kNodes + symbol);
  // Taking two from the front and putting their parent at the back keeps the depths balanced. A
  // parent is named by the index of its first child, so the last pair, at kNodes - 2, is the root.
  while (queue.size() > 1) {
    uint32_t index = static_cast<uint32_t>(children.size());
    children.push_back(queue.front());
    queue.pop_front();
    children.push_back(queue.front());
    queue.pop_front();
    queue.push_back(index);
  }
  std::vector<std::string> codes(kSymbols);  // '0' and '1' in the order sent
  std::vector<std::pair<uint32_t, std::string>> walk = {{kNodes - 2, ""}};
  while (!walk.empty()) {
    auto [node, path] = walk.back();
    walk.pop_back();
    if (node >= kNodes) {
      codes[node - kNodes] = path;
      continue;
    }
    walk.push_back({children[node], path + "0"});
    walk.push_back({children[node + 1], path + "1"});
  }
  std::string out = {static_cast<char>(kNodes & 0xff), static_cast<char>(kNodes >> 8),
                     static_cast<char>(kWidth)};
  PendingBits bits;
  auto put = [&](uint32_t value, int count) { PutBits(out, bits, value, count); };
  auto putSymbol = [&](uint32_t symbol) {
    for (char bit : codes[symbol]) put(bit == '1', 1);
  };
  for (uint32_t child : children) put(child, kWidth);
  std::map<std::string, std::vector<size_t>> seen;  // positions of each three bytes
  for (size_t at = 0; at < bytes.size();) {
    size_t bestLength = 0, bestDistance = 0;
    if (at + 3 <= bytes.size()) {
      std::vector<size_t>& earlier = seen[bytes.substr(at, 3)];
      // Looks at no more than 16 earlier places, newest first, so the first one out of the window
      // ends the search. Only a longer match replaces the best, which keeps the nearest among
      // equals. A match may run on past the current position and so repeat bytes it has itself
      // produced.
      for (size_t k = earlier.size(); k-- > 0 && earlier.size() - k <= 16;) {
        size_t from = earlier[k];
        if (at - from > 8192) break;
        size_t length = 0;
        while (length < 59 && at + length < bytes.size() &&
               bytes[from + length] == bytes[at + length])
          ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = at - from;
        }
      }
    }
    if (bestLength < 3) {
      putSymbol(static_cast<uint8_t>(bytes[at]));
      bestLength = 1;
    } else {
      putSymbol(257 + static_cast<uint32_t>(bestLength) - 3);
      // The count of low distance bits grows with the position, as no distance can exceed what is
      // already out; 64 upper values with 7 low bits reach 8192. At position 100 it is 2, so
      // distance 50 is sent as upper part 12 and low bits 1. The unpacker must derive the same
      // count from its own position.
      int extra = 0;
      while (extra < 7 && at >= (size_t{0x40} << extra) - 0x3c) ++extra;
      size_t high = (bestDistance - 1) >> extra;
      put(kDistanceCodes[high], kDistanceLengths[high]);
      put(static_cast<uint32_t>((bestDistance - 1) & ((1u << extra) - 1)), extra);
    }
    // Positions inside a match are recorded too, so later matches can start there. This comes
    // after the search, which keeps a position from matching itself.
    for (size_t i = 0; i < bestLength; ++i, ++at)
      if (at + 3 <= bytes.size()) seen[bytes.substr(at, 3)].push_back(at);
  }
  putSymbol(256);
  if (bits.held > 0) out.push_back(static_cast<char>(bits.buffer));
  return out;
}

// An archive of one member laid out as ARC lays it out, dated 1987-06-05 14:30:00.
std::string LayOutArc(const std::string& name, uint8_t method, const std::string& original,
                      const std::string& packed) {
  auto le = [](uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
  };
  std::string nameField = name;
  // The name field is 13 bytes, filled with NULs; a longer name is cut.
  nameField.resize(13, '\0');
  // DOS packing: years since 1980 from bit 9 and the month from bit 5; hours from bit 11 and
  // minutes from bit 5.
  constexpr uint32_t kDate = (1987 - 1980) << 9 | 6 << 5 | 5, kTime = 14 << 11 | 30 << 5;
  std::string crcOf = original;
  // CRC-16 with the reflected polynomial 0xa001, starting at 0, taken over the original bytes and
  // not the packed ones.
  uint16_t crc = 0;
  for (char c : crcOf) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1;
  }
  return std::string{'\x1a', static_cast<char>(method)} + nameField + le(packed.size(), 4) +
         le(kDate, 2) + le(kTime, 2) + le(crc, 2) + le(original.size(), 4) + packed +
         std::string("\x1a\x00", 2);
}

// ZOO's LZW as zoo packs it: a clear code first and whenever the table is full, the end code
// last, and each code as wide as the unpacker reads it then.
std::string PackZooLzw(const std::string& bytes) {
  constexpr uint32_t kClear = 256, kEnd = 257, kFirstFree = 258, kCodes = 8192;
  std::string out;
  uint64_t buffer = 0;
  int held = 0;
  int width = 9;
  uint32_t unpackerFree = kFirstFree;  // the unpacker's next entry, one code behind ours
  bool firstAfterClear = true;
  auto put = [&](uint32_t code) {
    buffer |= static_cast<uint64_t>(code) << held;
    held += width;
    while (held >= 8) {
      out.push_back(static_cast<char>(buffer & 0xff));
      buffer >>= 8;
      held -= 8;
    }
    // The clear code itself still goes out at the old width; only then does the count start over.
    // The first code after it adds no entry, having no predecessor. Widening is judged by the
    // unpacker's count: 255 codes after a clear go out in 9 bits, which brings its next entry to
    // 512, and the following code takes 10.
    if (code == kClear) {
      width = 9;
      unpackerFree = kFirstFree;
      firstAfterClear = true;
    } else if (firstAfterClear) {
      firstAfterClear = false;
    } else if (unpackerFree < kCodes) {
      ++unpackerFree;
      if (unpackerFree >= 1u << width && width < 13) ++width;
    }
  };
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = kFirstFree;
  put(kClear);
  if (!bytes.empty()) {
    uint32_t string = static_cast<uint8_t>(bytes[0]);
    for (size_t i = 1; i < bytes.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      auto found = table.find({string, c});
      if (found != table.end()) {
        string = found->second;
        continue;
      }
      put(string);
      // At 8191 a clear is sent in place of adding the entry, right after the string's code. The
      // byte that broke the match is not lost: it starts the first string of the new table.
      if (next == kCodes - 1) {
        put(kClear);
        table.clear();
        next = kFirstFree;
      } else {
        table[{string, c}] = next++;
      }
      string = c;
    }
    put(string);
  }
  put(kEnd);
  if (held > 0) out.push_back(static_cast<char>(buffer & 0xff));
  return out;
}

// An archive laid out as zoo 2.10 lays it out: the header, then each entry followed by its data,
// and an entry with no successor to end the chain.
std::string LayOutZoo(const std::vector<ZooMember>& members) {
  constexpr uint32_t kMagic = 0xfdc4a7dc;
  constexpr uint32_t kDosStamp = 0x3a8d5c21;  // 1999-04-13 11:33:02
  std::string zoo = "ZOO 2.10 Archive.\x1a";
  zoo.resize(20, '\0');
  PutLe(zoo, kMagic, 4);
  // The first entry's offset, 34, is the size of this header; the same number negated follows it.
  PutLe(zoo, 34, 4);
  PutLe(zoo, static_cast<uint32_t>(-34), 4);
  zoo += "\x02\x01";
  for (const ZooMember& member : members) {
    std::string variable;
    if (!member.folder.empty()) {
      variable.push_back(static_cast<char>(member.name.size()));
      variable.push_back(static_cast<char>(member.folder.size() + 1));
      variable += member.name + member.folder + '\0';
      PutLe(variable, 0, 2);  // system: DOS
    }
    // The fixed part is 51 bytes. A folder adds 5 more, for the variable part's size, the time
    // zone and a 2-byte field, and then the variable part itself. The offsets written below rest
    // on this sum, so a field added there must be counted here.
    size_t entrySize = 51 + (member.folder.empty() ? 0 : 5 + variable.size());
    size_t dataAt = zoo.size() + entrySize;
    PutLe(zoo, kMagic, 4);
    zoo.push_back(member.folder.empty() ? 1 : 2);
    zoo.push_back(static_cast<char>(member.method));
    // The next entry begins right after this one's data; for the last member that is the closing
    // entry.
    PutLe(zoo, dataAt + member.packed.size(), 4);
    PutLe(zoo, dataAt, 4);
    PutLe(zoo, kDosStamp >> 16, 2);
    PutLe(zoo, kDosStamp & 0xffff, 2);
    PutLe(zoo, Crc16(member.original), 2);
    PutLe(zoo, member.original.size(), 4);
    PutLe(zoo, member.packed.size(), 4);
    zoo += std::string("\x02\x01", 2);  // version to extract
    zoo.push_back(member.deleted ? 1 : 0);
    zoo.push_back(0);
    PutLe(zoo, 0, 6);  // no comment
    // The short name holds 12 characters and a NUL; the full name is stored only in the variable
    // part, so only for a member with a folder.
    std::string shortName = member.name.substr(0, 12);
    shortName.resize(13, '\0');
    zoo += shortName;
    if (!member.folder.empty()) {
      PutLe(zoo, variable.size(), 2);
      zoo.push_back(0x7f);  // no time zone
      PutLe(zoo, 0, 2);
      zoo += variable;
    }
    zoo += member.packed;
  }
  PutLe(zoo, kMagic, 4);
  zoo.push_back(1);
  zoo.append(46, '\0');
  return zoo;
}

// The raw -lh5- stream of a member packed by jlha, from its level-0 header.
std::string Lh5Stream(const fs::path& folder, const std::string& bytes) {
  fs::path archive = folder / "made.lzh";
  // Removes an archive left in the folder by an earlier call before a new one is made under the
  // same name.
  fs::remove(archive);
  MakeLzh(archive, {{"MEMBER", bytes}}, LzhMethod::kLh5, 0);
  std::string lzh = ReadBytes(archive);
  if (lzh.size() < 22 || lzh.compare(2, 5, "-lh5-") != 0)
    throw std::runtime_error("jlha did not pack with -lh5-");
  // The packed size stands at offset 7, low byte first. The first byte of a level-0 header is its
  // size without the first two bytes, so the data begin 2 past that value.
  size_t packed = static_cast<uint8_t>(lzh[7]) | static_cast<uint8_t>(lzh[8]) << 8 |
                  static_cast<uint8_t>(lzh[9]) << 16 | static_cast<size_t>(lzh[10]) << 24;
  return lzh.substr(2 + static_cast<uint8_t>(lzh[0]), packed);
}

// Shrink as PKZIP 1 packs it, and as unzip unpacks it: each code the longest string in the
// table, the entry for the previous code and the first byte of this one defined as the code is
// sent, widths raised by code 256 then 1, and, when the table is full, a partial clear (code 256
// then 2) freeing every code that no other code continues; a free code is taken from the lowest.
std::string PackShrink(const std::string& bytes) {
  constexpr uint32_t kControl = 256, kFirstFree = 257, kCodes = 8192;
  std::string out;
  uint64_t buffer = 0;
  int held = 0;
  int width = 9;
  auto put = [&](uint32_t code) {
    buffer |= static_cast<uint64_t>(code) << held;
    held += width;
    for (; held >= 8; held -= 8, buffer >>= 8) out.push_back(static_cast<char>(buffer & 0xff));
  };
  std::vector<int> prefix(kCodes, -1), followers(kCodes, 0);
  std::vector<uint8_t> suffix(kCodes, 0);
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  auto lowestFree = [&] {
    uint32_t code = kFirstFree;
    while (code < kCodes && prefix[code] >= 0) ++code;
    return code;
  };
  auto clear = [&] {
    put(kControl);
    put(2);
    std::vector<uint32_t> leaves;
    for (uint32_t code = kFirstFree; code < kCodes; ++code)
      if (prefix[code] >= 0 && followers[code] == 0) leaves.push_back(code);
    for (uint32_t code : leaves) {
      auto entry = table.find({static_cast<uint32_t>(prefix[code]), suffix[code]});
      if (entry != table.end() && entry->second == code) table.erase(entry);
      --followers[prefix[code]];
      prefix[code] = -1;
    }
  };
  int previous = -1;
  for (size_t at = 0; at < bytes.size();) {
    uint32_t code = static_cast<uint8_t>(bytes[at]);
    size_t end = at + 1;
    for (; end < bytes.size(); ++end) {
      auto longer = table.find({code, static_cast<uint8_t>(bytes[end])});
      if (longer == table.end()) break;
      code = longer->second;
    }
    for (; code >= 1u << width; ++width) {
      put(kControl);
      put(1);
    }
    put(code);
    uint32_t next = lowestFree();
    if (previous >= 0 && next < kCodes) {
      prefix[next] = previous;
      suffix[next] = static_cast<uint8_t>(bytes[at]);
      ++followers[previous];
      table[{static_cast<uint32_t>(previous), suffix[next]}] = next;
    }
    previous = static_cast<int>(code);
    at = end;
    if (lowestFree() == kCodes) clear();
  }
  if (held > 0) out.push_back(static_cast<char>(buffer));
  return out;
}

}  // namespace descpull::testing
