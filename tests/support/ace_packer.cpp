/*
 * Packs bytes into ACE's compressed blocks for the tests, with LZ77 alone or with delta and exe
 * transforms ahead of it. The input becomes one raw string, Tokenizer turns that into literals,
 * matches and mode switches, and PutBlocks writes them in blocks, each led by its own two Huffman
 * tables. Codes are read back from the table AssignAceCodes fills, so packer and decoder share one
 * assignment. Tokenizing must go forward through the string, because match chains and recent
 * distances carry over from call to call.
 */
#include "support/ace_packer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <queue>
#include <span>
#include <stdexcept>

#include "archive/codecs/ace_codes.h"

namespace descpull::testing {
namespace {

// Symbols 0 to 255 are literals, 256 to 259 reuse a recent distance, 260 and up give the bit width
// of a new one, and the last, 283, switches the mode.
constexpr int kMainCodes = 284;
constexpr int kLengthCodes = 255;
constexpr int kModeCode = 283;
constexpr int kMainWidth = 11;
constexpr int kWidthWidth = 7;
constexpr size_t kLongestLength = 254;  // the length codes this packer uses

// Bits into 32-bit little-endian words, the first bit the top of its word.
class WordBitWriter {
 public:
  // Fewer than 32 bits wait in held_ between calls, so a count of up to 32 fits. The mask keeps
  // stray high bits of value from corrupting those already held.
  void Put(uint32_t value, int count) {
    held_ = held_ << count | (value & ((uint64_t{1} << count) - 1));
    count_ += count;
    while (count_ >= 32) {
      Word(static_cast<uint32_t>(held_ >> (count_ - 32)));
      count_ -= 32;
      held_ &= (uint64_t{1} << count_) - 1;
    }
  }
  std::string Finish() {
    // Zero bits fill the last word from below: a lone Put(5, 3) becomes 0xA0000000, stored as the
    // bytes 00 00 00 A0.
    if (count_ > 0) Word(static_cast<uint32_t>(held_ << (32 - count_)));
    count_ = 0;
    return out_;
  }

 private:
  void Word(uint32_t word) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(word >> (8 * i)));
  }
  std::string out_;
  uint64_t held_ = 0;
  int count_ = 0;
};

struct Token {
  uint16_t symbol;
  uint32_t extra = 0;  // distance bits, or a mode switch's fields
  // For a mode switch this is only a tag telling PutBlocks which fields follow: 33 for delta, 16
  // for exe, 0 for none.
  int extraBits = 0;
  int length = -1;  // the length code, for matches
};

// Code widths of at most `most` bits for the frequencies (Huffman's, the frequencies halved
// until they fit), at least two symbols given one.
std::vector<uint8_t> Widths(std::vector<uint64_t> frequencies, int most) {
  int used = static_cast<int>(
      std::count_if(frequencies.begin(), frequencies.end(), [](uint64_t f) { return f > 0; }));
  // A lone symbol would be the root of the tree, with depth 0 and no code. Counting unused symbols
  // once, lowest first, also gives a block without matches a valid length table.
  for (size_t i = 0; used < 2; ++i)
    if (frequencies[i] == 0) frequencies[i] = 1, ++used;
  for (;;) {
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    // Leaves are indexed by symbol, inner nodes from frequencies.size() up; -1 marks the root.
    std::vector<int> parent(frequencies.size() * 2, -1);
    int next = static_cast<int>(frequencies.size());
    for (size_t i = 0; i < frequencies.size(); ++i)
      if (frequencies[i] > 0) queue.push({frequencies[i], static_cast<int>(i)});
    while (queue.size() > 1) {
      Node a = queue.top();
      queue.pop();
      Node b = queue.top();
      queue.pop();
      parent[a.second] = parent[b.second] = next;
      queue.push({a.first + b.first, next++});
    }
    std::vector<uint8_t> widths(frequencies.size(), 0);
    bool fits = true;
    for (size_t i = 0; i < frequencies.size(); ++i) {
      if (frequencies[i] == 0) continue;
      int depth = 0;
      for (int at = static_cast<int>(i); parent[at] != -1; at = parent[at]) ++depth;
      widths[i] = static_cast<uint8_t>(depth);
      fits = fits && depth <= most;
    }
    if (fits) return widths;
    // Rounding up keeps used symbols above zero while the tree flattens: 9, 3, 1 become 5, 2, 1.
    // At worst all reach 1, where 284 symbols need 9 bits, within kMainWidth.
    for (uint64_t& f : frequencies)
      if (f > 0) f = (f + 1) / 2;
  }
}

// The number of widths a table stores: up to its last code.
size_t StoredCount(const std::vector<uint8_t>& widths) {
  size_t count = 0;
  for (size_t i = 0; i < widths.size(); ++i)
    if (widths[i] > 0) count = i + 1;
  return count;
}

// Each symbol's code as ACE assigns them for the first `count` widths, as the decoder reads them.
std::vector<uint32_t> Codes(std::vector<uint8_t> widths, int tableWidth, size_t count) {
  std::vector<uint16_t> table;
  if (!AssignAceCodes(std::span(widths).first(count), tableWidth, table))
    throw std::logic_error("codes overfill");
  std::vector<uint32_t> codes(widths.size(), 0);
  std::vector<bool> seen(widths.size(), false);
  for (size_t at = 0; at < table.size(); ++at) {
    uint16_t symbol = table[at];
    if (symbol == kNoAceSymbol || seen[symbol]) continue;
    seen[symbol] = true;
    // The code is the top bits of the symbol's first index: with tableWidth 11 and width 3, a
    // first entry at 512 gives 512 >> 8 = 2, code 010.
    codes[symbol] = static_cast<uint32_t>(at >> (tableWidth - widths[symbol]));
  }
  return codes;
}

// A table's widths as ACE stores them: deltas of the widths (no lowest width, no runs), coded
// by a table of 3-bit widths.
void PutTable(WordBitWriter& bits, const std::vector<uint8_t>& widths) {
  int count = static_cast<int>(StoredCount(widths));
  // One above the widest width, so deltas modulo highest can be undone: widths 3, 5, 2 give
  // highest 6 and deltas 3, 2, 3.
  int highest = *std::max_element(widths.begin(), widths.end()) + 1;
  std::vector<int> deltas(count);
  for (int i = 0; i < count; ++i)
    deltas[i] = (widths[i] - (i == 0 ? 0 : widths[i - 1]) + highest) % highest;
  std::vector<uint64_t> frequencies(highest + 1, 0);
  for (int delta : deltas) ++frequencies[delta];
  std::vector<uint8_t> deltaWidths = Widths(frequencies, kWidthWidth);
  std::vector<uint32_t> deltaCodes = Codes(deltaWidths, kWidthWidth, deltaWidths.size());
  bits.Put(count - 1, 9);
  bits.Put(0, 4);
  bits.Put(highest, 4);
  for (int i = 0; i <= highest; ++i) bits.Put(deltaWidths[i], 3);
  for (int delta : deltas) bits.Put(deltaCodes[delta], deltaWidths[delta]);
}

// Greedy LZ77 of raw[start, end), matching back into all of raw before end.
class Tokenizer {
 public:
  explicit Tokenizer(const std::string& raw) : raw_(raw) {}

  void Tokenize(size_t start, size_t end, std::vector<Token>& tokens) {
    RememberUpTo(start);  // what comes before, as a solid archive's earlier members
    for (size_t at = start; at < end;) {
      size_t bestLength = 0;
      int bestBack = -1;
      uint32_t bestDistance = 0;
      auto consider = [&](size_t from, int back) {
        // Distances are kept one less than the real step back, here and in recent_: the byte just
        // before is 0.
        uint32_t distance = static_cast<uint32_t>(at - from - 1);
        // The shortest length this kind of distance can code. Length codes count from it, so it
        // must agree with the base chosen for the token below.
        size_t base = back >= 0          ? (back > 1 ? 3 : 2)
                      : distance <= 255  ? 2
                      : distance <= 8191 ? 3
                                         : 4;
        size_t most = std::min(end - at, base + kLongestLength);
        size_t length = 0;
        while (length < most && raw_[from + length] == raw_[at + length]) ++length;
        // On a tie the earlier candidate stays, which favours the recent distances: they are tried
        // first and need no extra bits.
        if (length < base || length < 3 || length <= bestLength) return;
        bestLength = length;
        bestBack = back;
        bestDistance = distance;
      };
      for (int back = 0; back < 4; ++back) {
        size_t distance = size_t{recent_[3 - back]} + 1;
        if (distance <= at) consider(at - distance, back);
      }
      if (at + 3 <= end) {
        auto& chain = heads_[Key(at)];
        // Newest positions first and at most 16 of them, which bounds the time spent on repetitive
        // data.
        for (size_t i = chain.size(), tried = 0; i > 0 && tried < 16; --i, ++tried)
          consider(chain[i - 1], -1);
      }
      if (bestLength == 0) {
        tokens.push_back({static_cast<uint8_t>(raw_[at])});
        RememberUpTo(++at);
        continue;
      }
      Token token{0};
      size_t base;
      if (bestBack >= 0) {
        token.symbol = static_cast<uint16_t>(256 + bestBack);
        // The reused distance becomes the newest: for bestBack 2 the index is 1, and a, b, c, d
        // turns into a, c, d, b.
        int index = 3 - bestBack;
        std::rotate(recent_.begin() + index, recent_.begin() + index + 1, recent_.end());
        base = bestBack > 1 ? 3 : 2;
      } else {
        // The symbol tells the number of significant bits, so the top bit is implied. A distance
        // of 300 has width 9: symbol 269, then 300 - 256 = 44 in 8 extra bits.
        int width = 0;
        while (width < 32 && (bestDistance >> width) > 0) ++width;
        token.symbol = static_cast<uint16_t>(260 + width);
        if (width >= 2) {
          token.extraBits = width - 1;
          token.extra = bestDistance - (uint32_t{1} << (width - 1));
        }
        std::rotate(recent_.begin(), recent_.begin() + 1, recent_.end());
        recent_.back() = bestDistance;
        base = bestDistance <= 255 ? 2 : bestDistance <= 8191 ? 3 : 4;
      }
      token.length = static_cast<int>(bestLength - base);
      tokens.push_back(token);
      at += bestLength;
      RememberUpTo(at);
    }
  }

 private:
  uint32_t Key(size_t at) const {
    return static_cast<uint8_t>(raw_[at]) | static_cast<uint8_t>(raw_[at + 1]) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(raw_[at + 2])) << 16;
  }
  // Tokenize calls this only up to its current position, so a chain never offers the position
  // being matched or a later one.
  void RememberUpTo(size_t end) {
    for (; remembered_ < end; ++remembered_)
      if (remembered_ + 3 <= raw_.size()) heads_[Key(remembered_)].push_back(remembered_);
  }

  // Held by reference: the string must outlive the tokenizer and stay unchanged.
  const std::string& raw_;
  std::map<uint32_t, std::vector<size_t>> heads_;
  // Oldest first, newest last; the starting zeros mean one byte back.
  std::array<uint32_t, 4> recent_{};
  size_t remembered_ = 0;
};

// The symbol count goes out in 15 bits and also steps the loop, so blockSymbols must be 1 to
// 32767.
std::string PutBlocks(const std::vector<Token>& tokens, size_t blockSymbols) {
  WordBitWriter bits;
  for (size_t start = 0; start < tokens.size(); start += blockSymbols) {
    std::span<const Token> block(tokens.data() + start,
                                 std::min(blockSymbols, tokens.size() - start));
    std::vector<uint64_t> mainCounts(kMainCodes, 0), lengthCounts(kLengthCodes, 0);
    for (const Token& token : block) {
      ++mainCounts[token.symbol];
      if (token.length >= 0) ++lengthCounts[token.length];
    }
    std::vector<uint8_t> mainWidths = Widths(mainCounts, kMainWidth);
    std::vector<uint8_t> lengthWidths = Widths(lengthCounts, kMainWidth);
    std::vector<uint32_t> mainCodes = Codes(mainWidths, kMainWidth, StoredCount(mainWidths));
    std::vector<uint32_t> lengthCodes = Codes(lengthWidths, kMainWidth, StoredCount(lengthWidths));
    PutTable(bits, mainWidths);
    PutTable(bits, lengthWidths);
    bits.Put(static_cast<uint32_t>(block.size()), 15);
    for (const Token& token : block) {
      bits.Put(mainCodes[token.symbol], mainWidths[token.symbol]);
      if (token.symbol == kModeCode) {
        // A mode switch's fields: 8 bits of mode, then its own.
        bits.Put(token.extra >> 25, 8);
        if (token.extraBits == 33) {
          bits.Put((token.extra >> 17) & 0xff, 8);
          bits.Put(token.extra & 0x1ffff, 17);
        } else if (token.extraBits == 16) {
          bits.Put(token.extra & 0xff, 8);
        }
        continue;
      }
      if (token.extraBits > 0) bits.Put(token.extra, token.extraBits);
      if (token.length >= 0) bits.Put(lengthCodes[token.length], lengthWidths[token.length]);
    }
  }
  return bits.Finish();
}

}  // namespace

// Matches may reach into before, but no tokens are made for it, so the unpacker must already hold
// those bytes.
std::string PackAceLz77(const std::string& bytes, size_t blockSymbols, const std::string& before) {
  std::vector<Token> tokens;
  std::string raw = before + bytes;
  Tokenizer(raw).Tokenize(before.size(), raw.size(), tokens);
  return PutBlocks(tokens, blockSymbols);
}

// The parts cut bytes up in order, so their lengths must add up to its size.
std::string PackAceBlocks(const std::string& bytes, const std::vector<AcePart>& parts,
                          size_t blockSymbols) {
  std::string raw;
  std::vector<std::pair<size_t, Token>> switches;  // before the raw byte at
  // Not reset between parts: a delta part continues from the last sum of the delta part before it.
  uint8_t delta = 0;
  AcePart current{0};
  for (size_t start = 0; const AcePart& part : parts) {
    std::string piece = bytes.substr(start, part.length);
    if (part.mode == 2) {
      for (size_t at = 0; at + 4 < piece.size(); ++at) {
        uint8_t op = static_cast<uint8_t>(piece[at]);
        if (op != 0xE8 && op != 0xE9) continue;
        int width = op == 0xE8 && part.exeMode != 0 ? 4 : 2;
        uint32_t target = 0;
        for (int i = 0; i < width; ++i)
          target |= static_cast<uint32_t>(static_cast<uint8_t>(piece[at + 1 + i])) << (8 * i);
        // The operand grows by the opcode's offset in bytes. An E8 at 16 with a four-byte operand
        // of 16 is stored with 32; a two-byte operand wraps at 65536.
        target += static_cast<uint32_t>(start + at);
        for (int i = 0; i < width; ++i) piece[at + 1 + i] = static_cast<char>(target >> (8 * i));
        at += width;
      }
    } else if (part.mode == 1) {
      if (part.deltaLength == 0 || piece.size() % part.deltaLength != 0)
        throw std::logic_error("a delta part of whole blocks");
      std::string sums(piece.size(), '\0');
      // Bytes per plane; deltaDistance must be 1 to deltaLength. With distance 2 and length 6,
      // plane is 3 and a0 b0 a1 b1 a2 b2 is regrouped as a0 a1 a2 b0 b1 b2.
      size_t plane = part.deltaLength / part.deltaDistance;
      for (size_t block = 0; block < piece.size(); block += part.deltaLength) {
        size_t out = block;
        for (size_t at = 0; at < plane; ++at)
          for (size_t from = at; from < part.deltaLength; from += plane)
            sums[block + from] = piece[out++];
      }
      // Each byte becomes its difference from the one before: 10, 12, 15 after a delta of 0 give
      // 10, 2, 3.
      for (size_t at = 0; at < piece.size(); ++at) {
        uint8_t sum = static_cast<uint8_t>(sums[at]);
        piece[at] = static_cast<char>(sum - delta);
        delta = sum;
      }
    }
    bool same = part.mode == current.mode && part.exeMode == current.exeMode &&
                part.deltaDistance == current.deltaDistance &&
                part.deltaLength == current.deltaLength;
    if (!same) {
      Token token{kModeCode};
      token.extra = uint32_t{part.mode} << 25;
      if (part.mode == 1) {
        token.extraBits = 33;
        token.extra |= part.deltaDistance << 17 | part.deltaLength;
      } else if (part.mode == 2) {
        token.extraBits = 16;
        token.extra |= part.exeMode;
      }
      // Noted before the piece is appended, so the switch comes ahead of the part's first byte.
      switches.push_back({raw.size(), token});
    }
    current = part;
    raw += piece;
    start += part.length;
  }
  std::vector<Token> tokens;
  // One tokenizer serves all parts, so matches can reach back across a switch, into the
  // transformed bytes. Each call ends at a switch, so no match runs over one.
  Tokenizer tokenizer(raw);
  size_t at = 0;
  for (const auto& [before, token] : switches) {
    tokenizer.Tokenize(at, before, tokens);
    tokens.push_back(token);
    at = before;
  }
  tokenizer.Tokenize(at, raw.size(), tokens);
  return PutBlocks(tokens, blockSymbols);
}

}  // namespace descpull::testing
