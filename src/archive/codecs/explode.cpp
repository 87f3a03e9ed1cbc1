#include "archive/codecs/explode.h"

#include <algorithm>
#include <array>

#include "archive/codecs/bit_reader.h"
#include "archive/codecs/output_window.h"
#include "archive/codecs/prefix_code.h"

namespace descpull {
namespace {

constexpr int kLiteralSymbols = 256;
constexpr int kLengthSymbols = 64;
constexpr int kDistanceSymbols = 64;
constexpr uint32_t kLongLength = 63;  // the length symbol followed by eight more bits

// A tree as stored: a byte with the count of the bytes that follow, less one; each of those
// gives a run of symbols (upper nibble: how many, less one) of one code length (lower nibble:
// the length, less one).
bool ReadTree(LsbBitReader& bits, int symbols, LsbPrefixCode& code) {
  std::array<uint8_t, kLiteralSymbols> lengths{};
  int runs = static_cast<int>(bits.Read(8)) + 1;
  int filled = 0;
  for (int run = 0; run < runs; ++run) {
    uint32_t byte = bits.Read(8);
    int length = static_cast<int>(byte & 0xf) + 1;
    int count = static_cast<int>(byte >> 4) + 1;
    if (filled + count > symbols) return false;
    while (count-- > 0) lengths[filled++] = static_cast<uint8_t>(length);
  }
  return !bits.overrun() && filled == symbols &&
         code.Build(std::span<const uint8_t>(lengths.data(), symbols));
}

}  // namespace

Decoded Explode(std::string_view packed, ImplodeForm form, uint64_t size, uint64_t largest,
                std::string& out) {
  uint64_t target = std::min(size, largest + 1);
  OutputWindow output(out, target);
  LsbBitReader bits(packed);
  // Shannon-Fano codes are stored with every bit inverted against the canonical code.
  LsbPrefixCode literals(CodeBits::kInverted), lengths(CodeBits::kInverted),
      distances(CodeBits::kInverted);
  if ((form.literalTree && !ReadTree(bits, kLiteralSymbols, literals)) ||
      !ReadTree(bits, kLengthSymbols, lengths) || !ReadTree(bits, kDistanceSymbols, distances))
    return Decoded::kDamaged;
  const int lowDistanceBits = form.largeWindow ? 7 : 6;
  const uint32_t shortestCopy = form.literalTree ? 3 : 2;

  while (!output.Full()) {
    if (bits.Read(1) == 1) {
      int literal = form.literalTree ? literals.Read(bits) : static_cast<int>(bits.Read(8));
      if (literal < 0 || bits.overrun()) return Decoded::kDamaged;
      output.Put(static_cast<char>(literal));
      continue;
    }
    uint32_t low = bits.Read(lowDistanceBits);
    int high = distances.Read(bits);
    int lengthSymbol = lengths.Read(bits);
    if (high < 0 || lengthSymbol < 0) return Decoded::kDamaged;
    uint32_t length = static_cast<uint32_t>(lengthSymbol);
    if (length == kLongLength) length += bits.Read(8);
    if (bits.overrun()) return Decoded::kDamaged;
    length += shortestCopy;
    output.Copy(((static_cast<uint64_t>(high) << lowDistanceBits) | low) + 1, length);
  }
  return size > largest ? Decoded::kTooLarge : Decoded::kWhole;
}

}  // namespace descpull
