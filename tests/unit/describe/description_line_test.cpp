#include "describe/description_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace descpull {
namespace {

std::string Filled(std::string text) {
  text.resize(kDescriptionWidth, ' ');
  return text;
}

TEST(DescriptionLineTest, CutLeavesNoColourSequenceOpen) {
  const std::string x56(56, 'x');
  struct Case {
    std::string text;
    std::string line;
  };
  const std::vector<Case> cases = {
      // Cut inside the parameters, between '[' and them, or after an intermediate byte.
      {x56 + "\x1b[31mred", Filled(x56)},
      {std::string(58, 'x') + "\x1b[1;31m", Filled(std::string(58, 'x'))},
      {x56 + "\x1b[1 qz", Filled(x56)},
      // An ESC last at the cut.
      {std::string(59, 'x') + "\x1b[0m", Filled(std::string(59, 'x'))},
      // Only the sequence the cut runs into goes; one finished before it stays.
      {"\x1b[1m" + std::string(50, 'x') + "\x1b[0;31m", Filled("\x1b[1m" + std::string(50, 'x'))},
      {"\x1b[1m" + std::string(70, 'x'), "\x1b[1m" + std::string(56, 'x')},
      // Finished at the cut: its final byte is the 60th.
      {std::string(55, 'x') + "\x1b[31mmore", std::string(55, 'x') + "\x1b[31m"},
      // Not a control sequence: an ESC with another byte after it, or a byte outside the
      // sequence's ranges before the cut.
      {std::string(58, 'x') + "\x1b"
                              "c tail",
       std::string(58, 'x') + "\x1b"
                              "c"},
      {std::string(56, 'x') + "\x1b[\x01"
                              "2m",
       std::string(56, 'x') + "\x1b[\x01"
                              "2"},
      // A line that needs no cut is left as it is, however it ends.
      {std::string(50, 'x') + "\x1b[1;31", Filled(std::string(50, 'x') + "\x1b[1;31")},
      {std::string(59, 'x') + "\x1b", std::string(59, 'x') + "\x1b"},
      {"  " + std::string(59, 'x') + "\x1b  ", std::string(59, 'x') + "\x1b"},
      // Trimming comes first: spaces around do not make a cut.
      {"   plain   ", Filled("plain")},
  };
  for (const Case& test : cases) {
    std::string line = DescriptionLine(test.text);
    EXPECT_EQ(line, test.line) << "from '" << test.text << "'";
    EXPECT_EQ(line.size(), kDescriptionWidth);
  }
}

}  // namespace
}  // namespace descpull
