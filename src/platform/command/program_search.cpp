/*
 * Splits PATH at its colons, left to right and afresh at each call, and returns the first
 * candidate that passes the file checks.
 */
#include "platform/command/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace descpull {

std::optional<std::string> FindOnPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view directories = path ? path : "/usr/bin:/bin";  // execvp's fallback
  while (true) {
    size_t end = directories.find(':');
    // Without a further colon, end is npos and this takes the whole rest, so the last entry is
    // tried too.
    std::string_view directory = directories.substr(0, end);
    if (!directory.empty() && directory.front() == '/') {
      std::string candidate(directory);
      candidate += '/';
      candidate += name;
      struct stat status;
      // Directories can pass the X_OK check as well, hence the type check; stat follows symbolic
      // links.
      if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string_view::npos) return std::nullopt;
    directories.remove_prefix(end + 1);
  }
}

}  // namespace descpull
