// How a text names the upload formats, for the tests that hold the help text, the manual page and
// the other documents to the table of formats.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace descpull::testing {

// The table's format names, in its order.
std::vector<std::string> TableFormatNames();

// The format names that stand as whole words in text (letters and digits, so ".7Z" and "GAME.ZIP"
// count, "PKUNZIP" does not), each once, in the order of its first mention.
std::vector<std::string> FirstMentionedFormats(std::string_view text);

// The text with each run of white space made one space, so that a list wrapped over lines reads
// as written on one.
std::string OnOneLine(std::string_view text);

}  // namespace descpull::testing
