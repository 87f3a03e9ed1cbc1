// What the program says about itself when asked, before and instead of any run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace descpull {

// The usage for the whole tails "--help", "-h" and "/?", the version line for "--version";
// nothing for any other tail, which is a run's.
std::optional<std::string> UsageOrVersion(std::string_view commandTail);

}  // namespace descpull
