/*
 * Follows a command tail from its raw text to the areas and import options it selects, then checks
 * the number reading and rounding underneath. The parameterized cases run reading, splitting, area
 * selection and option building in that order, because each step works on what the one before left
 * in the RunContext. The later tests call single functions, and the last returns to SelectAreas to
 * see that an out-of-range number ends the run with "Overflow".
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stopping_failure.h"
#include "support/memory_dos.h"

namespace descpull {
namespace {

// Every expected option string starts with this text, so a case's addedOptions brings its own
// leading space, as in " /T".
constexpr const char* kFixedOptions = " /p:1,12,14,73 /f /k /e";

struct TailCase {
  std::string raw;
  // -1 stands for all areas, and 0 is what remains when no word picks one.
  int16_t areaSelection;
  std::string addedOptions;
  std::vector<std::string> words;  // after SelectAreas emptied the ones it used
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its raw tail instead
// of a dump of bytes.
void PrintTo(const TailCase& c, std::ostream* out) { *out << "tail '" << c.raw << "'"; }

class CommandLineTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandLineTest, SelectsAreasAndOptions) {
  const TailCase& c = GetParam();
  testing::MemoryDos dos;
  RunContext run(dos);
  SplitCommandLine(run, ReadCommandTail(c.raw));
  SelectAreas(run);
  BuildImportOptions(run);

  EXPECT_EQ(run.areaSelection, c.areaSelection);
  EXPECT_EQ(run.importOptions, kFixedOptions + c.addedOptions);
  ASSERT_EQ(run.wordCount, static_cast<int16_t>(c.words.size()));
  // Goes through the whole of run.words, not just the counted ones, so slots past wordCount must
  // be empty too.
  for (size_t i = 0; i < run.words.size(); ++i)
    EXPECT_EQ(run.words[i], i < c.words.size() ? c.words[i] : "") << "word " << i + 1;
}

// Words used as a selection are emptied but still counted: "4/9" selects 4, then 9 replaces it,
// leaving two empty words. Options keep the order and repeats of their words. "0" stays in its
// slot, while "0.4" is used up although it rounds to 0.
INSTANTIATE_TEST_SUITE_P(
    Tails, CommandLineTest,
    ::testing::Values(
        TailCase{"all", -1, "", {""}}, TailCase{"ALL", -1, "", {""}},
        TailCase{"/ALL", -1, "", {""}}, TailCase{"/all", -1, "", {""}},
        TailCase{"5/T", 5, " /T", {"", "T"}}, TailCase{"/5 /T", 5, " /T", {"", "T"}},
        TailCase{"T/N/T/3", 3, " /T /N /T", {"T", "N", "T", ""}},
        TailCase{"C:\\UPLOAD\\NEW.ZIP", 0, "", {"C:\\UPLOAD\\NEW.ZIP"}},
        TailCase{"C:\\UPLOAD\\NEW.ZIP/T", 0, " /T", {"C:\\UPLOAD\\NEW.ZIP", "T"}},
        TailCase{"c:\\upload\\new.zip/t", 0, " /T", {"C:\\UPLOAD\\NEW.ZIP", "T"}},
        TailCase{"C:\\MY FILES\\A.ZIP", 0, "", {"C:\\MYFILES\\A.ZIP"}},
        TailCase{"-1", -1, "", {""}}, TailCase{"2.5", 2, "", {""}}, TailCase{"3.5", 4, "", {""}},
        TailCase{"0", 0, "", {"0"}}, TailCase{"0.4", 0, "", {""}},
        // A number after "ALL" is never looked at; "-1" does not end the scan.
        TailCase{"ALL/7", -1, "", {"", "7"}}, TailCase{"-1/7", 7, "", {"", ""}},
        TailCase{"4/9", 9, "", {"", ""}}, TailCase{"T//N/", 0, " /T /N", {"T", "", "N", ""}},
        // The eleventh word and beyond are dropped.
        TailCase{"1/2/3/4/5/6/7/8/9/T/N/11", 9, " /T", {"", "", "", "", "", "", "", "", "", "T"}},
        // A leading tab is not skipped: '\tALL' is no "ALL" and no number; the reader skips tabs.
        TailCase{"\tALL", 0, "", {"\tALL"}}, TailCase{"\t5", 5, "", {""}},
        TailCase{"5\t/\tT", 5, "", {"", "\tT"}},
        // The tail ends at the first carriage return.
        TailCase{"ALL\r5", -1, "", {""}}, TailCase{"  T  ", 0, " /T", {"T"}}));

TEST(CommandTailTest, ReadsAsTheHostPassesIt) {
  struct Case {
    std::string raw;
    std::string tail;
  };
  // Only leading spaces are dropped; trailing ones stay. Upper-casing leaves the byte E4 alone.
  // The NUL case passes its length, 7, since the plain constructor would end at the NUL itself.
  const std::vector<Case> cases = {
      {"", ""},
      {"     ", ""},
      {"  all  ", "ALL  "},
      {"\tall", "\tALL"},
      {"abc\xe4z", "ABC\xe4Z"},
      {"one\rtwo", "ONE"},
      {std::string("one\0two", 7), "ONE"},
      {"\r", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCommandTail(c.raw), c.tail) << c.raw;
}

// The program name in argv[0] is left out, so a count of 1 gives an empty tail.
TEST(CommandTailTest, JoinsArgumentsWithSingleSpaces) {
  const char* argv[] = {"descpull", "C:\\MY", "FILES\\A.ZIP", "/T"};
  EXPECT_EQ(JoinArguments(4, argv), "C:\\MY FILES\\A.ZIP /T");
  EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(DecimalValueTest, ReadsLikeBasicVal) {
  struct Case {
    std::string text;
    double value;
  };
  // Blanks, tabs and line breaks are skipped even between digits, and reading stops at the first
  // character that does not fit. Hex and octal are taken as signed 16-bit values: &HFFFF is 65535
  // - 65536 = -1.
  const std::vector<Case> cases = {
      {"12", 12},
      {"12ABC", 12},
      {"ZIP", 0},
      {"", 0},
      {"+7", 7},
      {"-7", -7},
      {" 1 2 ", 12},
      {"\t-\r\n3", -3},
      {"1.5", 1.5},
      {"1.2.3", 1.2},
      {".5", 0.5},
      {".", 0},
      {"007", 7},
      {"0.0025", 0.0025},
      {"1E2", 100},
      {"1D2", 100},
      {"1e2", 100},
      {"25E-1", 2.5},
      {"1.5D+1", 15},
      {"12E", 12},
      {"12E+", 12},
      {"1 E 2", 100},
      {"E5", 0},
      {"--5", 0},
      {"1E-400", 0},
      {"&H10", 16},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H0000FFFF", -1},
      {"&HG", 0},
      {"&O17", 15},
      {"&O177777", -1},
      {"&O8", 0},
      {"& H 10", 16},
      {"&10", 0},
      {"-&H10", 0},
      {"32767.5", 32767.5},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << c.text;
}

TEST(DecimalValueTest, TooLargeIsOverflow) {
  // &H10000 is 65536, one past what 16 bits hold. The longest inputs would also overflow a 64-bit
  // accumulator or exponent, so a wrapped value must not slip through.
  for (std::string text : {"&H10000", "&O200000", "&HFFFFFFFFFFFFFFFFFFFF", "1E400", "1E309",
                           "9E99999999999999999999"}) {
    try {
      DecimalValue(text);
      ADD_FAILURE() << text << " read without a failure";
    } catch (const StoppingFailure& failure) {
      EXPECT_STREQ(failure.what(), "Overflow") << text;
    }
  }
}

TEST(RoundToIntegerTest, RoundsHalfToEvenWithinSixteenBits) {
  struct Case {
    double value;
    int16_t rounded;
  };
  // The range applies after rounding: -32768.5 goes to the even -32768 and fits, whereas 32767.5
  // below goes to 32768 and throws.
  const std::vector<Case> cases = {
      {0.4, 0},         {0.5, 0},           {1.5, 2},         {2.5, 2},         {3.5, 4},
      {-2.5, -2},       {-3.5, -4},         {-0.5, 0},        {2.6, 3},         {-1, -1},
      {32767.4, 32767}, {-32768.5, -32768}, {-32768, -32768}, {32766.5, 32766},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundToInteger(c.value), c.rounded) << c.value;

  for (double value : {32767.5, 32768.0, 40000.0, -32768.6, -32769.0, 1e300, HUGE_VAL})
    EXPECT_THROW(RoundToInteger(value), StoppingFailure) << value;
}

TEST(SelectAreasTest, NumberBeyondSixteenBitsStopsTheRun) {
  // "T/1E5" puts the number, 100000, in the second word, so the failure must also come from a
  // later word.
  for (std::string tail : {"40000", "32767.5", "T/1E5", "-32769"}) {
    testing::MemoryDos dos;
    RunContext run(dos);
    SplitCommandLine(run, tail);
    try {
      SelectAreas(run);
      ADD_FAILURE() << tail << " selected " << run.areaSelection;
    } catch (const StoppingFailure& failure) {
      EXPECT_STREQ(failure.what(), "Overflow") << tail;
    }
  }
}

}  // namespace
}  // namespace descpull
