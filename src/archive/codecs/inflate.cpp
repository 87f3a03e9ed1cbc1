#include "archive/codecs/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/checks/packed_bound.h"
#include "archive/codecs/bit_reader.h"
#include "archive/codecs/fallback.h"
#include "archive/codecs/prefix_code.h"
#include "archive/codecs/zlib_inflate.h"

namespace descpull {
namespace {

constexpr int kLengthCodes = 29;  // symbols 257 to 285
constexpr int kDistanceCodes = 32;
constexpr int kEndOfBlock = 256;
constexpr int kMostLengthSymbols = 286;
constexpr int kCodeLengthSymbols = 19;

constexpr std::array<uint16_t, kLengthCodes> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, kLengthCodes> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint32_t, kDistanceCodes> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Deflate stops at distance code 29; deflate64 uses all 32.
constexpr int kDeflateDistanceCodes = 30;
// The order in which a dynamic block gives the code-length code's lengths.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class BlockType { kStored = 0, kFixed = 1, kDynamic = 2 };

// The output's first size where the member's is not known.
constexpr uint64_t kFirstRoom = 16 << 10;
// A match is copied in blocks of this many bytes where it reaches back as far, which may write
// as many bytes past its end.
constexpr uint64_t kCopyBlock = 8;
constexpr uint64_t kCopySlack = kCopyBlock;

class Inflater {
 public:
  Inflater(std::string_view packed, DeflateVariant variant, uint64_t largest, uint64_t firstRoom,
           std::string& out)
      : firstRoom_(firstRoom),
        read_(PackedWithinBound(packed, largest)),
        cut_(read_.size() < packed.size()),
        bits_(read_),
        deflate64_(variant == DeflateVariant::kDeflate64),
        largest_(largest),
        out_(out) {}
  ~Inflater() { out_.resize(at_); }

  Decoded Run() {
    bool last = false;
    while (!last) {
      last = bits_.Read(1) == 1;
      Decoded block;
      switch (static_cast<BlockType>(bits_.Read(2))) {
        case BlockType::kStored:
          block = Stored();
          break;
        case BlockType::kFixed:
          block = Fixed();
          break;
        case BlockType::kDynamic:
          block = Dynamic();
          break;
        default:
          return Decoded::kDamaged;
      }
      // Past the bound is too large even where the input ran out on the way there.
      if (block == Decoded::kTooLarge) return block;
      if (bits_.overrun()) return cut_ ? Decoded::kTooLong : Decoded::kDamaged;
      if (block != Decoded::kWhole) return block;
    }
    return Decoded::kWhole;
  }

 private:
  bool Full() const { return at_ > largest_; }

  // Room for `more` bytes: the output is written in place into the caller's string, which grows
  // ahead of it by doubling, never past one byte beyond the bound and the slack that a copy
  // writes into, and is cut to what was written at the end.
  void MakeRoom(uint64_t more) {
    if (at_ + more <= out_.size()) return;
    uint64_t size = std::max<uint64_t>({at_ + more, 2 * out_.size(), firstRoom_});
    out_.resize(static_cast<size_t>(std::min<uint64_t>(size, largest_ + 1 + kCopySlack)));
    bytes_ = out_.data();
  }
  void Put(char byte) {
    MakeRoom(1);
    bytes_[at_++] = byte;
  }

  Decoded Stored() {
    bits_.SkipToByte();
    uint32_t length = bits_.Read(16);
    uint32_t complement = bits_.Read(16);
    if (bits_.overrun() || (length ^ 0xffff) != complement) return Decoded::kDamaged;
    for (uint32_t i = 0; i < length; ++i) {
      Put(static_cast<char>(bits_.Read(8)));
      if (Full()) return Decoded::kTooLarge;
    }
    return Decoded::kWhole;
  }

  // The fixed code is made once per stream, so that a stream of empty fixed blocks costs only
  // its bits.
  Decoded Fixed() {
    if (!fixedMade_) {
      std::array<uint8_t, 288> lengths{};
      for (int i = 0; i < 144; ++i) lengths[i] = 8;
      for (int i = 144; i < 256; ++i) lengths[i] = 9;
      for (int i = 256; i < 280; ++i) lengths[i] = 7;
      for (int i = 280; i < 288; ++i) lengths[i] = 8;
      std::array<uint8_t, kDistanceCodes> distances;
      distances.fill(5);
      fixedLiterals_.Build(lengths);
      fixedDistances_.Build(distances);
      fixedMade_ = true;
    }
    return Codes(fixedLiterals_, fixedDistances_);
  }

  // The code lengths are kept as the used symbols alone, so a block's codes cost what its
  // bits describe, however many unused symbols a run of zeros covers.
  Decoded Dynamic() {
    int literalCount = static_cast<int>(bits_.Read(5)) + 257;
    int distanceCount = static_cast<int>(bits_.Read(5)) + 1;
    int lengthCodeCount = static_cast<int>(bits_.Read(4)) + 4;
    if (literalCount > kMostLengthSymbols ||
        distanceCount > (deflate64_ ? kDistanceCodes : kDeflateDistanceCodes))
      return Decoded::kDamaged;
    std::array<uint8_t, kCodeLengthSymbols> codeLengths{};
    for (int i = 0; i < lengthCodeCount; ++i) codeLengths[kCodeLengthOrder[i]] = bits_.Read(3);
    if (!lengthCode_.Build(codeLengths)) return Decoded::kDamaged;

    UsedLengths literals, distances;
    const int total = literalCount + distanceCount;
    int filled = 0;
    uint8_t previous = 0;
    bool endCoded = false;
    auto add = [&](uint8_t length, int times) {
      if (length == 0) {
        filled += times;
        return;
      }
      for (; times > 0; --times, ++filled) {
        if (filled < literalCount) {
          literals.Add(filled, length);
          endCoded = endCoded || filled == kEndOfBlock;
        } else {
          distances.Add(filled - literalCount, length);
        }
      }
    };
    while (filled < total) {
      int symbol = lengthCode_.Read(bits_);
      if (symbol < 0 || bits_.overrun()) return Decoded::kDamaged;
      if (symbol < 16) {
        previous = static_cast<uint8_t>(symbol);
        add(previous, 1);
        continue;
      }
      int times;
      if (symbol == 16) {
        if (filled == 0) return Decoded::kDamaged;
        times = 3 + static_cast<int>(bits_.Read(2));
      } else if (symbol == 17) {
        previous = 0;
        times = 3 + static_cast<int>(bits_.Read(3));
      } else {
        previous = 0;
        times = 11 + static_cast<int>(bits_.Read(7));
      }
      if (filled + times > total) return Decoded::kDamaged;
      add(previous, times);
    }
    if (!endCoded || !literals_.Build(literals) || !distances_.Build(distances))
      return Decoded::kDamaged;
    return Codes(literals_, distances_);
  }

  // The output on locals: a byte written through bytes_ could alias the members, which the
  // compiler would then load again for every symbol. The bit reader stays where it is: a copy
  // of it for every block stalled a stream of empty blocks, its fields stored one by one and
  // loaded again as one.
  Decoded Codes(LsbPrefixCode& literals, LsbPrefixCode& distances) {
    const int distanceCodes = deflate64_ ? kDistanceCodes : kDeflateDistanceCodes;
    LsbBitReader& bits = bits_;
    char* bytes = bytes_;
    uint64_t at = at_;
    uint64_t room = out_.size();
    const uint64_t past = largest_ + 1;
    auto ended = [&](Decoded decoded) {
      at_ = at;
      return decoded;
    };
    while (true) {
      int symbol = literals.Read(bits);
      if (symbol < 0 || bits.overrun()) return ended(Decoded::kDamaged);
      if (symbol < kEndOfBlock) {
        if (at == room) {
          at_ = at;
          MakeRoom(1);
          bytes = bytes_;
          room = out_.size();
        }
        bytes[at++] = static_cast<char>(symbol);
        if (at == past) return ended(Decoded::kTooLarge);
        continue;
      }
      if (symbol == kEndOfBlock) return ended(Decoded::kWhole);
      int lengthCode = symbol - kEndOfBlock - 1;
      if (lengthCode >= kLengthCodes) return ended(Decoded::kDamaged);
      uint32_t length;
      if (deflate64_ && lengthCode == kLengthCodes - 1)
        length = 3 + bits.Read(16);
      else
        length = kLengthBase[lengthCode] + bits.Read(kLengthExtra[lengthCode]);
      int distanceCode = distances.Read(bits);
      if (distanceCode < 0 || distanceCode >= distanceCodes) return ended(Decoded::kDamaged);
      uint32_t distance = kDistanceBase[distanceCode] + bits.Read(kDistanceExtra[distanceCode]);
      if (bits.overrun() || distance > at) return ended(Decoded::kDamaged);
      // Up to one byte past the bound.
      uint64_t copied = std::min<uint64_t>(length, past - at);
      if (at + copied + kCopySlack > room) {
        at_ = at;
        MakeRoom(copied + kCopySlack);
        bytes = bytes_;
        room = out_.size();
      }
      const char* from = bytes + at - distance;
      char* to = bytes + at;
      if (distance >= kCopyBlock) {
        // A block at a time, into the slack past the end: each block is read before the
        // copy reaches it.
        for (uint64_t i = 0; i < copied; i += kCopyBlock) std::memcpy(to + i, from + i, kCopyBlock);
      } else {
        // Byte by byte, as the copy overlaps what it copies.
        for (uint64_t i = 0; i < copied; ++i) to[i] = from[i];
      }
      at += copied;
      if (at == past) return ended(Decoded::kTooLarge);
    }
  }

  uint64_t firstRoom_;
  std::string_view read_;  // what may be read of the stream
  bool cut_;               // the stream goes on past read_
  LsbBitReader bits_;
  bool deflate64_;
  uint64_t largest_;
  std::string& out_;
  char* bytes_ = nullptr;  // out_'s
  uint64_t at_ = 0;        // what was written
  bool fixedMade_ = false;
  LsbPrefixCode fixedLiterals_, fixedDistances_;
  LsbPrefixCode lengthCode_, literals_, distances_;
};

// The stream as zlib decodes it, when it ends after exactly `size` bytes of output.
bool InflateExactlyWithZlib(std::string_view packed, uint64_t size, std::string& out) {
  out.resize(static_cast<size_t>(size) + 1);  // a byte more shows a longer stream
  ZlibInflate zlib(packed);
  bool ended = zlib.Whole(out.data(), out.size()) == InflateStep::kEnd;
  out.resize(zlib.written());
  return ended && zlib.written() == size;
}

}  // namespace

Decoded Inflate(std::string_view packed, DeflateVariant variant, uint64_t largest,
                std::string& out) {
  return Inflater(packed, variant, largest, kFirstRoom, out).Run();
}

Decoded Inflate(std::string_view packed, DeflateVariant variant, uint64_t size, uint64_t largest,
                std::string& out) {
  // With the slack a copy writes into, so a member of that size is decoded in one string.
  return Inflater(packed, variant, largest, std::min(size, largest) + 1 + kCopySlack, out).Run();
}

Decoded InflateMember(std::string_view packed, uint64_t size, uint64_t largest, std::string& out) {
  return DecodeWithFallback(
      [&](std::string& whole) {
        return size <= largest &&
               InflateExactlyWithZlib(PackedWithinBound(packed, size), size, whole);
      },
      [&](std::string& judged) {
        return Inflate(packed, DeflateVariant::kDeflate, size, largest, judged);
      },
      out);
}

}  // namespace descpull
