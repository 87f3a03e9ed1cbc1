// Description list entries as a run writes them, for tests to compare with.
#pragma once

#include <string>
#include <vector>

namespace descpull::testing {

// The name in a 13-column field, each line padded to 60 columns and ended by CR LF; lines after
// the first stand under an empty name field. With no lines, the name field alone and CR LF.
std::string ListEntry(const std::string& name, const std::vector<std::string>& lines);
std::string ListEntry(const std::string& name, const std::string& line);

}  // namespace descpull::testing
