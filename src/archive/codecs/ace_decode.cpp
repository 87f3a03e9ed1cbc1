#include "archive/codecs/ace_decode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/checks/packed_bound.h"
#include "archive/codecs/ace_codes.h"

namespace descpull {
namespace {

// Bits in 32-bit little-endian words, the most significant bit of each word first. Past the end
// it reads zeros; a stream may use up to one word of them, as ACE's own reader pads a stream so.
class WordBitReader {
 public:
  explicit WordBitReader(std::string_view bytes)
      : next_(reinterpret_cast<const unsigned char*>(bytes.data())),
        end_(next_ + bytes.size()),
        bitsLeft_(static_cast<int64_t>(bytes.size()) * 8 + 32) {
    Refill();
  }

  // At most 32 bits.
  uint32_t Peek(int count) const {
    return count == 0 ? 0 : static_cast<uint32_t>(buffer_ >> (64 - count));
  }
  void Skip(int count) {
    buffer_ <<= count;
    held_ -= count;
    bitsLeft_ -= count;
    if (held_ <= 32) Refill();
  }
  uint32_t Take(int count) {
    uint32_t value = Peek(count);
    Skip(count);
    return value;
  }
  bool overrun() const { return bitsLeft_ < 0; }

 private:
  void Refill() {
    uint64_t word = 0;
    if (end_ - next_ >= 4) {
      word = next_[0] | next_[1] << 8 | next_[2] << 16 | static_cast<uint64_t>(next_[3]) << 24;
      next_ += 4;
    } else {
      for (int i = 0; next_ < end_; ++i) word |= static_cast<uint64_t>(*next_++) << (8 * i);
    }
    buffer_ |= word << (32 - held_);
    held_ += 32;
  }

  const unsigned char* next_;
  const unsigned char* end_;
  int64_t bitsLeft_;
  uint64_t buffer_ = 0;
  int held_ = 0;
};

constexpr int kMainWidth = 11;  // the longest code of the main and length codes
constexpr int kDistanceBitsMost = 22;
constexpr int kFirstDistanceCode = 260;  // then one code for each count of distance bits
constexpr int kModeCode = kFirstDistanceCode + kDistanceBitsMost + 1;
constexpr int kMainCodes = kModeCode + 1;
constexpr int kLengthCodes = 255;
constexpr int kRecentDistances = 4;
constexpr uint32_t kMostDistanceAtLength2 = 255;
constexpr uint32_t kMostDistanceAtLength3 = 8191;
constexpr int kMostMatch = 255 + 4;

// The widths of a code table are themselves coded, by widths of at most 7 bits.
constexpr int kWidthWidth = 7;
constexpr int kWidthWidthsMost = 16;

// Blocks that each decode almost nothing are no packer's output (ACE writes thousands of bytes
// in each) and cost two tables each: a member may have one block for every so many of its bytes,
// and one more.
constexpr uint64_t kLeastBytesPerBlock = 2048;

// A code table: the symbol for every `width`-bit prefix, and each symbol's width.
struct CodeTable {
  int width = 0;
  std::vector<uint8_t> widths;
  // For each prefix its symbol in the low half and the symbol's width above: one lookup a code.
  std::vector<uint32_t> entries;

  bool Build(int tableWidth, int count) {
    width = tableWidth;
    std::vector<uint16_t> symbols;
    if (!AssignAceCodes(std::span(widths).first(count), width, symbols)) return false;
    entries.resize(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i)
      entries[i] = symbols[i] == kNoAceSymbol ? kNoAceSymbol
                                              : symbols[i] | uint32_t{widths[symbols[i]]} << 16;
    return true;
  }

  // kNoAceSymbol for a prefix no code has.
  uint16_t Read(WordBitReader& bits) const {
    uint32_t entry = entries[bits.Peek(width)];
    bits.Skip(static_cast<int>(entry >> 16));
    return static_cast<uint16_t>(entry);
  }
};

// Reads the widths of a table of `codes` symbols, as deltas coded by a small table of their own.
bool ReadCodeTable(WordBitReader& bits, int codes, CodeTable& table, int tableWidth = kMainWidth) {
  int count = std::min<int>(static_cast<int>(bits.Take(9)) + 1, codes + 1);
  int lowest = static_cast<int>(bits.Take(4));
  int highest = static_cast<int>(bits.Take(4));
  CodeTable widthTable;
  widthTable.widths.assign(kWidthWidthsMost, 0);
  for (int i = 0; i <= highest; ++i) widthTable.widths[i] = static_cast<uint8_t>(bits.Take(3));
  if (!widthTable.Build(kWidthWidth, highest + 1)) return false;
  table.widths.assign(codes + 1, 0);
  for (int at = 0; at < count;) {
    uint16_t symbol = widthTable.Read(bits);
    if (symbol == kNoAceSymbol || bits.overrun()) return false;
    if (symbol < highest) {
      table.widths[at++] = static_cast<uint8_t>(symbol);
    } else {
      int zeros = static_cast<int>(bits.Take(4)) + 4;
      at = std::min(count, at + zeros);  // the widths are zero already
    }
  }
  if (highest > 0)
    for (int i = 1; i < count; ++i)
      table.widths[i] = static_cast<uint8_t>((table.widths[i] + table.widths[i - 1]) % highest);
  for (int i = 0; i < count; ++i)
    if (table.widths[i] > 0) table.widths[i] = static_cast<uint8_t>(table.widths[i] + lowest);
  return table.Build(tableWidth, count);
}

// ACE 2.0's modes, which a mode code switches between.
enum Mode : uint8_t { kPlain = 0, kDelta = 1, kExe = 2, kFirstSound = 3, kLastSound = 6 };

struct ModeSwitch {
  uint8_t mode = kPlain;
  uint32_t deltaDistance = 0;  // kDelta: the distance between a byte and the one it is a delta of
  uint32_t deltaLength = 0;    // kDelta: the bytes of each delta block
  uint8_t exeMode = 0;         // kExe: 0 for 16-bit CALL targets, else 32-bit ones
};

ModeSwitch ReadModeSwitch(WordBitReader& bits) {
  ModeSwitch next;
  next.mode = static_cast<uint8_t>(bits.Take(8));
  if (next.mode == kDelta) {
    next.deltaDistance = bits.Take(8);
    next.deltaLength = bits.Take(17);
  } else if (next.mode == kExe) {
    next.exeMode = static_cast<uint8_t>(bits.Take(8));
  }
  return next;
}

// Where the LZ77 output of an ACE 2.0 member goes in each mode: as it is, through the E8/E9
// filter, or in blocks through the delta filter. One member's routing state.
class Router {
 public:
  // The member's LZ77 output starts at `start` of `history`, as the decoder fills it.
  Router(const std::string& history, size_t start, std::string& out)
      : history_(history), start_(start), out_(out) {}

  // Sends the LZ77 output up to `end` (a member offset) on. False when a delta block is damaged.
  bool RouteTo(size_t end) {
    std::string_view raw(history_.data() + start_, end);
    while (routed_ < end) {
      if (mode_.mode != kDelta) {
        out_.append(raw.substr(routed_, end - routed_));
        routed_ = end;
        break;
      }
      size_t take = std::min<size_t>(end - routed_, mode_.deltaLength - block_.size());
      block_.append(raw.substr(routed_, take));
      routed_ += take;
      if (block_.size() < mode_.deltaLength) break;
      FlushDeltaBlock();
      if (pending_) {
        pending_ = false;
        if (!Enter(pendingMode_)) return false;
      }
    }
    return true;
  }

  // A mode code after the output up to `at`. False when the switch is damaged.
  bool Switch(size_t at, const ModeSwitch& next) {
    if (!RouteTo(at)) return false;
    if (mode_.mode == kDelta && !block_.empty()) {
      // A delta block is whole before the next mode starts.
      if (pending_) return false;
      pending_ = true;
      pendingMode_ = next;
      return true;
    }
    return Enter(next);
  }

  // A mode switch waits for the delta block it came in to be whole.
  bool pending() const { return pending_; }

  // The member's end: false when a delta block or a mode switch is left open.
  bool Finish() {
    if (!block_.empty() || pending_) return false;
    if (mode_.mode == kExe) FilterExe(chunkStart_, out_.size(), false);
    return true;
  }

  // Where a member's decoding stopped before its end: the output keeps what the filters have
  // made final. A delta block still open was never sent on; of an E8/E9 part the last bytes are
  // left out, as a CALL among them may have its target in the bytes not decoded.
  void FinishStart() {
    if (mode_.mode != kExe) return;
    FilterExe(chunkStart_, out_.size(), false);
    out_.resize(std::max(chunkStart_, out_.size() - std::min(out_.size(), kCallTarget)));
  }

 private:
  bool Enter(const ModeSwitch& next) {
    if (next.mode > kLastSound) return false;  // the picture mode
    if (next.mode == kDelta &&
        (next.deltaLength == 0 || next.deltaDistance == 0 || next.deltaLength < next.deltaDistance))
      return false;
    size_t start = out_.size();
    if (mode_.mode == kExe) start = FilterExe(chunkStart_, out_.size(), next.mode == kExe);
    mode_ = next;
    chunkStart_ = start;
    return true;
  }

  static constexpr size_t kCallTarget = 4;

  // Undoes the E8/E9 filter on out_[start, end): a CALL (E8) or JMP (E9) whose whole five bytes
  // lie in the part holds its target as an absolute offset, made relative again. A CALL or JMP
  // among the last bytes of a part that an E8/E9 part follows is left to that part: the offset
  // where it starts is returned.
  size_t FilterExe(size_t start, size_t end, bool carried) {
    auto byte = [&](size_t at) { return static_cast<uint8_t>(out_[at]); };
    size_t at = start;
    for (; at + 4 < end; ++at) {
      uint8_t op = byte(at);
      if (op != 0xE8 && op != 0xE9) continue;
      int width = op == 0xE8 && mode_.exeMode != 0 ? 4 : 2;
      uint32_t target = 0;
      for (int i = 0; i < width; ++i) target |= static_cast<uint32_t>(byte(at + 1 + i)) << (8 * i);
      target -= static_cast<uint32_t>(at);
      for (int i = 0; i < width; ++i) out_[at + 1 + i] = static_cast<char>(target >> (8 * i));
      at += width;
    }
    if (!carried) return end;
    for (size_t tail = at + 1; tail < end; ++tail)
      if (byte(tail) == 0xE8 || byte(tail) == 0xE9) return tail;
    return end;
  }

  // A delta block's bytes are sums of deltas, the sum running on across the member's blocks,
  // stored plane by plane: every deltaDistance-th byte together.
  void FlushDeltaBlock() {
    for (char& c : block_) {
      lastDelta_ = static_cast<uint8_t>(lastDelta_ + static_cast<uint8_t>(c));
      c = static_cast<char>(lastDelta_);
    }
    size_t plane = mode_.deltaLength / mode_.deltaDistance;
    for (size_t at = 0; at < plane; ++at)
      for (size_t from = at; from < block_.size(); from += plane) out_.push_back(block_[from]);
    block_.clear();
  }

  const std::string& history_;
  size_t start_;
  std::string& out_;
  size_t routed_ = 0;
  ModeSwitch mode_;
  size_t chunkStart_ = 0;
  bool pending_ = false;
  ModeSwitch pendingMode_;
  std::string block_;
  uint8_t lastDelta_ = 0;
};

// ACE 2.0's sound modes: samples of one to three channels, each predicted from the ones before
// it in its channel, the prediction's error coded by three tables a channel (one for runs of
// zeros, two by how the errors went), their blocks interleaved with the LZ77 stream's.
class Sound {
 public:
  // Enters sound mode `mode` (kFirstSound to kLastSound), afresh unless it was the mode before.
  void Enter(uint8_t mode, bool same) {
    if (same) return;
    mode_ = mode - kFirstSound;
    for (Channel& channel : channels_) channel = Channel{};
    tables_.assign(static_cast<size_t>(kChannels[mode_]) * 3, CodeTable{});
    blockLeft_ = 0;
  }

  // Decodes samples onto h[at...] up to `end` or a mode code (then true with `next` set);
  // false when damaged. Only whole groups of four samples are decoded: `at` may stop up to three
  // bytes short of `end`.
  bool Decode(WordBitReader& bits, char* h, size_t& at, size_t end, uint64_t& blocksLeft,
              bool& switched, ModeSwitch& next) {
    switched = false;
    size_t count = (end - at) & ~size_t{3};
    for (size_t i = 0; i < count; ++i) {
      Channel& channel = channels_[kUse[mode_][i % 4]];
      int value;
      if (!Value(bits, channel, static_cast<int>(kUse[mode_][i % 4]), blocksLeft, value, switched,
                 next))
        return false;
      if (switched) return true;
      int predicted = Predicted(channel);
      int base =
          channel.predictionCounts[0] > channel.predictionCounts[1] ? channel.lastByte : predicted;
      int sample = (value + base) & 0xff;
      h[at++] = static_cast<char>(sample);
      Adjust(channel, Signed(sample), predicted);
    }
    return true;
  }

 private:
  static constexpr int kRunCodes = 32;
  static constexpr int kModeCode = 256 + kRunCodes;
  static constexpr int kCodes = kModeCode + 1;
  static constexpr int kWidth = 10;
  static constexpr int kChannels[4] = {1, 2, 3, 3};
  static constexpr uint8_t kUse[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {1, 0, 2, 0}};

  struct Channel {
    int predictionCounts[2] = {};
    int lastPredictionCounts[2] = {};
    int deltas[4] = {};
    int coefficients[4] = {};
    int64_t errors[9] = {};
    uint32_t bytes = 0;
    int lastByte = 0;
    int lastDelta = 0;
    int adaptCount = 0;
    int adapt = 0;
    int state = 0;  // 0 a value, 1 a value after a run, 2 in a run of zeros
    int code = 0;
  };

  // The bits of a byte's distance from zero, as a signed byte.
  static constexpr std::array<uint8_t, 256> kQuantized = [] {
    std::array<uint8_t, 256> widths{};
    for (int i = 1; i <= 128; ++i) {
      uint8_t width = 0;
      while (i >> width) ++width;
      widths[i] = widths[(256 - i) & 0xff] = width;
    }
    return widths;
  }();
  static int Quantized(int value) { return kQuantized[value & 0xff]; }

  bool Symbol(WordBitReader& bits, int model, uint64_t& blocksLeft, int& symbol) {
    if (blockLeft_ == 0) {
      if (blocksLeft-- == 0) return false;
      for (CodeTable& table : tables_)
        if (!ReadCodeTable(bits, kCodes, table, kWidth)) return false;
      blockLeft_ = bits.Take(15);
    }
    --blockLeft_;
    symbol = tables_[model].Read(bits);
    return !bits.overrun() && symbol < kCodes;
  }

  bool Value(WordBitReader& bits, Channel& c, int index, uint64_t& blocksLeft, int& value,
             bool& switched, ModeSwitch& next) {
    value = 0;
    if (c.state != 2) {
      int model = c.state << 1;
      if (model == 0) model += c.adapt;
      if (!Symbol(bits, model + 3 * index, blocksLeft, c.code)) return false;
      if (c.code == kModeCode) {
        next = ReadModeSwitch(bits);
        switched = true;
        return !bits.overrun();
      }
    }
    if (c.state == 0) {
      if (c.code >= kRunCodes) {
        value = c.code - kRunCodes;
        c.adaptCount = (c.adaptCount * 7 >> 3) + value;
        c.adapt = c.adaptCount > 40 ? 1 : 0;
      } else {
        c.state = 2;
      }
    } else if (c.state == 1) {
      value = c.code;
      c.state = 0;
    }
    if (c.state == 2) {
      if (c.code == 0)
        c.state = 1;
      else
        --c.code;
      value = 0;
    }
    value = value & 1 ? 255 - (value >> 1) : value >> 1;
    return true;
  }

  static int Predicted(const Channel& c) {
    int sum = 8 * c.lastByte;
    for (int i = 0; i < 4; ++i) sum += c.coefficients[i] * c.deltas[i];
    return (sum >> 3) & 0xff;
  }

  static int Signed(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value)); }

  // After each sample (as a signed byte), the channel's predictor adapts to it; `predicted` is
  // what it predicted for it.
  static void Adjust(Channel& c, int sample, int predicted) {
    ++c.bytes;
    int difference = Signed(predicted - sample) * 8;
    for (int i = 0; i < 4; ++i) {
      c.errors[2 * i] += std::abs(difference - c.deltas[i]);
      c.errors[2 * i + 1] += std::abs(difference + c.deltas[i]);
    }
    c.errors[8] += std::abs(difference);
    c.lastDelta = Signed(sample - c.lastByte);
    c.predictionCounts[0] += Quantized(difference >> 3);
    c.predictionCounts[1] += Quantized(c.lastByte - sample);
    c.lastByte = sample;
    if ((c.bytes & 0x1f) == 0) {
      // Every 32 samples the coefficient whose change would have erred least moves that way.
      int64_t least = 0xffff;
      int best = 8;
      for (int i = 8; i >= 0; --i) {
        if (c.errors[i] <= least) {
          least = c.errors[i];
          best = i;
        }
        c.errors[i] = 0;
      }
      if (best != 8) {
        int& coefficient = c.coefficients[best >> 1];
        if ((best & 1) == 0) {
          if (coefficient >= -16) --coefficient;
        } else if (coefficient <= 16) {
          ++coefficient;
        }
      }
      if ((c.bytes & 0xff) == 0) {
        for (int i = 0; i < 2; ++i) {
          c.predictionCounts[i] -= c.lastPredictionCounts[i];
          c.lastPredictionCounts[i] = c.predictionCounts[i];
        }
      }
    }
    c.deltas[3] = c.deltas[2];
    c.deltas[2] = c.deltas[1];
    c.deltas[1] = c.lastDelta - c.deltas[0];
    c.deltas[0] = c.lastDelta;
  }

  int mode_ = 0;
  Channel channels_[3];
  std::vector<CodeTable> tables_;
  uint32_t blockLeft_ = 0;
};

// One LZ77 symbol as read: a literal, a match (a distance read, or one of the recent ones) with
// its length code, or a mode code with its fields.
struct Lz77Symbol {
  uint32_t symbol;
  uint32_t distance = 0;
  uint32_t lengthCode = 0;
  ModeSwitch mode = {};
};

// Decodes an LZ77 stream of `size` bytes onto `history`, routing ACE 2.0's modes when `router`
// is given (method 1 has none: a mode code damages it). Where `size` is only the start of a
// member of `memberSize` bytes, the stream stops there, and a sound part may stop up to three
// bytes short of it. A start may hold its blocks more densely than its member: it may have as
// many as the member, but never more than one of kLargestDescriptionPrefix bytes.
class Lz77Decoder {
 public:
  Lz77Decoder(std::string_view packed, uint64_t size, uint64_t memberSize, std::string& history,
              size_t start, Router* router)
      : bits_(packed),
        history_(history),
        start_(start),
        end_(start + size),
        router_(router),
        wholeMember_(size == memberSize),
        blocksLeft_(1 + (wholeMember_ ? size : std::min(memberSize, kLargestDescriptionPrefix)) /
                            kLeastBytesPerBlock) {}

  Decoded Decode() {
    // Room for the last match to run past the member's end; what does is cut off.
    history_.resize(end_ + kMostMatch);
    h_ = history_.data();
    at_ = start_;
    while (at_ < end_) {
      if (symbolsLeft_ == 0) {
        if (blocksLeft_-- == 0 || !ReadCodeTable(bits_, kMainCodes, main_) ||
            !ReadCodeTable(bits_, kLengthCodes, lengths_))
          return Decoded::kDamaged;
        symbolsLeft_ = bits_.Take(15);
        if (bits_.overrun()) return Decoded::kDamaged;
        continue;
      }
      if (!DecodeSymbols()) return Decoded::kDamaged;
    }
    history_.resize(end_);
    if (router_ == nullptr) return Decoded::kWhole;
    if (!router_->RouteTo(end_ - start_)) return Decoded::kDamaged;
    if (!wholeMember_) {
      router_->FinishStart();
      return Decoded::kWhole;
    }
    return router_->Finish() ? Decoded::kWhole : Decoded::kDamaged;
  }

 private:
  // The current block's symbols, through copies that nothing else can reach, so that the bytes
  // written (which may alias anything) leave them in registers. False when damaged.
  bool DecodeSymbols() {
    WordBitReader fast = bits_;
    const uint32_t* mainEntries = main_.entries.data();
    const uint32_t* lengthEntries = lengths_.entries.data();
    char* h = h_;
    size_t at = at_;
    bool damaged = false;
    for (; symbolsLeft_ > 0 && at < end_; --symbolsLeft_) {
      uint32_t entry = mainEntries[fast.Peek(kMainWidth)];
      fast.Skip(static_cast<int>(entry >> 16));
      uint32_t symbol = entry & 0xffff;
      if (fast.overrun() || symbol >= kMainCodes) {
        damaged = true;
        break;
      }
      if (symbol < 256) {
        h[at++] = static_cast<char>(symbol);
        continue;
      }
      Lz77Symbol read{symbol};
      if (symbol == kModeCode) {
        read.mode = ReadModeSwitch(fast);
      } else {
        if (symbol >= kFirstDistanceCode) {
          int count = static_cast<int>(symbol) - kFirstDistanceCode;
          // The top bit of a distance of `count` bits is not stored, being 1.
          read.distance = count < 2 ? count : (fast.Take(count - 1) | uint32_t{1} << (count - 1));
        }
        uint32_t lengthEntry = lengthEntries[fast.Peek(kMainWidth)];
        fast.Skip(static_cast<int>(lengthEntry >> 16));
        if (fast.overrun() || (lengthEntry & 0xffff) == kNoAceSymbol) {
          damaged = true;
          break;
        }
        read.lengthCode = lengthEntry & 0xffff;
      }
      at_ = at;
      if (symbol == kModeCode) {
        bits_ = fast;
        if (!Switch(read.mode)) return false;
        fast = bits_;
        at = at_;
        continue;
      }
      Copy(read);
      at = at_;
    }
    at_ = at;
    bits_ = fast;
    return !damaged;
  }

  void Copy(const Lz77Symbol& read) {
    uint32_t distance = read.distance;
    uint32_t length;
    if (read.symbol >= kFirstDistanceCode) {
      std::copy(recent_.begin() + 1, recent_.end(), recent_.begin());
      recent_.back() = distance;
      length = distance <= kMostDistanceAtLength2 ? 2 : distance <= kMostDistanceAtLength3 ? 3 : 4;
    } else {
      int back = static_cast<int>(read.symbol) - 256;  // 0 for the most recent distance
      int index = kRecentDistances - 1 - back;
      distance = recent_[index];
      std::copy(recent_.begin() + index + 1, recent_.end(), recent_.begin() + index);
      recent_.back() = distance;
      length = back > 1 ? 3 : 2;
    }
    size_t from = static_cast<size_t>(distance) + 1;
    size_t copy = length + read.lengthCode;
    // Before the first byte decoded lie zeros.
    while (from > at_ && copy > 0) {
      h_[at_++] = 0;
      --copy;
    }
    const char* source = h_ + at_ - from;
    char* target = h_ + at_;
    if (from >= copy) {
      std::memcpy(target, source, copy);
    } else {
      for (size_t i = 0; i < copy; ++i) target[i] = source[i];
    }
    at_ += copy;
  }

  // A mode code at at_: the router takes it; a sound mode's samples follow it in the stream and
  // are decoded here, up to the mode code that ends them. The block's symbols go on after.
  bool Switch(const ModeSwitch& mode) {
    if (router_ == nullptr || !router_->Switch(at_ - start_, mode)) return false;
    if (mode.mode < kFirstSound) return true;
    // Samples would follow the LZ77 symbols that fill the delta block, a switch no packer
    // seems to make: taken as damage.
    if (router_->pending()) return false;
    // From an LZ77 mode, a sound mode starts afresh; from a sound mode, only another one does.
    ModeSwitch current = mode;
    bool same = false;
    while (current.mode >= kFirstSound) {
      sound_.Enter(current.mode, same);
      bool switched = false;
      ModeSwitch after;
      if (!sound_.Decode(bits_, h_, at_, end_, blocksLeft_, switched, after)) return false;
      if (!switched) {
        // The member's last bytes, fewer than four, are no group: another mode must give them.
        if (wholeMember_) return at_ == end_;
        end_ = at_;  // the start ends with the last whole group
        return true;
      }
      if (!router_->Switch(at_ - start_, after)) return false;
      same = after.mode == current.mode;
      current = after;
    }
    return true;
  }

  WordBitReader bits_;
  std::string& history_;
  size_t start_;
  size_t end_;
  Router* router_;
  bool wholeMember_;
  uint64_t blocksLeft_;
  uint32_t symbolsLeft_ = 0;
  CodeTable main_, lengths_;
  std::array<uint32_t, kRecentDistances> recent_{};  // the most recent last
  char* h_ = nullptr;
  size_t at_ = 0;
  Sound sound_;
};

Decoded DecodeLz77(std::string_view packed, uint64_t size, uint64_t memberSize,
                   std::string& history, size_t start, Router* router) {
  return Lz77Decoder(packed, size, memberSize, history, start, router).Decode();
}

}  // namespace

Decoded AceStream::Next(std::string_view packed, AceMethod method, uint64_t size,
                        std::string* out) {
  if (out != nullptr) out->clear();
  size_t start = history_.size();
  if (method == AceMethod::kStored) {
    if (packed.size() != size) return Decoded::kDamaged;
    history_.append(packed);
    if (out != nullptr) out->assign(packed);
    return Decoded::kWhole;
  }
  if (packed.size() > MostPackedBytes(size)) return Decoded::kTooLong;
  if (method != AceMethod::kLz77 && method != AceMethod::kBlocks) return Decoded::kDamaged;
  Decoded decoded;
  if (method == AceMethod::kLz77) {
    decoded = DecodeLz77(packed, size, size, history_, start, nullptr);
    if (decoded == Decoded::kWhole && out != nullptr) out->assign(history_, start, size);
  } else {
    // A member passed over is still routed: its modes decide where its stream goes on.
    std::string passedOver;
    std::string& routed = out != nullptr ? *out : passedOver;
    Router router(history_, start, routed);
    decoded = DecodeLz77(packed, size, size, history_, start, &router);
    if (decoded != Decoded::kWhole) routed.clear();
  }
  if (decoded != Decoded::kWhole) history_.resize(start);
  return decoded;
}

bool AceStream::DecodeStart(std::string_view packed, AceMethod method, uint64_t size,
                            uint64_t first, std::string& out) {
  out.clear();
  if (method == AceMethod::kStored) {
    out.assign(packed.substr(0, static_cast<size_t>(std::min(first, size))));
    return packed.size() == size;
  }
  if (packed.size() > MostPackedBytes(size)) return false;
  if (method != AceMethod::kLz77 && method != AceMethod::kBlocks) return false;
  first = std::min(first, size);
  size_t start = history_.size();
  Decoded decoded;
  if (method == AceMethod::kLz77) {
    decoded = DecodeLz77(packed, first, size, history_, start, nullptr);
    if (decoded == Decoded::kWhole) out.assign(history_, start);
  } else {
    Router router(history_, start, out);
    decoded = DecodeLz77(packed, first, size, history_, start, &router);
  }
  history_.resize(start);
  if (decoded != Decoded::kWhole) out.clear();
  return decoded == Decoded::kWhole;
}

}  // namespace descpull
