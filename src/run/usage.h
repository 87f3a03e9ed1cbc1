// What the program says about itself when asked, before and instead of any run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace descpull {

// The usage for the whole tails "--help", "-h" and "/?", the version text for "--version";
// nothing for any other tail, which is a run's.
std::optional<std::string> UsageOrVersion(std::string_view commandTail);

// The one-line complaint, without its line feed, for a tail that starts as a Linux option does
// ("--", or "-" and a letter) and is none of the above; nothing for any other tail. "-1" stays
// a run's: every area.
std::optional<std::string> UnknownOptionMessage(std::string_view commandTail);

}  // namespace descpull
