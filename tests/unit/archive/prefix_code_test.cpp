// The decoders' shared plumbing, in both bit orders: the bit reader against the bits taken one at
// a time, and the prefix codes against streams that the test packs from codes it numbers itself.
#include "archive/codecs/prefix_code.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/codecs/bit_reader.h"

namespace descpull::testing {
namespace {

// Bits in stream order packed into bytes: the first bit of each byte its lowest or its highest.
std::string Packed(const std::vector<bool>& bits, BitOrder order) {
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    if (!bits[i]) continue;
    int shift =
        order == BitOrder::kLowFirst ? static_cast<int>(i % 8) : 7 - static_cast<int>(i % 8);
    bytes[i / 8] = static_cast<char>(bytes[i / 8] | 1 << shift);
  }
  return bytes;
}

// `width` bits from `at` as a reader of that order gives them: the first bit lowest or highest.
uint32_t ValueOf(const std::vector<bool>& bits, size_t at, int width, BitOrder order) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    bool bit = at + i < bits.size() && bits[at + i];
    if (order == BitOrder::kLowFirst)
      value |= uint32_t{bit} << i;
    else
      value = value << 1 | uint32_t{bit};
  }
  return value;
}

template <BitOrder kOrder>
void ExpectReadsAsBitByBit(const std::vector<bool>& bits, std::mt19937& random) {
  const std::string bytes = Packed(bits, kOrder);
  BitReader<kOrder> reader(bytes);
  size_t at = 0;
  while (at < bits.size()) {
    int width = static_cast<int>(random() % 33);
    SCOPED_TRACE("at bit " + std::to_string(at) + ", " + std::to_string(width) + " bits");
    EXPECT_EQ(reader.Peek(width), ValueOf(bits, at, width, kOrder));
    EXPECT_EQ(reader.Read(width), ValueOf(bits, at, width, kOrder));
    at += width;
    EXPECT_EQ(reader.overrun(), at > bits.size());
  }
}

// Lengths from 0 to 80 bytes, so that reads cross both the eight-byte fills and the last bytes,
// and end past the end (zeros, overrun) as often as on it.
TEST(BitReaderTest, BothOrdersReadAsTheBitsOneAtATime) {
  std::mt19937 random(11);
  for (size_t size = 0; size <= 80; ++size) {
    for (int round = 0; round < 4; ++round) {
      std::vector<bool> bits(size * 8);
      for (size_t i = 0; i < bits.size(); ++i) bits[i] = random() % 2;
      SCOPED_TRACE(std::to_string(size) + " bytes");
      ExpectReadsAsBitByBit<BitOrder::kLowFirst>(bits, random);
      ExpectReadsAsBitByBit<BitOrder::kHighFirst>(bits, random);
    }
  }
}

TEST(BitReaderTest, SkipToByteDropsTheRestOfTheByteOnly) {
  const std::string bytes = "\x5a\xc3\x81\x7e\x01\x02\x03\x04\x05\x06\x07";
  for (int read : {0, 3, 8, 13}) {
    LsbBitReader low(bytes);
    MsbBitReader high(bytes);
    low.Read(read);
    high.Read(read);
    low.SkipToByte();
    high.SkipToByte();
    const auto next = static_cast<uint8_t>(bytes[(read + 7) / 8]);
    EXPECT_EQ(low.Read(8), next) << read;
    EXPECT_EQ(high.Read(8), next) << read;
  }
}

// The canonical codes numbered here, independently of the class: shorter codes first, symbols in
// order within a length.
struct NumberedCode {
  uint32_t bits;
  int length;
};
std::vector<NumberedCode> Numbered(const std::vector<uint8_t>& lengths) {
  std::vector<NumberedCode> codes(lengths.size(), {0, 0});
  uint32_t next = 0;
  for (int length = 1; length <= kLongestCode; ++length) {
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] == length) codes[symbol] = {next++, length};
    next <<= 1;
  }
  return codes;
}

void Append(std::vector<bool>& bits, NumberedCode code, bool inverted) {
  for (int i = code.length - 1; i >= 0; --i)
    bits.push_back(((code.bits >> i & 1) != 0) != inverted);
}

struct CodeCase {
  const char* name;
  std::vector<uint8_t> lengths;
};

std::vector<CodeCase> CodeCases() {
  std::vector<CodeCase> cases;
  cases.push_back({"two symbols", {1, 1}});
  cases.push_back({"lengths 1 to 16", {}});
  for (int length = 1; length <= kLongestCode; ++length)
    cases.back().lengths.push_back(static_cast<uint8_t>(length));
  cases.back().lengths.push_back(kLongestCode);
  // As deflate's literal codes are: most symbols between the lookup's width and the longest,
  // some unused, the lengths spread over the symbols.
  constexpr int kDeflateSymbols = 286;
  cases.push_back({"mostly long, some unused", std::vector<uint8_t>(kDeflateSymbols, 0)});
  const std::pair<int, uint8_t> spread[] = {{8, 4}, {64, 8}, {128, 11}, {60, 15}};
  int placed = 0;
  for (auto [count, length] : spread)
    for (int i = 0; i < count; ++i, ++placed)
      cases.back().lengths[placed * 7 % kDeflateSymbols] = length;
  cases.push_back({"ARJ's most symbols", std::vector<uint8_t>(kMostSymbols, 9)});
  return cases;
}

template <BitOrder kOrder>
void ExpectCodesReadBack(const CodeCase& c, CodeBits stored) {
  PrefixCode<kOrder> code(stored);
  ASSERT_TRUE(code.Build(c.lengths));
  const std::vector<NumberedCode> numbered = Numbered(c.lengths);
  std::vector<int> used;
  for (size_t symbol = 0; symbol < c.lengths.size(); ++symbol)
    if (c.lengths[symbol] != 0) used.push_back(static_cast<int>(symbol));
  // Every symbol once, then random ones: read bit by bit first, by the lookup once it is made.
  std::mt19937 random(3);
  std::vector<int> sent = used;
  for (int i = 0; i < 400; ++i) sent.push_back(used[random() % used.size()]);
  std::vector<bool> bits;
  for (int symbol : sent) Append(bits, numbered[symbol], stored == CodeBits::kInverted);
  const std::string bytes = Packed(bits, kOrder);
  BitReader<kOrder> reader(bytes);
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(code.Read(reader), sent[i]) << "symbol #" << i;
  EXPECT_FALSE(reader.overrun());
  EXPECT_EQ(reader.Peek(8), 0u);  // at the end: only the padding's zeros left
}

TEST(PrefixCodeTest, EveryCodeReadsBackInBothOrdersStoredEitherWay) {
  for (const CodeCase& c : CodeCases()) {
    SCOPED_TRACE(c.name);
    for (CodeBits stored : {CodeBits::kAsNumbered, CodeBits::kInverted}) {
      ExpectCodesReadBack<BitOrder::kLowFirst>(c, stored);
      ExpectCodesReadBack<BitOrder::kHighFirst>(c, stored);
    }
  }
}

// An incomplete code is kept, as deflate allows one; a bit pattern it leaves unused reads as no
// symbol and reads nothing, before the lookup is made and after.
template <BitOrder kOrder>
void ExpectUnusedPatternsFail() {
  PrefixCode<kOrder> code;
  const std::vector<uint8_t> lengths = {2, 2, 0, 3, 0, 12};  // 00, 01, 100, 101000000000
  ASSERT_TRUE(code.Build(lengths));
  EXPECT_FALSE(code.complete());
  const std::vector<NumberedCode> numbered = Numbered(lengths);
  for (int reads : {0, 40}) {
    std::vector<bool> bits;
    for (int i = 0; i < reads; ++i) Append(bits, numbered[i % 2], false);
    Append(bits, numbered[5], false);
    for (bool bit : {true, true, false, true}) bits.push_back(bit);  // 11: no code begins so
    const std::string bytes = Packed(bits, kOrder);
    BitReader<kOrder> reader(bytes);
    for (int i = 0; i < reads; ++i) ASSERT_EQ(code.Read(reader), i % 2);
    EXPECT_EQ(code.Read(reader), 5) << reads;
    const uint32_t ahead = reader.Peek(4);
    EXPECT_EQ(code.Read(reader), -1) << reads;
    EXPECT_EQ(reader.Peek(4), ahead) << reads;
  }
}

TEST(PrefixCodeTest, UnusedPatternsOfAnIncompleteCodeReadAsNoSymbol) {
  ExpectUnusedPatternsFail<BitOrder::kLowFirst>();
  ExpectUnusedPatternsFail<BitOrder::kHighFirst>();
}

TEST(PrefixCodeTest, LengthsThatNoCodeHasAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> lengths;
    bool built;
    bool complete;
  };
  const Case cases[] = {
      {"three of length 1", {1, 1, 1}, false, false},
      {"one too many of length 3", {2, 2, 2, 3, 3, 3}, false, false},
      {"longer than 16", {1, 17}, false, false},
      {"more symbols than any code has", std::vector<uint8_t>(kMostSymbols + 1, 10), false, false},
      {"complete", {2, 2, 2, 3, 3}, true, true},
      {"one short of complete", {2, 2, 2, 3}, true, false},
      {"none used", {0, 0, 0}, true, false},
  };
  for (const Case& c : cases) {
    LsbPrefixCode low;
    MsbPrefixCode high;
    EXPECT_EQ(low.Build(c.lengths), c.built) << c.name;
    EXPECT_EQ(high.Build(c.lengths), c.built) << c.name;
    if (c.built) {
      EXPECT_EQ(low.complete(), c.complete) << c.name;
      EXPECT_EQ(high.complete(), c.complete) << c.name;
    }
  }
}

// ARJ and LHA send a code of one symbol as that symbol alone: it reads as no bits, also after a
// code of many symbols was built in the same place.
TEST(PrefixCodeTest, CodeOfOneSymbolReadsNoBits) {
  const std::string bytes = "\xff\x00\xff\x00\xff\x00\xff\x00\xff";
  MsbPrefixCode code;
  ASSERT_TRUE(code.Build(std::vector<uint8_t>(8, 3)));
  MsbBitReader warm(bytes);
  for (int i = 0; i < 40; ++i) code.Read(warm);  // the lookup made
  code.BuildSingle(7);
  MsbBitReader reader(bytes);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(code.Read(reader), 7);
  EXPECT_EQ(reader.Read(8), 0xffu);
  ASSERT_TRUE(code.Build(std::vector<uint8_t>(2, 1)));
  EXPECT_EQ(code.Read(reader), 0);  // a code built again reads its bits again
  EXPECT_EQ(code.Read(reader), 0);
}

}  // namespace
}  // namespace descpull::testing
