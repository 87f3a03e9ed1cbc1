/*
 * Turns the program's arguments into the settings that steer a run. The arguments are joined into
 * one tail, which is trimmed, upper-cased and cut at slashes into run.words; the area selection
 * and the import options are then read from those words, so the split has to come first. Numbers
 * pass through a cursor that hides blanks and are rounded to 16 bits. A number out of range leaves
 * as a StoppingFailure, which RunTail catches.
 */
#include "run/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "base/run_context.h"
#include "base/stopping_failure.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

// Taken from the array itself, so the split's bound follows when the array is resized.
constexpr size_t kMaxWords = std::tuple_size_v<decltype(RunContext::words)>;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters a number reader looks at: blanks anywhere in the text are left out.
class NumberCursor {
 public:
  explicit NumberCursor(std::string_view text) : text_(text) {}

  // The next character, or a zero byte at the end, which no reader takes.
  char Peek() {
    while (position_ < text_.size() && IsBlank(text_[position_])) ++position_;
    return position_ < text_.size() ? text_[position_] : '\0';
  }
  // Call it only after Peek, which leaves the position on the character it returned; otherwise it
  // could step over a blank instead of that character.
  void Skip() { ++position_; }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  std::string_view text_;
  size_t position_ = 0;
};

int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c))
    value = c - '0';
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  // The -1 of a character that is no digit passes this test and comes back unchanged. In base 8 a
  // '9' has the value 9, fails it and ends the number.
  return value < base ? value : -1;
}

// BASIC's hexadecimal and octal numbers are 16-bit words read as signed: &HFFFF is -1.
double ReadRadixNumber(NumberCursor& cursor, int base) {
  uint32_t value = 0;
  for (int digit; (digit = DigitValue(cursor.Peek(), base)) >= 0; cursor.Skip()) {
    value = value * base + digit;
    // Tested after each digit, so the product above stays below 2^20 and cannot wrap. Leading
    // zeros do no harm: &H0000FFFF passes, &H10000 stops the run.
    if (value > 0xFFFF) throw StoppingFailure("Overflow");
  }
  return static_cast<int16_t>(value);
}

// Collects the number as significant digits and a power of ten (value = 0.digits * 10^power) so
// that the conversion rounds once, however many digits the text has.
double ReadDecimalNumber(NumberCursor& cursor) {
  bool negative = false;
  if (char sign = cursor.Peek(); sign == '+' || sign == '-') {
    negative = sign == '-';
    cursor.Skip();
  }

  std::string digits;
  int64_t power = 0;
  bool seenPoint = false;
  // '12.50' collects '1250' with power 2. '0.05' drops both zeros, the second lowering the power
  // to -1, and gives 0.5 * 10^-1. A second point ends the number.
  for (char c = cursor.Peek();; c = cursor.Peek()) {
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (!IsDigit(c)) {
      break;
    } else if (digits.empty() && c == '0') {
      if (seenPoint) --power;
    } else {
      if (!seenPoint) ++power;
      digits += c;
    }
    cursor.Skip();
  }

  // A marker without digits after it leaves the exponent at 0, so '5E' is 5.
  if (char marker = cursor.Peek();
      marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
    cursor.Skip();
    bool negativeExponent = false;
    if (char sign = cursor.Peek(); sign == '+' || sign == '-') {
      negativeExponent = sign == '-';
      cursor.Skip();
    }
    // Far beyond any double's range; the cap only keeps the sum from overflowing.
    constexpr int64_t kExponentCap = 1'000'000;
    int64_t exponent = 0;
    for (char c = cursor.Peek(); IsDigit(c); c = cursor.Peek()) {
      exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
      cursor.Skip();
    }
    power += negativeExponent ? -exponent : exponent;
  }

  // Comes before the range tests, so '0E999' is 0 and no overflow. Text without a number ends here
  // too.
  if (digits.empty()) return 0.0;
  constexpr int64_t kBeyondDouble = 400;
  if (power > kBeyondDouble) throw StoppingFailure("Overflow");
  if (power < -kBeyondDouble) return 0.0;

  std::string text = "0." + digits + "e" + std::to_string(power);
  double value = 0.0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    // from_chars reports too large and too small with the same error and leaves value alone; only
    // the sign of the power tells them apart.
    if (power > 0) throw StoppingFailure("Overflow");
    return 0.0;  // too small for a double
  }
  return negative ? -value : value;
}

}  // namespace

// argv[0] is left out. Without arguments the tail is empty, and RunDescpull returns 0 without
// starting a run.
std::string JoinArguments(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string ReadCommandTail(std::string_view raw) {
  size_t start = raw.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string tail;
  for (char c : raw.substr(start)) {
    if (c == '\r' || c == '\0') break;
    tail += UpperCaseLetter(c);
  }
  return tail;
}

void SplitCommandLine(RunContext& run, std::string_view text) {
  run.words.fill({});
  size_t word = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only a slash at index 0 is skipped; in ' /T' the slash would end an empty first word.
    // ReadCommandTail has removed such leading spaces. 'A//T' keeps an empty word between its
    // slashes.
    if (c == ' ' || (c == '/' && i == 0)) continue;
    if (c == '/') {
      // Tested before the step, so word stays a valid index and wordCount never exceeds the
      // array's size.
      if (word + 1 == kMaxWords) break;
      ++word;
      continue;
    }
    run.words[word] += c;
  }
  run.wordCount = static_cast<int16_t>(word + 1);
}

// With neither ALL nor a non-zero number, areaSelection keeps its 0 and RunSelectedMode takes
// words[0] as an archive path. The scan goes on after a number, so '3/5' ends with 5, while ALL
// ends it at once. A typed -1 selects the same as ALL.
void SelectAreas(RunContext& run) {
  for (int16_t i = 0; i < run.wordCount; ++i) {
    std::string& word = run.words[i];
    if (word == "ALL") {
      run.areaSelection = -1;
      word.clear();
      return;
    }
    double value = DecimalValue(word);
    if (value == 0.0) continue;
    run.areaSelection = RoundToInteger(value);
    word.clear();
  }
}

void BuildImportOptions(RunContext& run) {
  run.importOptions = " /p:1,12,14,73 /f /k /e";
  for (int16_t i = 0; i < run.wordCount; ++i) {
    const std::string& word = run.words[i];
    // The tail is already upper-cased, so a typed 't' matches as well. '7/T/N' adds ' /T /N' to
    // the fixed options.
    if (word == "T" || word == "N") run.importOptions += " /" + word;
  }
}

double DecimalValue(std::string_view text) {
  NumberCursor cursor(text);
  if (cursor.Peek() == '&') {
    cursor.Skip();
    char radix = cursor.Peek();
    if (radix == 'H' || radix == 'h') {
      cursor.Skip();
      return ReadRadixNumber(cursor, 16);
    }
    if (radix == 'O' || radix == 'o') {
      cursor.Skip();
      return ReadRadixNumber(cursor, 8);
    }
    return 0.0;
  }
  return ReadDecimalNumber(cursor);
}

// Halves go by the parity of the whole number below: 2.5 gives 2, 3.5 gives 4, and -2.5, with -3
// below it, gives -2.
int16_t RoundToInteger(double value) {
  double below = std::floor(value);
  double fraction = value - below;
  bool up = fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0);
  double rounded = up ? below + 1.0 : below;
  // Tested after rounding, since 32767.5 rounds up to 32768 and no longer fits. Written as a
  // negation so that a NaN fails as well; casting either would be undefined.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw StoppingFailure("Overflow");
  return static_cast<int16_t>(rounded);
}

}  // namespace descpull
