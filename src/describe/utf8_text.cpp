/*
 * Decodes UTF-8 and maps its characters to code page 437 through one table, turned round and
 * sorted by character at compile time. IsUtf8ForCp437 judges a whole file and Cp437Line converts
 * one line; both feed a Utf8Decoder byte by byte and look up what lies beyond ASCII with
 * Cp437Byte. The check has to come first: the conversion reports no failure and leaves out
 * whatever it cannot map.
 */
#include "describe/utf8_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "files/dos_file.h"

namespace descpull {
namespace {

// The characters of code page 437's bytes 128 to 255, in byte order.
constexpr std::array<char16_t, 128> kUpperHalf = {
    // 0x80
    u'\u00C7',
    u'\u00FC',
    u'\u00E9',
    u'\u00E2',
    u'\u00E4',
    u'\u00E0',
    u'\u00E5',
    u'\u00E7',
    u'\u00EA',
    u'\u00EB',
    u'\u00E8',
    u'\u00EF',
    u'\u00EE',
    u'\u00EC',
    u'\u00C4',
    u'\u00C5',
    // 0x90
    u'\u00C9',
    u'\u00E6',
    u'\u00C6',
    u'\u00F4',
    u'\u00F6',
    u'\u00F2',
    u'\u00FB',
    u'\u00F9',
    u'\u00FF',
    u'\u00D6',
    u'\u00DC',
    u'\u00A2',
    u'\u00A3',
    u'\u00A5',
    u'\u20A7',
    u'\u0192',
    // 0xA0
    u'\u00E1',
    u'\u00ED',
    u'\u00F3',
    u'\u00FA',
    u'\u00F1',
    u'\u00D1',
    u'\u00AA',
    u'\u00BA',
    u'\u00BF',
    u'\u2310',
    u'\u00AC',
    u'\u00BD',
    u'\u00BC',
    u'\u00A1',
    u'\u00AB',
    u'\u00BB',
    // 0xB0
    u'\u2591',
    u'\u2592',
    u'\u2593',
    u'\u2502',
    u'\u2524',
    u'\u2561',
    u'\u2562',
    u'\u2556',
    u'\u2555',
    u'\u2563',
    u'\u2551',
    u'\u2557',
    u'\u255D',
    u'\u255C',
    u'\u255B',
    u'\u2510',
    // 0xC0
    u'\u2514',
    u'\u2534',
    u'\u252C',
    u'\u251C',
    u'\u2500',
    u'\u253C',
    u'\u255E',
    u'\u255F',
    u'\u255A',
    u'\u2554',
    u'\u2569',
    u'\u2566',
    u'\u2560',
    u'\u2550',
    u'\u256C',
    u'\u2567',
    // 0xD0
    u'\u2568',
    u'\u2564',
    u'\u2565',
    u'\u2559',
    u'\u2558',
    u'\u2552',
    u'\u2553',
    u'\u256B',
    u'\u256A',
    u'\u2518',
    u'\u250C',
    u'\u2588',
    u'\u2584',
    u'\u258C',
    u'\u2590',
    u'\u2580',
    // 0xE0
    u'\u03B1',
    u'\u00DF',
    u'\u0393',
    u'\u03C0',
    u'\u03A3',
    u'\u03C3',
    u'\u00B5',
    u'\u03C4',
    u'\u03A6',
    u'\u0398',
    u'\u03A9',
    u'\u03B4',
    u'\u221E',
    u'\u03C6',
    u'\u03B5',
    u'\u2229',
    // 0xF0
    u'\u2261',
    u'\u00B1',
    u'\u2265',
    u'\u2264',
    u'\u2320',
    u'\u2321',
    u'\u00F7',
    u'\u2248',
    u'\u00B0',
    u'\u2219',
    u'\u00B7',
    u'\u221A',
    u'\u207F',
    u'\u00B2',
    u'\u25A0',
    u'\u00A0',
};

constexpr uint8_t kFirstUpperByte = 0x80;

// The table turned round, by character, for a search in a few steps.
constexpr std::array<std::pair<char16_t, uint8_t>, 128> kByCharacter = [] {
  std::array<std::pair<char16_t, uint8_t>, 128> pairs{};
  for (size_t i = 0; i < kUpperHalf.size(); ++i)
    pairs[i] = {kUpperHalf[i], static_cast<uint8_t>(kFirstUpperByte + i)};
  // Pairs compare by character first, which gives the order that the binary search in Cp437Byte
  // depends on.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}();

constexpr char kCtrlZ = '\x1A';
constexpr char32_t kByteOrderMark = U'\uFEFF';
constexpr char32_t kLargestCharacter = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;

// Takes UTF-8 a byte at a time, across the blocks of a file.
class Utf8Decoder {
 public:
  enum class Step { kCharacter, kPending, kInvalid };

  // The lead byte gives the top bits and each continuation byte adds six below them: E2 82 A7
  // builds 0x2, 0x82, then 0x20A7, answering kPending twice and kCharacter at the last byte.
  Step Take(char c) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (pending_ == 0) {
      if (byte < 0x80) return Found(byte);
      if (byte >= 0xC2 && byte <= 0xDF) return Begin(byte & 0x1F, 1, 0x80);
      if (byte >= 0xE0 && byte <= 0xEF) return Begin(byte & 0x0F, 2, 0x800);
      if (byte >= 0xF0 && byte <= 0xF4) return Begin(byte & 0x07, 3, 0x10000);
      return Step::kInvalid;  // a continuation byte first, C0 and C1 (only overlong), F5 on
    }
    if ((byte & 0xC0) != 0x80) return Step::kInvalid;
    character_ = character_ << 6 | (byte & 0x3F);
    if (--pending_ > 0) return Step::kPending;
    // These limits can only be judged on the finished value, since the lead byte allows too much:
    // E0 80 80 gives 0, below 0x800; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives
    // 0x110000, above the largest character.
    if (character_ < smallest_ || character_ > kLargestCharacter ||
        (character_ >= kFirstSurrogate && character_ <= kLastSurrogate))
      return Step::kInvalid;
    return Step::kCharacter;
  }

  // Complete only straight after Take returned kCharacter; within a sequence it holds just the
  // bits gathered so far.
  char32_t character() const { return character_; }
  bool InSequence() const { return pending_ > 0; }

 private:
  Step Found(char32_t character) {
    character_ = character;
    return Step::kCharacter;
  }
  Step Begin(char32_t bits, int continuations, char32_t smallest) {
    character_ = bits;
    pending_ = continuations;
    smallest_ = smallest;  // anything less is an overlong form
    return Step::kPending;
  }

  char32_t character_ = 0;
  char32_t smallest_ = 0;
  // Continuation bytes still expected; at 0 the next byte must start a character.
  int pending_ = 0;
};

// A block as large as the text readers', so the check costs no more memory than reading does.
constexpr uint32_t kCheckBlock = 4096;

}  // namespace

std::optional<uint8_t> Cp437Byte(char32_t character) {
  // The search compares at full char32_t width, so a character above U+FFFF cannot match by its
  // low 16 bits.
  auto found = std::lower_bound(kByCharacter.begin(), kByCharacter.end(), character,
                                [](const auto& pair, char32_t c) { return pair.first < c; });
  // lower_bound stops at the first character not below the one sought, so a near miss must be
  // ruled out: U+00A4 lands on U+00A5 and gives none. ASCII gives none too, so callers handle it
  // before asking.
  if (found == kByCharacter.end() || found->first != character) return std::nullopt;
  return found->second;
}

bool IsUtf8ForCp437(Dos& dos, std::string_view path) {
  DosFile file(dos, path, DosFile::Mode::kRead);
  std::array<char, kCheckBlock> block;
  // Kept outside the block loop, because a sequence may begin in one block and end in the next.
  Utf8Decoder decoder;
  bool first = true;
  for (;;) {
    uint32_t got = file.Read(block.data(), block.size());
    for (uint32_t i = 0; i < got; ++i) {
      // Tested before decoding, so a Ctrl-Z inside a sequence counts as cutting it, and bytes
      // after the Ctrl-Z have no say.
      if (block[i] == kCtrlZ) return !decoder.InSequence();
      Utf8Decoder::Step step = decoder.Take(block[i]);
      if (step == Utf8Decoder::Step::kInvalid) return false;
      if (step == Utf8Decoder::Step::kPending) continue;
      char32_t character = decoder.character();
      // The mark is not in the code page table, so it needs this exception; a second one, or one
      // further on, rules the file out.
      bool mark = first && character == kByteOrderMark;
      first = false;
      if (character >= kFirstUpperByte && !mark && !Cp437Byte(character)) return false;
    }
    // A short read is the end of the file. A file of exactly 4096 bytes takes a second read that
    // gets 0, and an empty file passes.
    if (got < block.size()) return !decoder.InSequence();
  }
}

std::string Cp437Line(std::string_view utf8) {
  std::string line;
  // Enough for the whole result, as each character takes at least one byte in UTF-8 and at most
  // one here: C3 A9 becomes the single byte 0x82.
  line.reserve(utf8.size());
  // A new decoder for each line, so a sequence cut at the end of one line cannot swallow the start
  // of the next.
  Utf8Decoder decoder;
  for (char c : utf8) {
    if (decoder.Take(c) != Utf8Decoder::Step::kCharacter) continue;
    char32_t character = decoder.character();
    if (character < kFirstUpperByte) {
      line += static_cast<char>(character);
    } else if (std::optional<uint8_t> byte = Cp437Byte(character)) {
      line += static_cast<char>(*byte);
    }
  }
  return line;
}

}  // namespace descpull
