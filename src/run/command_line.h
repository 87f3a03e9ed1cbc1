// The command tail: its words, the areas they select and the flags for the import utility.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace descpull {

struct RunContext;

// The arguments after the program's name joined with single spaces, as DOS hands a tail over.
std::string JoinArguments(int argc, const char* const* argv);

// The tail as the run reads it: leading spaces skipped (tabs stay), a-z upper-cased, cut at the
// first carriage return or zero byte. Trailing spaces stay.
std::string ReadCommandTail(std::string_view raw);

// Fills run.words and run.wordCount: '/' separates words, spaces are dropped, a '/' at the very
// start is skipped. Words beyond the tenth are ignored.
void SplitCommandLine(RunContext& run, std::string_view text);

// Sets run.areaSelection from "ALL" or the first non-zero numbers, emptying the words it used.
void SelectAreas(RunContext& run);

// Sets run.importOptions: the fixed layout options and " /T" or " /N" for each such word.
void BuildImportOptions(RunContext& run);

// The number at the start of text, read as BASIC's VAL reads it: spaces, tabs, CR and LF are
// skipped anywhere; a sign, digits with at most one point, an exponent after E or D; "&H" and
// "&O" start hexadecimal and octal words, which take 16 bits as a signed value (&HFFFF is -1).
// Stops at the first other character: '12ABC' is 12, 'ZIP' is 0. Stops the run with "Overflow"
// when the number is too large for a double, or a hexadecimal or octal one for 16 bits.
double DecimalValue(std::string_view text);

// The value rounded to the nearest whole number, halves to the even neighbour; stops the run
// with "Overflow" when that does not fit a 16-bit signed integer.
int16_t RoundToInteger(double value);

}  // namespace descpull
