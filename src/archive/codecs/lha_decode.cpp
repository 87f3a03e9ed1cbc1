#include "archive/codecs/lha_decode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/checks/packed_bound.h"
#include "archive/codecs/bit_reader.h"
#include "archive/codecs/prefix_code.h"

namespace descpull {
namespace {

constexpr int kMinMatch = 3;

// The forms of the scheme: ARJ's methods 1 to 3 and LHA's -lh5- to -lh7- differ in the
// window and in how many position symbols there are.
struct SchemeForm {
  int positionSymbols;
  int positionCountBits;
  size_t window;           // matches reach at most this far back
  bool spacesBeforeStart;  // LHA's window starts full of spaces; arj reaches no copy there
  bool zerosPastEnd;       // arj reads zeros past the end of the data; lhasa fails there
};

// The symbols of the literal-and-length code: 256 literals, then the match lengths 3 to 256.
// A count of more (its 9 bits can say 511) is no encoder's, and lhasa refuses it.
constexpr int kLongestMatch = 256;
constexpr int kLiteralSymbols = 256 + kLongestMatch - kMinMatch + 1;
static_assert(kLiteralSymbols <= kMostSymbols);
constexpr int kLiteralCountBits = 9;
// The code that sends the literal code's lengths.
constexpr int kLengthSymbols = 19;
constexpr int kLengthCountBits = 5;
// Position codes: a symbol n > 0 stands for n - 1 more bits.
constexpr int kBlockSizeBits = 16;

// The lengths of a small code (the length code or the position code): a count, then each
// length as 3 bits, with 7 followed by a run of ones for longer ones. After the third length of
// the length code, 2 bits tell how many of the next lengths are 0.
bool ReadSmallCode(MsbBitReader& bits, int symbols, int countBits, int zerosAfter,
                   MsbPrefixCode& code) {
  int count = static_cast<int>(bits.Read(countBits));
  if (count == 0) {
    int only = static_cast<int>(bits.Read(countBits));
    if (only >= symbols) return false;
    code.BuildSingle(only);
    return true;
  }
  if (count > symbols) return false;
  std::array<uint8_t, kLengthSymbols> lengths{};
  int i = 0;
  while (i < count) {
    int length = static_cast<int>(bits.Read(3));
    if (length == 7) {
      while (bits.Read(1) == 1) {
        if (++length > kLongestCode) return false;
      }
    }
    lengths[i++] = static_cast<uint8_t>(length);
    if (i == zerosAfter) {
      int zeros = static_cast<int>(bits.Read(2));
      if (i + zeros > symbols) return false;
      i += zeros;  // lengths are 0 already
    }
  }
  // An encoder leaves no bit pattern unused.
  return code.Build(std::span<const uint8_t>(lengths.data(), symbols)) && code.complete();
}

// The literal code's lengths, sent in the length code: symbol 0 is one unused symbol, 1 a run
// of 3 to 18 and 2 a run of 20 to 531 unused ones, and n > 2 the length n - 2.
bool ReadLiteralCode(MsbBitReader& bits, MsbPrefixCode& lengthCode, MsbPrefixCode& code) {
  int count = static_cast<int>(bits.Read(kLiteralCountBits));
  if (count == 0) {
    int only = static_cast<int>(bits.Read(kLiteralCountBits));
    if (only >= kLiteralSymbols) return false;
    code.BuildSingle(only);
    return true;
  }
  if (count > kLiteralSymbols) return false;
  UsedLengths used;
  int i = 0;
  while (i < count) {
    int symbol = lengthCode.Read(bits);
    if (symbol < 0) return false;
    if (symbol <= 2) {
      int zeros = symbol == 0   ? 1
                  : symbol == 1 ? static_cast<int>(bits.Read(4)) + 3
                                : static_cast<int>(bits.Read(kLiteralCountBits)) + 20;
      if (i + zeros > kLiteralSymbols) return false;
      i += zeros;
    } else {
      used.Add(i++, symbol - 2);
    }
  }
  return code.Build(used) && code.complete();
}

// The member's bytes, written in place into the caller's string, sized for all of them at the
// start and cut to what was written at the end.
class Output {
 public:
  Output(std::string& out, size_t size) : out_(out), at_(out.size()), end_(at_ + size) {
    out_.resize(end_);
    bytes_ = out_.data();
  }
  ~Output() { out_.resize(at_); }

  bool Full() const { return at_ == end_; }
  void Put(char byte) { bytes_[at_++] = byte; }

  // `length` bytes from `distance` back; false when that reaches beyond the window, past the
  // member's size, or before the start where the form has nothing there.
  bool Copy(size_t distance, size_t length, const SchemeForm& form) {
    if (distance > form.window || length > end_ - at_) return false;
    if (distance > at_) {
      if (!form.spacesBeforeStart) return false;
      for (size_t i = 0; i < length; ++i, ++at_)
        bytes_[at_] = distance > at_ ? ' ' : bytes_[at_ - distance];
      return true;
    }
    // Byte by byte: a match may overlap what it copies.
    const char* from = bytes_ + at_ - distance;
    char* to = bytes_ + at_;
    for (size_t i = 0; i < length; ++i) to[i] = from[i];
    at_ += length;
    return true;
  }

 private:
  std::string& out_;
  char* bytes_;
  size_t at_;
  size_t end_;
};

Decoded DecodeScheme(std::string_view packed, size_t size, const SchemeForm& form,
                     std::string& out) {
  std::string_view read = PackedWithinBound(packed, size);
  MsbBitReader bits(read);
  struct Codes {
    MsbPrefixCode lengths, literals, positions;
  };
  std::unique_ptr<Codes> codes(new Codes);  // some 15 KiB: kept off a caller's stack
  Output output(out, size);
  uint32_t blockLeft = 0;
  bool whole = true;
  while (whole && !output.Full()) {
    if (blockLeft == 0) {
      blockLeft = bits.Read(kBlockSizeBits);
      whole =
          blockLeft != 0 &&
          ReadSmallCode(bits, kLengthSymbols, kLengthCountBits, 3, codes->lengths) &&
          ReadLiteralCode(bits, codes->lengths, codes->literals) &&
          ReadSmallCode(bits, form.positionSymbols, form.positionCountBits, -1, codes->positions);
      if (!whole) break;
    }
    --blockLeft;
    int symbol = codes->literals.Read(bits);
    if (symbol < 0) break;
    if (symbol < 256) {
      output.Put(static_cast<char>(symbol));
      continue;
    }
    size_t length = static_cast<size_t>(symbol - 256 + kMinMatch);
    int positionBits = codes->positions.Read(bits);
    if (positionBits < 0) break;
    size_t position =
        positionBits == 0 ? 0 : (size_t{1} << (positionBits - 1)) + bits.Read(positionBits - 1);
    whole = output.Copy(position + 1, length, form);
  }
  if (bits.overrun() && read.size() < packed.size()) return Decoded::kTooLong;
  if (bits.overrun() && !form.zerosPastEnd) return Decoded::kDamaged;
  return whole && output.Full() ? Decoded::kWhole : Decoded::kDamaged;
}

}  // namespace

Decoded DecodeLha(std::string_view packed, LhaForm form, size_t size, std::string& out) {
  // ARJ's: what arj never exceeds.
  static constexpr SchemeForm kForms[] = {{17, 5, 26624, false, true},
                                          {14, 4, 8 << 10, true, false},
                                          {16, 5, 32 << 10, true, false},
                                          {17, 5, 64 << 10, true, false}};
  return DecodeScheme(packed, size, kForms[static_cast<int>(form)], out);
}

}  // namespace descpull
