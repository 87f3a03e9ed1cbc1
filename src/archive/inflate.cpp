#include "archive/inflate.h"

#include <array>

#include "archive/canonical_code.h"
#include "archive/lsb_bit_reader.h"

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

class Inflater {
 public:
  Inflater(std::string_view packed, DeflateVariant variant, uint64_t largest, std::string& out)
      : bits_(packed),
        deflate64_(variant == DeflateVariant::kDeflate64),
        largest_(largest),
        out_(out) {}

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
      if (bits_.overrun()) return Decoded::kDamaged;
      if (block != Decoded::kWhole) return block;
    }
    return Decoded::kWhole;
  }

 private:
  bool Full() const { return out_.size() > largest_; }

  Decoded Stored() {
    bits_.SkipToByte();
    uint32_t length = bits_.Read(16);
    uint32_t complement = bits_.Read(16);
    if (bits_.overrun() || (length ^ 0xffff) != complement) return Decoded::kDamaged;
    for (uint32_t i = 0; i < length; ++i) {
      out_.push_back(static_cast<char>(bits_.Read(8)));
      if (Full()) return Decoded::kTooLarge;
    }
    return Decoded::kWhole;
  }

  Decoded Fixed() {
    std::array<uint8_t, 288> lengths{};
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < 288; ++i) lengths[i] = 8;
    std::array<uint8_t, kDistanceCodes> distances;
    distances.fill(5);
    if (!BuildCanonicalCode(lengths, literals_) || !BuildCanonicalCode(distances, distances_))
      return Decoded::kDamaged;
    return Codes();
  }

  Decoded Dynamic() {
    int literalCount = static_cast<int>(bits_.Read(5)) + 257;
    int distanceCount = static_cast<int>(bits_.Read(5)) + 1;
    int lengthCodeCount = static_cast<int>(bits_.Read(4)) + 4;
    if (literalCount > kMostLengthSymbols ||
        distanceCount > (deflate64_ ? kDistanceCodes : kDeflateDistanceCodes))
      return Decoded::kDamaged;
    std::array<uint8_t, kCodeLengthSymbols> codeLengths{};
    for (int i = 0; i < lengthCodeCount; ++i) codeLengths[kCodeLengthOrder[i]] = bits_.Read(3);
    CanonicalCode lengthCode;
    if (!BuildCanonicalCode(codeLengths, lengthCode)) return Decoded::kDamaged;

    std::array<uint8_t, kMostLengthSymbols + kDistanceCodes> lengths{};
    int filled = 0;
    while (filled < literalCount + distanceCount) {
      int symbol = ReadSymbol(bits_, lengthCode);
      if (symbol < 0 || bits_.overrun()) return Decoded::kDamaged;
      if (symbol < 16) {
        lengths[filled++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeated = 0;
      int times;
      if (symbol == 16) {
        if (filled == 0) return Decoded::kDamaged;
        repeated = lengths[filled - 1];
        times = 3 + static_cast<int>(bits_.Read(2));
      } else if (symbol == 17) {
        times = 3 + static_cast<int>(bits_.Read(3));
      } else {
        times = 11 + static_cast<int>(bits_.Read(7));
      }
      if (filled + times > literalCount + distanceCount) return Decoded::kDamaged;
      while (times-- > 0) lengths[filled++] = repeated;
    }
    if (lengths[kEndOfBlock] == 0) return Decoded::kDamaged;
    std::span<const uint8_t> all(lengths.data(), filled);
    if (!BuildCanonicalCode(all.first(literalCount), literals_) ||
        !BuildCanonicalCode(all.subspan(literalCount), distances_))
      return Decoded::kDamaged;
    return Codes();
  }

  Decoded Codes() {
    while (true) {
      int symbol = ReadSymbol(bits_, literals_);
      if (symbol < 0 || bits_.overrun()) return Decoded::kDamaged;
      if (symbol < kEndOfBlock) {
        out_.push_back(static_cast<char>(symbol));
        if (Full()) return Decoded::kTooLarge;
        continue;
      }
      if (symbol == kEndOfBlock) return Decoded::kWhole;
      int lengthCode = symbol - kEndOfBlock - 1;
      if (lengthCode >= kLengthCodes) return Decoded::kDamaged;
      uint32_t length;
      if (deflate64_ && lengthCode == kLengthCodes - 1)
        length = 3 + bits_.Read(16);
      else
        length = kLengthBase[lengthCode] + bits_.Read(kLengthExtra[lengthCode]);
      int distanceCode = ReadSymbol(bits_, distances_);
      if (distanceCode < 0 || distanceCode >= (deflate64_ ? kDistanceCodes : kDeflateDistanceCodes))
        return Decoded::kDamaged;
      uint32_t distance = kDistanceBase[distanceCode] + bits_.Read(kDistanceExtra[distanceCode]);
      if (bits_.overrun() || distance > out_.size()) return Decoded::kDamaged;
      size_t from = out_.size() - distance;
      for (uint32_t i = 0; i < length; ++i) {
        out_.push_back(out_[from + i]);
        if (Full()) return Decoded::kTooLarge;
      }
    }
  }

  LsbBitReader bits_;
  bool deflate64_;
  uint64_t largest_;
  std::string& out_;
  CanonicalCode literals_;
  CanonicalCode distances_;
};

}  // namespace

Decoded Inflate(std::string_view packed, DeflateVariant variant, uint64_t largest,
                std::string& out) {
  return Inflater(packed, variant, largest, out).Run();
}

}  // namespace descpull
