#include "archive/codecs/rar15_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "archive/checks/packed_bound.h"
#include "archive/codecs/bit_reader.h"
#include "archive/codecs/output_window.h"

namespace descpull {
namespace {

// The method's fixed prefix codes are canonical, of 2 to 12 bits: each is given by the first
// symbol of each code length and, last, one past its last symbol. The rank codes have a symbol
// 256 besides the ranks 0 to 255, sent only while literals come alone (below).
constexpr int kShortestCode = 2;
constexpr int kLongestCode = 12;
using FixedCode = std::array<uint16_t, kLongestCode + 2>;
constexpr FixedCode kLengthCode1 = {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32, 256};
constexpr FixedCode kLengthCode2 = {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36, 256};
constexpr FixedCode kRankCode0 = {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33, 257};
constexpr FixedCode kRankCode1 = {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127, 257};
constexpr FixedCode kRankCode2 = {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 257, 257, 257};
constexpr FixedCode kRankCode3 = {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 257, 257, 257};
constexpr FixedCode kRankCode4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 257, 257, 257, 257};
constexpr uint32_t kExtraRank = 256;

constexpr bool IsComplete(const FixedCode& code) {
  uint64_t used = 0;
  for (int length = kShortestCode; length <= kLongestCode; ++length)
    used += static_cast<uint64_t>(code[length + 1] - code[length]) << (kLongestCode - length);
  return used == uint64_t{1} << kLongestCode;
}
static_assert(IsComplete(kLengthCode1) && IsComplete(kLengthCode2) && IsComplete(kRankCode0) &&
              IsComplete(kRankCode1) && IsComplete(kRankCode2) && IsComplete(kRankCode3) &&
              IsComplete(kRankCode4));

// Each code's symbol and length by its next 12 bits, every pattern decoding, each code being
// complete: a lookup instead of a walk through the lengths for each symbol.
struct FixedEntry {
  uint16_t symbol;
  uint8_t length;
};
using FixedTable = std::array<FixedEntry, 1 << kLongestCode>;

constexpr FixedTable MakeFixedTable(const FixedCode& code) {
  FixedTable table{};
  uint32_t next = 0;
  for (int length = kShortestCode; length <= kLongestCode; ++length) {
    for (uint32_t symbol = code[length]; symbol < code[length + 1]; ++symbol) {
      uint32_t span = 1u << (kLongestCode - length);
      for (uint32_t i = 0; i < span; ++i)
        table[next + i] = {static_cast<uint16_t>(symbol), static_cast<uint8_t>(length)};
      next += span;
    }
  }
  return table;
}

constexpr FixedTable kLengthTable1 = MakeFixedTable(kLengthCode1);
constexpr FixedTable kLengthTable2 = MakeFixedTable(kLengthCode2);
constexpr FixedTable kRankTable0 = MakeFixedTable(kRankCode0);
constexpr FixedTable kRankTable1 = MakeFixedTable(kRankCode1);
constexpr FixedTable kRankTable2 = MakeFixedTable(kRankCode2);
constexpr FixedTable kRankTable3 = MakeFixedTable(kRankCode3);
constexpr FixedTable kRankTable4 = MakeFixedTable(kRankCode4);

uint32_t DecodeFixed(MsbBitReader& bits, const FixedTable& table) {
  const FixedEntry entry = table[bits.Peek(kLongestCode)];
  bits.Skip(entry.length);
  return entry.symbol;
}

// The kinds of a short match, coded by one of two codes of up to 8 bits (the second once short
// matches have run long), each with one code that is a bit longer while a flag of the stream is
// set. Codes 0 to 8 are matches of that many bytes and two, 9 repeats the last match, 10 to 13
// take a distance of the last four, 14 is a far match.
constexpr int kShortKinds = 15;
struct ShortCodeForm {
  std::array<uint8_t, kShortKinds> pattern;
  std::array<uint8_t, kShortKinds> length;
  int widened;  // the kind one bit longer while the flag is set
};
constexpr ShortCodeForm kShortCode1 = {
    {0x00, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe, 0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0},
    {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4},
    1};
constexpr ShortCodeForm kShortCode2 = {
    {0x00, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0},
    {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4},
    3};

struct ShortCode {
  uint8_t kind;
  uint8_t length;
};
using ShortCodeTable = std::array<ShortCode, 256>;

// By the next 8 bits. Kind 14 shares its pattern with the widened kind, which comes first, so
// it is reached only while the flag is set.
constexpr ShortCodeTable MakeShortCodeTable(const ShortCodeForm& form, bool widened) {
  ShortCodeTable table{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    for (int kind = 0; kind < kShortKinds; ++kind) {
      int length = form.length[kind] + (widened && kind == form.widened ? 1 : 0);
      uint32_t mask = ~(0xffu >> length) & 0xff;
      if (((bits ^ form.pattern[kind]) & mask) == 0) {
        table[bits] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(length)};
        break;
      }
    }
  }
  return table;
}
constexpr std::array<std::array<ShortCodeTable, 2>, 2> kShortCodes = {{
    {MakeShortCodeTable(kShortCode1, false), MakeShortCodeTable(kShortCode1, true)},
    {MakeShortCodeTable(kShortCode2, false), MakeShortCodeTable(kShortCode2, true)},
}};

constexpr int kRepeatKind = 9;
constexpr int kFarKind = 14;
constexpr int kToggleKind = 10;  // with length 257: flips the flag, copies nothing
constexpr uint32_t kToggleLength = 257;
constexpr uint32_t kFarDistance = 0x8000;

// Byte values ranked by how often each was used: the stream sends a value's rank, so the codes
// of frequent values stay short. A value used is swapped to the front of those used as often as
// it was; a count about to pass its limit first has every count set again from the ranks.
class RankedBytes {
 public:
  template <typename ValueOfRank>
  RankedBytes(ValueOfRank valueOfRank, bool rescaled) {
    for (uint32_t rank = 0; rank < kValues; ++rank) value_[rank] = valueOfRank(rank);
    if (rescaled) Rescale();
  }

  // The value at `rank` (below 256), promoted.
  uint8_t Use(uint32_t rank, uint8_t limit) {
    if (uses_[rank] >= limit) Rescale();
    uint8_t value = value_[rank];
    uint8_t uses = uses_[rank];
    uint8_t to = firstUsed_[uses]++;
    value_[rank] = value_[to];
    uses_[rank] = uses_[to];
    value_[to] = value;
    uses_[to] = static_cast<uint8_t>(uses + 1);
    return value;
  }

 private:
  static constexpr uint32_t kValues = 256;
  static constexpr uint32_t kRescaledGroup = 32;  // ranks given each count from 7 down to 0
  static constexpr uint8_t kRescaledMost = 7;

  void Rescale() {
    for (uint32_t rank = 0; rank < kValues; ++rank)
      uses_[rank] = static_cast<uint8_t>(kRescaledMost - rank / kRescaledGroup);
    firstUsed_.fill(0);
    for (uint32_t uses = 0; uses < kRescaledMost; ++uses)
      firstUsed_[uses] = static_cast<uint8_t>((kRescaledMost - uses) * kRescaledGroup);
  }

  std::array<uint8_t, kValues> value_{};
  std::array<uint8_t, kValues> uses_{};
  // The rank of the first value used that many times; those used more come before it. A byte,
  // as the method keeps it: past the last rank it wraps, and no value is then used that often.
  std::array<uint8_t, kValues> firstUsed_{};
};

constexpr uint8_t kLiteralUseLimit = 0xa1;
constexpr uint8_t kByteUseLimit = 0xff;

constexpr uint32_t kRecentDistances = 4;

// The running averages and biases, where they start and the steps at which they choose.
constexpr uint32_t kFirstLiteralPlace = 0x3500;
// The literal code by the literals' average rank, from its lowest step up.
constexpr std::array<uint32_t, 4> kLiteralPlaceSteps = {0x0dff, 0x35ff, 0x5dff, 0x75ff};
constexpr std::array<const FixedTable*, 5> kLiteralCodes = {
    &kRankTable0, &kRankTable1, &kRankTable2, &kRankTable3, &kRankTable4};
// The code of a long match's distance by the distances' average rank.
constexpr std::array<uint32_t, 2> kDistancePlaceSteps = {0x6ff, 0x28ff};
constexpr std::array<const FixedTable*, 3> kDistanceCodes = {&kRankTable0, &kRankTable1,
                                                             &kRankTable2};
constexpr uint32_t kShortAverageOfSecondCode = 37;  // from which short matches use their second
constexpr uint32_t kLongAverageOfLengthCode1 = 64;  // and long matches a length code
constexpr uint32_t kLongAverageOfLengthCode2 = 122;
constexpr uint32_t kLiteralsBeforeAlone = 16;
// A flag's meaning leans to what came most: each literal or long match adds a step to its bias,
// and one past a byte starts it again and halves the other.
constexpr uint32_t kFirstBias = 0x80;
constexpr uint32_t kBiasStep = 16;
constexpr uint32_t kBiasRestart = 0x90;
constexpr uint32_t kMostBias = 0xff;
// A long match is a byte longer from this distance on, the farther one when long matches have
// been near and short or literals ranked far.
constexpr uint32_t kNearLongDistance = 0x2001;
constexpr uint32_t kFarLongDistance = 0x7f00;
constexpr uint32_t kNearShortestOfFar = 0xb0;
constexpr uint32_t kLiteralPlaceOfFar = 0x2a00;
constexpr uint32_t kLongAverageOfFar = 0x40;
constexpr uint32_t kNearDistance = 256;  // a match this near is longer by the code

// What a solid archive carries from one member to the next.
struct Rar15State {
  uint32_t literalRun = 0;  // literals in a row, which lead to literals alone
  int widened = 0;          // the flag of the short match codes
  // Running averages that choose the codes, and the biases that choose what a flag means.
  uint32_t literalPlace = kFirstLiteralPlace;
  uint32_t distancePlace = 0;
  uint32_t shortAverage = 0;
  uint32_t longAverage = 0;
  uint32_t nearShortestLongs = 0;             // how often long matches were the shortest and near
  uint32_t longDistance = kNearLongDistance;  // from which a long match is one byte longer
  uint32_t literalBias = kFirstBias;
  uint32_t matchBias = kFirstBias;

  std::array<uint32_t, kRecentDistances> recent{};
  uint32_t recentAt = 0;
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;

  RankedBytes literals{[](uint32_t rank) { return static_cast<uint8_t>(rank); }, false};
  RankedBytes distanceHighs{[](uint32_t rank) { return static_cast<uint8_t>(rank); }, true};
  RankedBytes flagBytes{[](uint32_t rank) { return static_cast<uint8_t>(0u - rank); }, false};
  std::array<uint8_t, 256> shortDistances = [] {
    std::array<uint8_t, 256> ranks{};
    for (uint32_t rank = 0; rank < ranks.size(); ++rank) ranks[rank] = static_cast<uint8_t>(rank);
    return ranks;
  }();
};

constexpr size_t kWindow = 1 << 16;  // no match reaches farther back

// The window of a solid archive's stream: the last 64 KiB of every member decoded, the member
// being decoded appended to a string as well when it is wanted.
struct Window {
  std::array<char, kWindow> bytes{};
  uint64_t written = 0;  // by every member so far
};

class WindowOutput {
 public:
  // `out`, when given, gets the first `target` bytes of the member.
  WindowOutput(Window& window, uint64_t target, std::string* out)
      : window_(window), target_(target), out_(out) {
    if (out_ != nullptr) out_->reserve(target);
  }

  bool Full() const { return at_ == target_; }
  uint64_t Written() const { return window_.written; }
  void Put(char byte) {
    window_.bytes[window_.written++ % kWindow] = byte;
    ++at_;
    if (out_ != nullptr) out_->push_back(byte);
  }
  // From no farther back than what was written.
  void Copy(uint64_t distance, uint32_t length) {
    uint64_t end = std::min<uint64_t>(target_, at_ + length);
    while (at_ < end) Put(window_.bytes[(window_.written - distance) % kWindow]);
  }

 private:
  Window& window_;
  uint64_t target_;
  std::string* out_;
  uint64_t at_ = 0;  // of this member
};

// How many of the steps `place` is above.
template <size_t kSteps>
size_t Step(uint32_t place, const std::array<uint32_t, kSteps>& steps) {
  size_t step = 0;
  while (step < kSteps && place > steps[step]) ++step;
  return step;
}

// One more step of `bias`; past a byte, it starts again and `other` is halved.
void Lean(uint32_t& bias, uint32_t& other) {
  bias += kBiasStep;
  if (bias > kMostBias) {
    bias = kBiasRestart;
    other >>= 1;
  }
}

// One member's stream, decoded into `Output` (OutputWindow or WindowOutput) from the state that
// the members before left in a solid archive, or from the start.
template <typename Output>
class Rar15Decoder {
 public:
  Rar15Decoder(std::string_view packed, Output& output, Rar15State& state)
      : bits_(packed), output_(output), state_(state) {}

  // False when the stream is damaged; the caller tells an overrun by overrun().
  bool Run() {
    if (output_.Full()) return true;
    if (!ReadFlags()) return false;
    flagsLeft_ = kFlagsInByte;
    while (!output_.Full()) {
      bool done;
      bool first;
      bool second;
      if (literalsAlone_) {
        done = Literal();
      } else if (!TakeFlag(first)) {
        return false;
      } else if (first) {
        done = state_.matchBias > state_.literalBias ? LongMatch() : Literal();
      } else if (!TakeFlag(second)) {
        return false;
      } else if (second) {
        done = state_.matchBias > state_.literalBias ? Literal() : LongMatch();
      } else {
        done = ShortMatch();
      }
      if (!done || bits_.overrun()) return false;
    }
    return true;
  }

  bool overrun() const { return bits_.overrun(); }

 private:
  static constexpr int kFlagsInByte = 8;

  // Each step is chosen by one or two flags, sent eight to a byte, the byte by its rank.
  bool ReadFlags() {
    uint32_t rank = DecodeFixed(bits_, kRankTable2);
    if (rank == kExtraRank) return false;
    flags_ = state_.flagBytes.Use(rank, kByteUseLimit);
    return true;
  }

  bool TakeFlag(bool& set) {
    if (--flagsLeft_ < 0) {
      if (!ReadFlags()) return false;
      flagsLeft_ = kFlagsInByte - 1;
    }
    set = (flags_ & 0x80) != 0;
    flags_ = static_cast<uint8_t>(flags_ << 1);
    return true;
  }

  // After a run of literals, the stream may send literals with no flags, a rank of 0 then
  // escaping to a short match or back to flags.
  bool Literal() {
    uint32_t rank =
        DecodeFixed(bits_, *kLiteralCodes[Step(state_.literalPlace, kLiteralPlaceSteps)]);
    if (literalsAlone_) {
      if (rank == 0) {
        if (bits_.Read(1) == 1) {
          literalsAlone_ = false;
          state_.literalRun = 0;
          return true;
        }
        uint32_t length = bits_.Read(1) == 1 ? 4 : 3;
        uint32_t distance = DecodeFixed(bits_, kRankTable2) << 5 | bits_.Read(5);
        return Copy(distance, length);
      }
      --rank;
    } else {
      if (rank == kExtraRank) return false;
      if (state_.literalRun++ >= kLiteralsBeforeAlone && flagsLeft_ == 0) literalsAlone_ = true;
    }
    state_.literalPlace += rank;
    state_.literalPlace -= state_.literalPlace >> 8;
    Lean(state_.literalBias, state_.matchBias);
    output_.Put(static_cast<char>(state_.literals.Use(rank, kLiteralUseLimit)));
    return true;
  }

  bool ShortMatch() {
    state_.literalRun = 0;
    if (repeats_ == 2) {
      if (bits_.Read(1) == 1) return Copy(state_.lastDistance, state_.lastLength);
      repeats_ = 0;
    }
    const ShortCode code = kShortCodes[state_.shortAverage >= kShortAverageOfSecondCode]
                                      [state_.widened][bits_.Peek(8)];
    bits_.Skip(code.length);
    if (code.kind == kRepeatKind) {
      ++repeats_;
      return Copy(state_.lastDistance, state_.lastLength);
    }
    repeats_ = 0;
    uint32_t distance;
    uint32_t length;
    if (code.kind == kFarKind) {
      length = DecodeFixed(bits_, kLengthTable2) + 5;
      distance = kFarDistance | bits_.Read(15);
      state_.lastLength = length;
      state_.lastDistance = distance;
      return Copy(distance, length);
    }
    if (code.kind > kRepeatKind) {
      distance = state_.recent[(state_.recentAt - (code.kind - kRepeatKind)) % kRecentDistances];
      length = DecodeFixed(bits_, kLengthTable1) + 2;
      if (length == kToggleLength && code.kind == kToggleKind) {
        state_.widened ^= 1;
        return true;
      }
      if (distance > kNearDistance) ++length;
      if (distance >= state_.longDistance) ++length;
    } else {
      state_.shortAverage += code.kind;
      state_.shortAverage -= state_.shortAverage >> 4;
      uint32_t rank = DecodeFixed(bits_, kRankTable2);
      if (rank == kExtraRank) return false;
      distance = state_.shortDistances[rank] + 1u;
      if (rank > 0) std::swap(state_.shortDistances[rank - 1], state_.shortDistances[rank]);
      length = code.kind + 2u;
    }
    return CopyAndRemember(distance, length);
  }

  bool LongMatch() {
    state_.literalRun = 0;
    Lean(state_.matchBias, state_.literalBias);
    uint32_t averageBefore = state_.longAverage;
    uint32_t length;
    if (state_.longAverage >= kLongAverageOfLengthCode2) {
      length = DecodeFixed(bits_, kLengthTable2);
    } else if (state_.longAverage >= kLongAverageOfLengthCode1) {
      length = DecodeFixed(bits_, kLengthTable1);
    } else {
      // Unary up to seven zeros; eight or more zeros, then the length in the low byte.
      uint32_t next = bits_.Peek(16);
      if (next < 0x100) {
        length = next;
        bits_.Skip(16);
      } else {
        length = static_cast<uint32_t>(std::countl_zero(static_cast<uint16_t>(next)));
        bits_.Skip(static_cast<int>(length) + 1);
      }
    }
    state_.longAverage += length;
    state_.longAverage -= state_.longAverage >> 5;

    uint32_t rank =
        DecodeFixed(bits_, *kDistanceCodes[Step(state_.distancePlace, kDistancePlaceSteps)]);
    if (rank == kExtraRank) return false;
    state_.distancePlace += rank;
    state_.distancePlace -= state_.distancePlace >> 8;
    uint32_t high = state_.distanceHighs.Use(rank, kByteUseLimit);
    uint32_t distance = high << 7 | bits_.Read(7);

    uint32_t nearBefore = state_.nearShortestLongs;
    if (length != 1 && length != 4) {
      if (length == 0 && distance <= state_.longDistance) {
        ++state_.nearShortestLongs;
        state_.nearShortestLongs -= state_.nearShortestLongs >> 8;
      } else if (state_.nearShortestLongs > 0) {
        --state_.nearShortestLongs;
      }
    }
    length += 3;
    if (distance >= state_.longDistance) ++length;
    if (distance <= kNearDistance) length += 8;
    bool far = nearBefore > kNearShortestOfFar ||
               (state_.literalPlace >= kLiteralPlaceOfFar && averageBefore < kLongAverageOfFar);
    state_.longDistance = far ? kFarLongDistance : kNearLongDistance;
    return CopyAndRemember(distance, length);
  }

  bool CopyAndRemember(uint32_t distance, uint32_t length) {
    state_.recent[state_.recentAt] = distance;
    state_.recentAt = (state_.recentAt + 1) % kRecentDistances;
    state_.lastLength = length;
    state_.lastDistance = distance;
    return Copy(distance, length);
  }

  // No packer copies from before the start: the window holds nothing there.
  bool Copy(uint32_t distance, uint32_t length) {
    if (distance == 0 || distance > output_.Written()) return false;
    output_.Copy(distance, length);
    return true;
  }

  MsbBitReader bits_;
  Output& output_;
  Rar15State& state_;

  uint8_t flags_ = 0;
  int flagsLeft_ = 0;
  bool literalsAlone_ = false;
  int repeats_ = 0;  // of the last match, in a row
};

// How a member's decoding ended, from whether the decoder ran to the end, whether it read past
// the stream it was given, and whether that was the whole of the member's stream.
Decoded Outcome(bool whole, bool overrun, bool cut, uint64_t size, uint64_t largest) {
  if (overrun && cut) return Decoded::kTooLong;
  if (!whole || overrun) return Decoded::kDamaged;
  return size > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

}  // namespace

Decoded DecodeRar15(std::string_view packed, uint64_t size, uint64_t largest, std::string& out) {
  std::string_view read = PackedWithinBound(packed, largest);
  Rar15State state;
  bool whole;
  bool overrun;
  {
    OutputWindow output(out, std::min(size, largest + 1));
    Rar15Decoder decoder(read, output, state);
    whole = decoder.Run();
    overrun = decoder.overrun();
  }
  return Outcome(whole, overrun, read.size() < packed.size(), size, largest);
}

struct Rar15SolidStream::Stream {
  Rar15State state;
  Window window;
};

Rar15SolidStream::Rar15SolidStream() : stream_(std::make_unique<Stream>()) {}
Rar15SolidStream::~Rar15SolidStream() = default;

Decoded Rar15SolidStream::Next(std::string_view packed, uint64_t size, uint64_t largest,
                               std::string* out) {
  // A member passed over is decoded whole, however large: the caller bounds what it passes over.
  uint64_t bound = out != nullptr ? largest : size;
  std::string_view read = PackedWithinBound(packed, bound);
  WindowOutput output(stream_->window, std::min(size, bound + 1), out);
  Rar15Decoder decoder(read, output, stream_->state);
  bool whole = decoder.Run();
  return Outcome(whole, decoder.overrun(), read.size() < packed.size(), size, bound);
}

}  // namespace descpull
